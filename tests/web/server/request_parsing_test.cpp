/*
 * Tables of inputs and expected results for the steps between received bytes and a chosen reply.
 * They cover finding the end of a request head, parsing its first line, judging its headers,
 * removing the instance prefix and selecting a route, whose kind then sets how strict the origin
 * check is. Further tests cover the refusal page, content types, file names, installed folders and
 * log colours. The functions are called directly with literal text, without a server or socket,
 * and the tests share no state. Most loops print the input on failure, so a new row needs no
 * message of its own.
 */
#include "web/server/content_types.h"
#include "web/server/legacy_routes.h"
#include "web/server/log_pages.h"
#include "web/server/origin_refusal.h"
#include "web/server/request_gate.h"
#include "web/server/request_head.h"
#include "web/server/request_origin.h"
#include "web/server/route_table.h"
#include "web/server/static_files.h"
#include "web/server/web_file_folders.h"

#include <gtest/gtest.h>


#include <string>

// findHeadEnd returns the offset just past the blank line, or 0 while the head is incomplete. Its
// second argument is where scanning starts. The loop starts 5 bytes before the end of what has
// arrived, so a terminator split over several receives is still seen: at n = 18 it scans from 13,
// and the terminator begins at 14.
TEST(RequestHead, EndsAtCrLfCrLfTwoLfsOrTwoCrsEvenWhenSplit)
{
    const std::string head = "GET / HTTP/1.0\r\n\r\n";
    EXPECT_EQ(request_head::findHeadEnd(head.data(), 0, head.size()), head.size());
    // Delivered one byte per receive: only the last byte completes it.
    for (std::size_t n = 1; n <= head.size(); ++n)
        EXPECT_EQ(request_head::findHeadEnd(head.data(), n >= 5 ? n - 5 : 0, n) != 0, n == head.size()) << n;
    // Six characters and two line ends make 8; the bytes after the head are not counted.
    EXPECT_EQ(request_head::findHeadEnd("GET /a\r\rxyz", 0, 11), 8u);
    EXPECT_EQ(request_head::findHeadEnd("GET /a\n\nxyz", 0, 11), 8u);
    // Line ends may be mixed: the first line ends in CR LF, the head in two LFs.
    EXPECT_EQ(request_head::findHeadEnd("GET /a\r\nb: c\n\n", 0, 14), 14u);
    // Scanning starts at 4, yet the result is 9, counted from the start of the data and not from
    // the scan position.
    EXPECT_EQ(request_head::findHeadEnd("GET /a\r\n\n", 4, 9), 9u);
}

TEST(RequestHead, RequestLineTakesGetOrPostInAnyCase)
{
    // The method must be followed by a blank or tab, so "GET/" and a bare "GET" fail. Further
    // blanks are skipped and the path runs to the next blank or line end, which makes "GET " with
    // nothing after it valid with an empty path.
    struct Case {
        const char* head;
        bool valid;
        const char* path;
    } cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", true, "/"},
        {"get /a HTTP/1.0\r\n", true, "/a"},
        {"PoSt\t/x?y=1 HTTP/1.0\r\n", true, "/x?y=1"},
        {"GET \t  /a b", true, "/a"},
        {"GET \r\n\r\n", true, ""},
        {"HEAD / HTTP/1.0\r\n", false, ""},
        {"PUT / HTTP/1.0\r\n", false, ""},
        {"GET/ HTTP/1.0\r\n", false, ""},
        {"GET", false, ""},
    };
    for (const Case& c : cases) {
        const std::string_view head(c.head);
        const request_head::RequestLine line = request_head::parseRequestLine(head);
        EXPECT_EQ(line.valid, c.valid) << c.head;
        // The offsets are compared only for a valid line; for the invalid rows the expected path
        // is just a filler.
        if (line.valid) {
            EXPECT_EQ(head.substr(line.pathStart, line.pathEnd - line.pathStart), c.path) << c.head;
        }
    }
}

TEST(RequestHead, RequestsForAnotherSiteAreTold)
{
    // This machine is called "enc.local"; each head follows the request line's path.
    struct Case {
        // Header lines with their own line ends; the loop adds the rest of the request line before
        // them and the blank line after them.
        const char* headers;
        // True when Host or an entry of X-Forwarded-Host is something other than an IP address,
        // localhost or this machine's name, each with an optional port. A head without either
        // header is not foreign, and Origin, Referer and Sec-Fetch-Site play no part. An IPv6
        // address needs its brackets, so "::1" is foreign and "[::1]" is not. Every entry of a
        // forwarded list counts, so one foreign name in either position is enough.
        bool foreign;
    } cases[] = {
        // Plain clients and the encoder's own names and addresses.
        {"", false},
        {"Host: 10.0.0.5:8080\r\n", false},
        {"origin:  HTTP://evil.example\r\nHOST: enc.local\r\n", false},
        {"Host: localhost:8080\r\nSec-Fetch-Site: cross-site\r\n", false},
        {"Host: [::1]:8080\r\n", false},
        {"Host: [fe80::1]\r\n", false},
        {"Host: 192.168.1.10\r\n", false},
        // A rebinding DNS name: Origin and Referer may agree with Host, but Host is not ours.
        {"Host: evil.example:8080\r\nOrigin: http://evil.example:8080\r\n", true},
        {"Host: evil.example\r\n", true},
        {"Host: localhost.evil.example\r\n", true},
        {"Host: 10.0.0.5.evil.example\r\n", true},
        {"Host: [::1\r\n", true},
        {"Host: ::1\r\n", true},
        // Anything after the address and its port makes another name.
        {"Host: [::1]evil.com\r\n", true},
        {"Host: [::1]:8080evil.com\r\nOrigin: http://[::1]:8080evil.com\r\n", true},
        {"Host: 127.0.0.1:8080:8080\r\n", true},
        {"Host: 127.0.0.1:80x\r\n", true},
        {"Host: localhost:\r\n", false},
        // Behind a proxy the name the browser addressed passes the same rule.
        {"Host: 127.0.0.1:8080\r\nX-Forwarded-Host: enc.local:8443\r\n", false},
        {"Host: 127.0.0.1:8080\r\nx-forwarded-host: LOCALHOST\r\n", false},
        {"Host: 127.0.0.1:8080\r\nX-Forwarded-Host: 192.168.1.10:443, [::1]:8443\r\n", false},
        {"Host: 127.0.0.1:8080\r\nX-Forwarded-Host: evil.example:8443\r\n", true},
        {"Host: 127.0.0.1:8080\r\nX-Forwarded-Host: evil.example\r\nOrigin: https://evil.example\r\n", true},
        {"Host: 127.0.0.1:8080\r\nX-Forwarded-Host: enc.local, evil.example\r\n", true},
        {"Host: 127.0.0.1:8080\r\nX-Forwarded-Host: evil.example, enc.local\r\n", true},
        {"Host: 127.0.0.1:8080\r\nX-Forwarded-Host: enc.local.evil.example\r\n", true},
        {"Host: 127.0.0.1:8080\r\nX-Forwarded-Host: 127.0.0.1:8443x\r\n", true},
        {"X-Forwarded-Host: evil.example\r\n", true},
    };
    for (const Case& c : cases) {
        const std::string head = std::string(" HTTP/1.1\r\n") + c.headers + "\r\n";
        EXPECT_EQ(request_head::isFromAnotherSite(head, "enc.local"), c.foreign) << c.headers;
    }
    // With no machine name known, a host name such as enc.local is foreign; an empty name must not
    // match everything.
    EXPECT_TRUE(request_head::isFromAnotherSite(" HTTP/1.1\r\nHost: enc.local\r\n\r\n", ""));
}

TEST(RequestOrigin, PagesPassEveryNavigationActionsOnlyTheirOwnOrigin)
{
    // Each head follows the request line's path.
    struct Case {
        const char* headers;
        // What a page route answers. A missing Sec-Fetch-Site passes; one that is present must be
        // same-origin or none, or else come with Sec-Fetch-Mode: navigate. The whole value is
        // compared, so "same-origin, cross-site" and "nonesuch" both fail.
        bool page;
        bool action;
    } cases[] = {
        // The browser's own word: the interface itself, or typed by the user.
        {"Host: 10.0.0.5:8080\r\nSec-Fetch-Site: same-origin\r\n", true, true},
        {"Host: 10.0.0.5:8080\r\nSec-Fetch-Site: SAME-ORIGIN\r\nOrigin: http://evil.example\r\n", true, true},
        {"Host: 10.0.0.5:8080\r\nSec-Fetch-Site:\tNone \r\n", true, true},
        // Another site: only a top-level navigation, and only to a page.
        {"Host: localhost:8080\r\nSec-Fetch-Site: same-site\r\n", false, false},
        {"Host: localhost:8080\r\nSec-Fetch-Site: same-site\r\nSec-Fetch-Mode: navigate\r\n", true, false},
        {"Host: localhost:8080\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n", true, false},
        {"Host: localhost:8080\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n", false, false},
        {"Host: localhost:8080\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: cors\r\n"
         "Origin: http://localhost:8080\r\n", false, false},
        {"Host: localhost:8080\r\nSec-Fetch-Site: same-origin, cross-site\r\n", false, false},
        {"Host: localhost:8080\r\nSec-Fetch-Site: nonesuch\r\nSec-Fetch-Mode: cors\r\n", false, false},
        // No Sec-Fetch-Site (plain http to an address other than loopback):
        // an action needs an Origin, else a Referer, of its own origin.
        {"Host: 10.0.0.5:8080\r\n", true, false},
        {"", true, false},
        {"Origin: http://10.0.0.5:8080\r\n", true, false},
        {"Host: 10.0.0.5:8080\r\nOrigin: http://10.0.0.5:8080\r\n", true, true},
        {"Host: 10.0.0.5:8080\r\nReferer: http://10.0.0.5:8080/st?3#x\r\n", true, true},
        {"HOST: Enc.Local\r\norigin:  HTTP://enc.local:80 \r\n", true, true},
        {"Host: [::1]:8080\r\nReferer: http://[::1]:8080/left/?3\r\n", true, true},
        {"Host: 10.0.0.5:8080\r\nOrigin: http://evil.example\r\n", true, false},
        {"Host: 10.0.0.5\r\nOrigin: http://10.0.0.5:8080\r\n", true, false},
        {"Host: 10.0.0.5:8080\r\nOrigin: https://10.0.0.5:8080\r\n", true, false},
        {"Host: 10.0.0.5:8080\r\nOrigin: null\r\n", true, false},
        {"Host: 10.0.0.5:8080\r\nOrigin: 10.0.0.5:8080\r\n", true, false},
        {"Host: 10.0.0.5:8080\r\nReferer: http://evil.example/http://10.0.0.5:8080/\r\n", true, false},
        {"Host: 10.0.0.5:8080\r\nReferer: http://10.0.0.5:8081/\r\n", true, false},
        // The Origin decides where it is sent, the Referer only without one.
        {"Host: 10.0.0.5:8080\r\nOrigin: http://evil.example\r\nReferer: http://10.0.0.5:8080/\r\n", true, false},
        {"Host: 10.0.0.5:8080\r\nOrigin: http://10.0.0.5:8080\r\nReferer: http://evil.example/\r\n", true, true},
        // Behind a proxy: the origin the browser addressed is the proxy's word.
        {"Host: 127.0.0.1:8080\r\nX-Forwarded-Host: enc.example.com\r\nX-Forwarded-Proto: https\r\n"
         "Origin: https://enc.example.com\r\n", true, true},
        {"Host: 127.0.0.1:8080\r\nX-Forwarded-Host: enc.example.com:443\r\nX-Forwarded-Proto: https\r\n"
         "Referer: https://ENC.example.com/stream\r\n", true, true},
        {"Host: 127.0.0.1:8080\r\nX-Forwarded-Host: enc.example.com, 10.0.0.1\r\nX-Forwarded-Proto: https, http\r\n"
         "Origin: https://enc.example.com\r\n", true, true},
        {"Host: 127.0.0.1:8080\r\nX-Forwarded-Host: enc.example.com\r\nX-Forwarded-Proto: https\r\n"
         "Origin: http://enc.example.com\r\n", true, false},
        {"Host: 127.0.0.1:8080\r\nX-Forwarded-Host: enc.example.com\r\nX-Forwarded-Proto: https\r\n"
         "Origin: https://evil.example\r\n", true, false},
        {"Host: 127.0.0.1:8080\r\nX-Forwarded-Host: enc.example.com\r\nX-Forwarded-Proto: https\r\n"
         "Origin: http://127.0.0.1:8080\r\n", true, false},
        {"Host: 127.0.0.1:8080\r\nX-Forwarded-Proto: https\r\nOrigin: https://127.0.0.1:8080\r\n", true, true},
        {"Host: 127.0.0.1:8080\r\nX-Forwarded-Host: enc.example.com\r\nOrigin: http://enc.example.com\r\n", true, true},
    };
    for (const Case& c : cases) {
        const std::string head = std::string(" HTTP/1.1\r\n") + c.headers + "\r\n";
        // Both kinds are asked about the same head, so a row shows where they part. No machine
        // name is passed: whether the host is one of ours is the question isFromAnotherSite
        // answers.
        EXPECT_EQ(admitsOrigin(RouteKind::Page, head), c.page) << c.headers;
        EXPECT_EQ(admitsOrigin(RouteKind::Action, head), c.action) << c.headers;
    }
}

TEST(RequestHead, MalformedHeaderLinesAreToldApart)
{
    // Each head follows the request line's path.
    struct Case {
        const char* head;
        // True when every line up to the blank line is a name, a colon directly after it, and a
        // value. Blanks before the name or the colon, continued lines, a lone CR between lines and
        // control characters other than tab all fail, while bytes above 0x7f pass. Host,
        // Sec-Fetch-Site and X-Forwarded-Host may occur once, compared in any case and by the
        // whole name, so X-Forwarded-Hosts is no second copy. Text after the blank line is not
        // looked at.
        bool wellFormed;
    } cases[] = {
        {" HTTP/1.1\r\nHost: a\r\nX-Empty:\r\nUser-Agent: x/1 (\ty)\r\n\r\n", true},
        {" HTTP/1.1\r\nHost: a\r\r", true},
        {"\r\r", true},
        {"", true},
        {" HTTP/1.0\n\n", true},
        {" HTTP/1.0\nHost: a\n\n", true},
        {" HTTP/1.1\r\nHost: a\r\n", true},
        {" HTTP/1.1\r\nHost: a\r", true},
        {" HTTP/1.1\r\nHost: a\r\n\r\nbody \x01 : \r not read", true},
        {" HTTP/1.1\r\nReferer: http://a/\xc3\xa9\r\n\r\n", true},
        {" HTTP/1.1\r\nHost : evil.com\r\n\r\n", false},
        {" HTTP/1.1\r\nHost\t: evil.com\r\n\r\n", false},
        {" HTTP/1.1\r\n Host: evil.com\r\n\r\n", false},
        {" HTTP/1.1\r\nHost: a\r\n continued\r\n\r\n", false},
        {" HTTP/1.1\r\n: evil.com\r\n\r\n", false},
        {" HTTP/1.1\r\nHost evil.com\r\n\r\n", false},
        {" HTTP/1.1\r\nHo(st: a\r\n\r\n", false},
        {" HTTP/1.1\rHost: evil.com\r\r", false},
        {" HTTP/1.1\r\nX: 1\rHost: evil.com\r\n\r\n", false},
        {" HTTP/1.1\r\nX: 1\r\r\nHost: evil.com\r\n\r\n", false},
        {" HTTP/1.1\r\nHost: a\x01b\r\n\r\n", false},
        {" HTTP/1.1\r\nHost: a\x7f\r\n\r\n", false},
        // Two copies of a header that a head holds once.
        {" HTTP/1.1\r\nHost: 127.0.0.1\r\nX: 1\r\nhost: evil.com\r\n\r\n", false},
        {" HTTP/1.1\r\nSec-Fetch-Site: same-origin\r\nSEC-FETCH-SITE: cross-site\r\n\r\n", false},
        {" HTTP/1.1\r\nX-Forwarded-Host: enc.local\r\nX: 1\r\nx-forwarded-host: evil.example\r\n\r\n", false},
        {" HTTP/1.1\r\nX-Forwarded-Host: enc.local, 10.0.0.1\r\nX-Forwarded-Hosts: b\r\n\r\n", true},
        {" HTTP/1.1\r\nHost: a\r\nHost-X: b\r\nSec-Fetch-Mode: cors\r\nSec-Fetch-Site: none\r\n\r\n", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(request_head::hasWellFormedHeaderLines(c.head), c.wellFormed) << c.head;
    // The length of 24 is given because the string holds a zero byte; without it the view would
    // end at "Host: a" and the byte under test would never be seen.
    EXPECT_FALSE(request_head::hasWellFormedHeaderLines(std::string_view(" HTTP/1.1\r\nHost: a\0b\r\n\r\n", 24)));
}

// The refused path as the page shows it, cut to 120 bytes before a UTF-8
// character that would not fit whole, its control bytes written out; and the
// page's link to the start of the interface the path belongs to.
TEST(OriginRefusal, PageShowsThePathSafelyAndLinksToItsInterface)
{
    // Returns the text between the first open mark and the next close mark. A missing open mark
    // gives "none", so the comparison fails with a readable value; a missing close mark gives the
    // rest of the page.
    const auto between = [](const std::string& page, const std::string& open, const std::string& close) {
        const std::size_t at = page.find(open);
        return at == std::string::npos ? std::string("none")
                                       : page.substr(at + open.size(), page.find(close, at + open.size()) - at - open.size());
    };
    const auto repeated = [](const std::string& part, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += part;
        return text;
    };
    // With the leading slash this fills 117 of the 120 bytes, leaving 3. The euro sign takes
    // exactly 3 and is shown whole; the smile takes 4 and is dropped whole, leaving the ellipsis.
    const std::string a116(116, 'a');
    const std::string euro = "\xe2\x82\xac";
    const std::string smile = "\xf0\x9f\x98\x80";
    struct Case {
        // The raw path bytes. One literal is split after \x9b because a hex escape takes in all
        // hex digits that follow, and the "2" would become part of it.
        std::string path;
        // The expected HTML. The limit counts bytes of the path, not of the escaped output: of 200
        // bytes 0x9b, 119 remain after the slash, each written as four characters. The ellipsis
        // appears only when something was cut, so a path of exactly 120 bytes has none.
        std::string shown;
        // Paths under /left/ and /right/ and /st itself lead to "/st", the others here to "/". An
        // instance prefix is ignored for this choice and does not appear in the link.
        std::string link;
    } cases[] = {
        {"/log/a\x1b[2Jb\x7f<i>", "/log/a\\x1b[2Jb\\x7f&lt;i&gt;", "/"},
        {"/json-1/", "/json-1/", "/"},
        {"/right/10178,800?5", "/right/10178,800?5", "/st"},
        {"/instance2/right/?5", "/instance2/right/?5", "/st"},
        {"/st", "/st", "/st"},
        {"/left/7", "/left/7", "/st"},
        {"/" + a116 + euro, "/" + a116 + euro, "/"},
        {"/" + a116 + "aa" + euro + "b", "/" + a116 + "aa&hellip;", "/"},
        {"/" + a116 + "a" + euro + "b", "/" + a116 + "a&hellip;", "/"},
        {"/" + a116 + smile + "b", "/" + a116 + "&hellip;", "/"},
        {"/" + a116 + "a\xc3\xa9\xc3\xa9", "/" + a116 + "a\xc3\xa9&hellip;", "/"},
        // Bytes that are no UTF-8 (0x9b is a terminal's CSI) are shown escaped.
        {"/" + std::string(200, '\x9b'), "/" + repeated("\\x9b", 119) + "&hellip;", "/"},
        {"/a\xc2\x9b" "2J\xe2\x80\xae", "/a\\u009b2J\\u202e", "/"},
    };
    for (const Case& c : cases) {
        // The cause of the refusal must not change how the path is shown or where the link leads.
        for (const RefusalCause cause : {RefusalCause::NoOriginProof, RefusalCause::ForeignHost}) {
            const std::string page = originRefusalPage(cause, c.path);
            EXPECT_EQ(between(page, "<code>", "</code>"), c.shown) << c.path;
            EXPECT_EQ(between(page, "<a href=\"", "\""), c.link) << c.path;
        }
    }
}

TEST(RequestGate, InstancePrefixGivesTheIndexAndLosesItsDigits)
{
    struct Case {
        const char* path;
        // Counted from 0 while the path counts from 1, so /instance2 gives 1. Both 0 and a missing
        // number give 0 as well. A number too large for an int is held at 2147483647 before the 1
        // is taken off, hence 2147483646.
        int index;
        // What remains after the prefix and its digits, which may be empty or lack a slash. A
        // minus sign is no digit, so "-3/st" stays; "/Instance2/st" is untouched because the
        // prefix is matched in lower case.
        const char* routed;
    } cases[] = {
        {"/instance2/update7/1", 1, "/update7/1"}, {"/instance1/json", 0, "/json"},
        {"/instance0/st", 0, "/st"},               {"/instance/objects.js", 0, "/objects.js"},
        {"/instance12", 11, ""},                   {"/instance-3/st", 0, "-3/st"},
        {"/instancex", 0, "x"},                    {"/Instance2/st", 0, "/Instance2/st"},
        {"/instance99999999999999/st", 2147483646, "/st"},
    };
    for (const Case& c : cases) {
        // The call moves this pointer past the prefix, so it works on a copy and c.path stays
        // whole for the failure message.
        const char* path = c.path;
        EXPECT_EQ(stripInstancePrefix(path), c.index) << c.path;
        EXPECT_STREQ(path, c.routed);
    }
}

TEST(RouteTable, FirstMatchingRowInTableOrder)
{
    // Some rows match the whole path and others only its beginning: "/logs" and "/st/" fall
    // through to File, while "/jsonp" and "/objects.jsx" still match. A query is part of the
    // compared text, so "/log?x" is not "/log". "/log/" must give LogList although longer paths
    // with the same start give LogFile. Matching is case-sensitive, and an empty path gives File.
    struct Case {
        const char* path;
        Route route;
    } cases[] = {
        {"/websocket", Route::NoWebSockets}, {"/websocket/", Route::File},   {"/log", Route::LogRedirect},
        {"/log/", Route::LogList},           {"/log/x.log", Route::LogFile}, {"/logs", Route::File},
        {"/log?x", Route::File},             {"/st", Route::FrameSet},       {"/st/", Route::File},
        {"/objects.jsx", Route::ObjectsJs},  {"/update7", Route::Update},    {"/jsonp", Route::Json},
        {"/left/", Route::IndexFrame},       {"/LEFT/", Route::File},        {"/left", Route::File},
        {"/empty/?3", Route::Splash},        {"/right/1,2?3", Route::SettingsFrame},
        {"/image/a.png", Route::LegacyImage}, {"/files/a", Route::LegacyFile},
        {"/orvaneimages/a.png", Route::ImageFolder}, {"/favicon.ico", Route::File}, {"", Route::File},
    };
    for (const Case& c : cases) EXPECT_EQ(selectRoute(c.path).route, c.route) << c.path;
}

TEST(RouteTable, EveryRouteIsAPageOrAnAction)
{
    // Every route once, by a path as it arrives: pages hold no secret and
    // change no setting, actions do.
    struct Case {
        const char* path;
        Route route;
        // Neighbouring frames differ in kind: /left/ and /empty/ are pages, but /right/ is an
        // action and so needs proof of its origin. A route listed with the wrong kind would get
        // the wrong origin check.
        RouteKind kind;
    } cases[] = {
        {"/websocket", Route::NoWebSockets, RouteKind::Action},
        {"/log", Route::LogRedirect, RouteKind::Action},
        {"/log/", Route::LogList, RouteKind::Action},
        {"/log/tarvocom_x.log", Route::LogFile, RouteKind::Action},
        {"/st", Route::FrameSet, RouteKind::Page},
        {"/objects.js?-1", Route::ObjectsJs, RouteKind::Action},
        {"/update-1/", Route::Update, RouteKind::Action},
        {"/json-1/", Route::Json, RouteKind::Action},
        {"/left/?3", Route::IndexFrame, RouteKind::Page},
        {"/empty/?3", Route::Splash, RouteKind::Page},
        {"/right/1,500?3", Route::SettingsFrame, RouteKind::Action},
        {"/image/a.png", Route::LegacyImage, RouteKind::Page},
        {"/files/main.js", Route::LegacyFile, RouteKind::Page},
        {"/orvaneimages/a.png", Route::ImageFolder, RouteKind::Page},
        {"/", Route::File, RouteKind::Page},
        {"/html/Orvane/white.html", Route::File, RouteKind::Page},
        {"/js/dynamic-min.js", Route::File, RouteKind::Page},
        {"/layout.json", Route::File, RouteKind::Page},
    };
    for (const Case& c : cases) {
        const RouteRow& row = selectRoute(c.path);
        EXPECT_EQ(row.route, c.route) << c.path;
        EXPECT_EQ(row.kind, c.kind) << c.path;
        EXPECT_EQ(routeKindOf(c.path), c.kind) << c.path;
        // selectRoute expects a path without its instance prefix, whereas routeKindOf takes the
        // path as it arrives and must give the same kind with and without the prefix.
        EXPECT_EQ(routeKindOf(std::string("/instance2") + c.path), c.kind) << c.path;
    }
    EXPECT_EQ(routeKindOf("/instance12/json-1/"), RouteKind::Action);
    // Nothing is left after the prefix, and an empty path falls to File, which is a page.
    EXPECT_EQ(routeKindOf("/instance"), RouteKind::Page);
}

TEST(ContentTypes, ExtensionTableAndLastCharacterTable)
{
    // The extension is compared exactly at the end of the name: upper case, a query after it, or a
    // name that is nothing but ".js" gives an empty string, meaning no known type. woff and woff2
    // must stay distinct.
    EXPECT_EQ(contentTypeByExtension("index.html"), "text/html; charset=UTF-8");
    EXPECT_EQ(contentTypeByExtension("css/styles.css"), "text/css");
    EXPECT_EQ(contentTypeByExtension("a.woff2"), "application/font-woff2");
    EXPECT_EQ(contentTypeByExtension("a.woff"), "application/font-woff");
    EXPECT_EQ(contentTypeByExtension("a.map"), "application/x-navimap");
    EXPECT_EQ(contentTypeByExtension(".js"), "");
    EXPECT_EQ(contentTypeByExtension("app.JS"), "");
    EXPECT_EQ(contentTypeByExtension("index.html?x=1"), "");
    // This table looks at the last letter and nothing else, so "style.css" ends in "s" and gets
    // the JavaScript type, "f" gives GIF and "o" gives nothing.
    EXPECT_EQ(contentTypeByLastCharacter("/image/style.css"), "application/javascript; charset=UTF-8");
    EXPECT_EQ(contentTypeByLastCharacter("/files/web__s.gif"), "image/gif");
    EXPECT_EQ(contentTypeByLastCharacter("/files/favicon.ico"), "");
}

TEST(FileNames, PathRulesRefuseEverythingThatCouldLeaveTheFolder)
{
    // Subfolders are allowed here, but not a leading slash, an empty, "." or ".." part, a
    // backslash, a percent sign or an empty name.
    EXPECT_TRUE(isSafeDiskName("Orvane/white.html"));
    EXPECT_TRUE(isSafeDiskName("sub/index.html"));
    for (const char* bad : {"../x.html", "a/../b.html", "/etc/x.html", "a//b.html", "./a.html", "a\\b.html",
                            "%2e%2e/x.html", ""})
        EXPECT_FALSE(isSafeDiskName(bad)) << bad;
    // The length of 8 carries the zero byte into the check; without it the name would be just "a".
    EXPECT_FALSE(isSafeDiskName(std::string_view("a\0b.html", 8)));
    // Stricter than the rule above: a single name, with no folder part at all.
    EXPECT_TRUE(isPlainFileName("tarvocom_2026.log"));
    for (const char* bad : {"..", "../x", "a/b", "a\\b", ""}) EXPECT_FALSE(isPlainFileName(bad)) << bad;
}

TEST(FileNames, InstalledWebFilesLieBesideTheExecutableOrUnderItsPrefix)
{
    // The folder beside the executable comes first, then the share folder next to the directory
    // that holds it. The share path does not follow the executable's name: the "-2" in the next
    // case leaves it unchanged.
    EXPECT_EQ(installedWebFolders("/usr/bin/tarvocom"),
              (std::vector<std::string>{"/usr/bin/html", "/usr/share/tarvocom/html"}));
    EXPECT_EQ(installedWebFolders("/opt/tarvo/bin/tarvocom-2"),
              (std::vector<std::string>{"/opt/tarvo/bin/html", "/opt/tarvo/share/tarvocom/html"}));
    // An unknown executable path gives no folders, rather than ones built from an empty prefix.
    EXPECT_TRUE(installedWebFolders("").empty());
}

TEST(LogPages, LineColoursFollowTheLevelLetters)
{
    struct Case {
        const char* line;
        // The level is read at its column: counted from 0, the padded name starts at 24, so "
        // warning" has its "w" at 25, and so does "-w", which shares the colour but is bold. The
        // error line, the dashes after a time stamp and the line too short to hold a level all get
        // the same blue.
        const char* colour;
        bool bold;
    } cases[] = {
        // Lines as the logger writes them: a time stamp of 23 characters, a
        // blank, the level name padded to eight, ": " and the text.
        {"2026-12-12 10:00:00.000 critical: Failed to open", "#FF0000", false},
        {"2026-12-12 10:00:00.000  warning: Late block", "#DF6F00", false},
        {"2026-12-12 10:00:00.000     info: Started", "#008700", false},
        {"2026-12-12 10:00:00.000    debug: x", "#A0A0A0", false},
        {"2026-12-12 10:00:00.000    trace: x", "#808080", false},
        {"2026-12-12 10:00:00.000    error: x", "#0000FF", false},
        {"2026-12-12 10:00:00.000 --------Trace: ", "#0000FF", false},
        {"--------Trace", "#000000", true},
        {"2026-12-12 10:00:00.000 -w", "#DF6F00", true},
        {"short", "#0000FF", false},
    };
    for (const Case& c : cases) {
        const LogLineStyle style = logLineStyle(c.line);
        EXPECT_EQ(style.colour, c.colour) << c.line;
        EXPECT_EQ(style.bold, c.bold) << c.line;
    }
}
