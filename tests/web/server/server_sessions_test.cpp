#include "server_fixture.h"

#include "platform/clock.h"
#include "web/server/server_limits.h"
#include "web/server/session_table.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The session a frame set opened: the id its frames name.
std::string frameSetSession(const std::string& reply)
{
    const std::string mark = "left/?";
    const std::size_t at = reply.find(mark);
    return at == std::string::npos ? std::string("none")
                                   : reply.substr(at + mark.size(), reply.find('"', at) - at - mark.size());
}

// The session a widget script was written for, "none" when the reply is no
// widget script.
std::string scriptSession(const std::string& script)
{
    const std::string mark = "var GUI_INDEX = ";
    const std::size_t at = script.find(mark);
    return at == std::string::npos ? std::string("none")
                                   : script.substr(at + mark.size(), script.find(';', at) - at - mark.size());
}

// The session a menu frame's links carry (the test handlers write "index
// <id> <group>").
std::string menuSession(const std::string& reply)
{
    const std::string mark = "index ";
    const std::size_t at = reply.find(mark);
    return at == std::string::npos ? std::string("none")
                                   : reply.substr(at + mark.size(), reply.find(' ', at + mark.size()) - at - mark.size());
}

} // namespace

class ServerSessions : public ServerFixture {
protected:
    std::string plainHost() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }

    // "/st" from another site, without the proof of the interface's own
    // origin: its frame or image at a plain-http address, a link followed
    // from it, or an image at the loopback address with its own Referer.
    std::string otherSiteFrameSet(int n)
    {
        const std::string otherSite[] = {plainHost(), plainHost() + "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n",
                                         plainHost() + "Referer: http://evil.example/\r\n"};
        return frameSetSession(
            exchange("GET /st HTTP/1.1\r\n" + otherSite[static_cast<std::size_t>(n) % std::size(otherSite)] + "\r\n",
                     "127.0.0.2"));
    }

    // The frame interface as a browser opens it and leaves it: the frame set,
    // then its menu frame with the proof the browser gives a frame of the
    // same origin; nothing clicked.
    std::string idleFrameInterface(const std::string& frameSetLines, const std::string& frameLines)
    {
        const std::string id = frameSetSession(exchange("GET /st HTTP/1.1\r\n" + plainHost() + frameSetLines + "\r\n"));
        exchange("GET /left/?" + id + " HTTP/1.1\r\n" + plainHost() + frameLines + "\r\n");
        return id;
    }

    // Whether the session is still held: what the first click on the menu
    // asks for, the settings page's widget script.
    ::testing::AssertionResult held(const std::string& id)
    {
        return replyHolds(get("/objects.js?" + id), "var GUI_INDEX = " + id + ";");
    }

    // The clock sessions age by: the steady clock, moved on by the test.
    void startServerOnMovedClock()
    {
        startServer(HttpServer::kAutoSaveDelay, HttpServer::kIdleTime,
                    [this] { return platform::monotonicNanoseconds() + skewNs_.load(); });
    }
    void moveClock(std::chrono::nanoseconds by) { skewNs_ += by.count(); }

private:
    std::atomic<int64_t> skewNs_{0};
};

// Idle tabs of the frame interface, opened at the loopback address (the
// browser sends Sec-Fetch-Site) and at a plain-http address where its frames
// prove their origin by their Referer only, keep their sessions through
// another site's bursts of "/st".
TEST_F(ServerSessions, IdleFrameInterfacesKeepTheirSessionsThroughOtherSitesBursts)
{
    startServer();
    const std::string own = "http://127.0.0.1:" + std::to_string(port_);
    const std::string loopbackTab = idleFrameInterface("Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n",
                                                       "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: navigate\r\n");
    const std::string lanTab = idleFrameInterface("", "Referer: " + own + "/st\r\n");
    int sent = 0;
    for (const int burst : {20, 100}) {
        for (int i = 0; i < burst; ++i) EXPECT_NE(otherSiteFrameSet(sent++), "none");
        EXPECT_TRUE(held(loopbackTab)) << burst;
        EXPECT_TRUE(held(lanTab)) << burst;
    }
}

// With every session in use, a page without the proof ends none: its frame
// set names no session. A fourteenth tab of the interface itself takes the
// place of the least recently used one.
TEST_F(ServerSessions, WithEverySessionInUseAPageWithoutProofEndsNone)
{
    startServer();
    std::vector<std::string> inUse;
    for (int i = 0; i < SessionTable::kEntries; ++i) {
        inUse.push_back(scriptSession(get("/objects.js")));
        ASSERT_NE(inUse.back(), "none");
    }
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(otherSiteFrameSet(i), "0") << i;
    }
    for (const std::string& id : inUse) EXPECT_TRUE(held(id)) << id;
    const std::string fourteenth = frameSetSession(get("/st"));
    EXPECT_TRUE(held(fourteenth));
    EXPECT_FALSE(held(inUse[0]));
    for (std::size_t i = 1; i < inUse.size(); ++i) EXPECT_TRUE(held(inUse[i])) << inUse[i];
}

// A host that opens sessions without end, with the proof of origin a script
// can send, replaces its own and never the session of a page elsewhere.
TEST_F(ServerSessions, AFloodOfSessionsFromOtherAddressesLeavesAPageItsOwn)
{
    startServer();
    const std::string page = scriptSession(get("/objects.js"));
    ASSERT_NE(page, "none");
    const char* flooders[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    for (int i = 0; i < 60; ++i)
        ASSERT_NE(scriptSession(exchange("GET /objects.js HTTP/1.0\r\n\r\n", flooders[i % 3])), "none");
    EXPECT_TRUE(held(page));
}

// Another site's page bursting "/st" in the operator's browser leaves every
// entry live, and so does a script fetching "/objects.js" from one address:
// pages from two other computers still get their sessions (a widget script,
// not the 409), and the operator's own tab keeps its.
TEST_F(ServerSessions, NeitherAnotherSitesBurstsNorOneScriptKeepOtherComputersOut)
{
    startServer();
    const std::string operatorTab = scriptSession(get("/objects.js"));
    ASSERT_NE(operatorTab, "none");
    for (int i = 0; i < 30; ++i) ASSERT_NE(frameSetSession(exchange("GET /st HTTP/1.1\r\n" + plainHost() + "\r\n")), "none");
    const std::string lanPage = scriptSession(exchange("GET /objects.js HTTP/1.0\r\n\r\n", "127.0.0.3"));
    EXPECT_NE(lanPage, "none");
    for (int i = 0; i < 30; ++i)
        ASSERT_NE(scriptSession(exchange("GET /objects.js HTTP/1.0\r\n\r\n", "127.0.0.2")), "none") << i;
    const std::string otherPage = scriptSession(exchange("GET /objects.js HTTP/1.0\r\n\r\n", "127.0.0.4"));
    EXPECT_NE(otherPage, "none");
    for (const std::string& id : {operatorTab, lanPage, otherPage}) EXPECT_TRUE(held(id)) << id;
}

// The frame interface typed at a plain-http address: its frame set carries no
// proof, so while another site's bursts hold every other entry it takes none,
// but its menu frame, which comes with the proof, takes the session before the
// first click needs it; a computer's only tab keeps its own. A menu frame
// without the proof takes nothing another address holds.
TEST_F(ServerSessions, TheMenuFrameTakesTheSessionAFrameSetWithoutProofCouldNot)
{
    startServer();
    const std::string own = "http://127.0.0.1:" + std::to_string(port_);
    const std::string onlyTab = scriptSession(exchange("GET /objects.js HTTP/1.0\r\n\r\n", "127.0.0.4"));
    ASSERT_NE(onlyTab, "none");
    for (int i = 0; i < 30; ++i) ASSERT_NE(otherSiteFrameSet(i), "none");
    const auto menu = [this](const std::string& id, const std::string& lines, const char* from) {
        return menuSession(exchange("GET /left/?" + id + " HTTP/1.1\r\n" + plainHost() + lines + "\r\n", from));
    };
    const std::string unproven = menu("0", "Referer: http://evil.example/\r\n", "127.0.0.5");
    EXPECT_FALSE(held(unproven));
    const std::string frameSet = frameSetSession(exchange("GET /st HTTP/1.1\r\n" + plainHost() + "\r\n", "127.0.0.3"));
    const std::string session = menu(frameSet, "Referer: " + own + "/st\r\n", "127.0.0.3");
    EXPECT_TRUE(held(session)) << frameSet << " " << session;
    EXPECT_TRUE(held(onlyTab));
}

// A bookmarked "/st" at a plain-http address carries no proof of origin: ten
// minutes after a day's tabs were left it opens, and its first click works.
// The tab left longest ago gives way: the menu frame names its session only
// with the proof of origin, so another site's "/left/" keeps no tab.
TEST_F(ServerSessions, ABookmarkOpensTenMinutesAfterTheTabsWereLeft)
{
    startServerOnMovedClock();
    const std::string own = "http://127.0.0.1:" + std::to_string(port_);
    std::vector<std::string> tabs;
    for (int i = 0; i < SessionTable::kEntries; ++i) {
        tabs.push_back(scriptSession(get("/objects.js")));
        ASSERT_NE(tabs.back(), "none");
    }
    moveClock(std::chrono::minutes(10) + std::chrono::seconds(1));
    for (const std::string& id : tabs) {
        const std::string reply = exchange("GET /left/?" + id + " HTTP/1.1\r\n" + plainHost() + "\r\n", "127.0.0.2");
        ASSERT_TRUE(reply.starts_with("HTTP/1.0 200")) << reply;
    }
    for (std::size_t i = 1; i < tabs.size(); ++i)
        exchange("GET /left/?" + tabs[i] + " HTTP/1.1\r\n" + plainHost() + "Referer: " + own + "/st\r\n\r\n");
    const std::string bookmark = frameSetSession(exchange("GET /st HTTP/1.1\r\n" + plainHost() + "\r\n"));
    EXPECT_TRUE(held(bookmark));
    EXPECT_FALSE(held(tabs[0]));
    for (std::size_t i = 1; i < tabs.size(); ++i) EXPECT_TRUE(held(tabs[i])) << tabs[i];
}

// A fourteenth computer beside thirteen live tabs, each at an address of its
// own: no page of the frame interface names an id no entry holds. Its frame
// set and its settings frame name none (0), and its menu frame says every
// session is in use and asks again by itself; the first time it asks after a
// tab left its session a minute ago, it takes that one.
TEST_F(ServerSessions, AComputerFindingEverySessionInUseIsNamedNoneAndTakesTheFirstFreed)
{
    startServerOnMovedClock();
    std::vector<std::string> tabs;
    std::vector<std::string> addresses;
    for (int i = 1; i <= SessionTable::kEntries; ++i) {
        addresses.push_back("127.0.0." + std::to_string(i));
        tabs.push_back(scriptSession(exchange("GET /objects.js HTTP/1.0\r\n\r\n", addresses.back().c_str())));
        ASSERT_NE(tabs.back(), "none");
    }
    const auto fourteenth = [this](const std::string& path) {
        return exchange("GET " + path + " HTTP/1.0\r\n\r\n", "127.0.0.14");
    };
    const std::string waiting = "Every session is in use on other computers. Try again in a minute: this page tries "
                                "again by itself.";
    EXPECT_EQ(frameSetSession(fourteenth("/st")), "0");
    const std::string menu = fourteenth("/left/?0");
    EXPECT_TRUE(replyHolds(menu, waiting));
    EXPECT_EQ(menuSession(menu), "none");
    EXPECT_TRUE(replyHolds(fourteenth("/right/5,800?0"), "overview 800 0 5"));
    EXPECT_TRUE(replyStartsWith(fourteenth("/objects.js"), "HTTP/1.0 409"));
    for (const std::string& id : tabs) EXPECT_TRUE(held(id)) << id;

    moveClock(server_limits::kSessionLive + std::chrono::seconds(1));
    for (std::size_t i = 1; i < tabs.size(); ++i)
        exchange("GET /update" + tabs[i] + "/ HTTP/1.0\r\n\r\n", addresses[i].c_str());
    const std::string session = menuSession(fourteenth("/left/?0"));
    EXPECT_TRUE(held(session)) << session;
    EXPECT_FALSE(held(tabs[0]));
    for (std::size_t i = 1; i < tabs.size(); ++i) EXPECT_TRUE(held(tabs[i])) << tabs[i];
}

// A computer that names every session every 20 s (a held id is served,
// an unused one answered 409, so it can find them all) keeps none it does not
// use: thirteen computers leave their tabs, and a minute later a new
// computer gets a session while the other still names every one.
TEST_F(ServerSessions, NamingOtherComputersSessionsKeepsNoneOfThem)
{
    startServerOnMovedClock();
    std::vector<std::string> tabs;
    for (int i = 1; i <= SessionTable::kEntries; ++i) {
        const std::string address = "127.0.0." + std::to_string(i);
        tabs.push_back(scriptSession(exchange("GET /objects.js HTTP/1.0\r\n\r\n", address.c_str())));
        ASSERT_NE(tabs.back(), "none");
    }
    const auto nameEvery = [&] {
        for (const std::string& id : tabs)
            ASSERT_TRUE(replyHolds(exchange("GET /json" + id + "/ HTTP/1.0\r\n\r\n", "127.0.0.20"), "\"slot\"")) << id;
    };
    for (int round = 0; round < 4; ++round) {
        nameEvery();
        moveClock(std::chrono::seconds(20));
    }
    nameEvery();
    const std::string reply = exchange("GET /objects.js HTTP/1.0\r\n\r\n", "127.0.0.14");
    EXPECT_NE(scriptSession(reply), "none") << reply;
}

// Computer A uses 4 tabs, B and C 3 each, and D closed its 3 tabs a minute
// and a half ago; two newcomers open a page each: D's closed tabs give way,
// every tab in use keeps its session, whichever way the addresses are
// numbered (D the lowest or the highest).
class ClosedTabsBesideTabsInUse : public ServerSessions, public ::testing::WithParamInterface<bool> {};

TEST_P(ClosedTabsBesideTabsInUse, GiveWayToNewcomersWhateverTheAddressesNumbers)
{
    startServerOnMovedClock();
    const bool closedLowest = GetParam();
    const auto open = [this](const std::string& address) {
        return scriptSession(exchange("GET /objects.js HTTP/1.0\r\n\r\n", address.c_str()));
    };
    std::vector<std::string> closed;
    for (int i = 0; i < 3; ++i) closed.push_back(open(closedLowest ? "127.0.0.11" : "127.0.0.19"));
    moveClock(server_limits::kSessionLive + std::chrono::seconds(30));
    std::vector<std::string> inUse;
    const int tabsOf[] = {4, 3, 3};
    for (int computer = 0; computer < 3; ++computer)
        for (int i = 0; i < tabsOf[computer]; ++i) inUse.push_back(open("127.0.0.1" + std::to_string(computer + 2)));
    const std::string newcomers[] = {open("127.0.0.15"), open("127.0.0.16")};
    for (const std::string& id : inUse) EXPECT_TRUE(held(id)) << id;
    for (const std::string& id : newcomers) EXPECT_TRUE(held(id)) << id;
    EXPECT_EQ(std::ranges::count_if(closed, [this](const std::string& id) { return held(id); }), 1);
}

INSTANTIATE_TEST_SUITE_P(ServerSessions, ClosedTabsBesideTabsInUse, ::testing::Bool());
