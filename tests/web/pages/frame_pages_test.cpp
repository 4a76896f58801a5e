#include "config/app_context.h"
#include "params/p_bool.h"
#include "params/p_string.h"
#include "params/param_tree.h"
#include "web/pages/frame_pages.h"
#include "web/pages/widget_markup.h"

#include <gtest/gtest.h>

#include "script_fixtures.h"

namespace {

struct FramePagesTest : ::testing::Test {
    AppContext owner;
    ParamTree tree{&owner, {}};
    FramePages pages{&tree};
    CollectingSink sink;

    std::string index(int32_t group, int32_t session)
    {
        sink.pieces.clear();
        pages.sendIndexPage(sink, session, group);
        return sink.all();
    }
    std::string overview(int32_t group, int32_t width, int32_t session)
    {
        sink.pieces.clear();
        pages.sendSettingsOverview(sink, width, session, group);
        return sink.all();
    }
    std::string box(int32_t id)
    {
        sink.pieces.clear();
        PageOutput out(sink);
        Param& p = *tree.findById(id);
        writeWidgetHtml(out, p, p);
        return sink.all();
    }
};

// One row of the index page as the frame interface draws it.
std::string row(int32_t id, const char* label, int level, bool selected, int32_t session)
{
    std::string r = std::string("<div style=\"background-image: url(/image/web__subselection_header") +
                    (selected ? "selected" : "notselected") +
                    ".png); width:100%; height:21px; left:4px; top:3px;\"><a href=\"../left/" + std::to_string(id) +
                    "?" + std::to_string(session) + "\" onClick=\"parent.right.location='../right/" +
                    std::to_string(id) + ",'+parent.right.innerWidth+'?" + std::to_string(session) +
                    "'\"><font color=#" + (selected ? "000000>" : "FFFFFF>");
    for (int i = 0; i < level; ++i) r += "&nbsp;&nbsp;&nbsp;";
    r += label;
    for (int i = 0; i < 40; ++i) r += "&nbsp;";
    return r + "</font></a></div>\n";
}

constexpr const char* kIndexHead =
    "<html>\n<head>\n<title>Orvane Tarvocom Encoder web interface - index</title>\n<style type=\"text/css\">\n"
    "a { text-decoration:none; }\n</style>\n</head>\n"
    "<body style=\"font-size:10pt; white-space:nowrap; color:#FFFFFF; background-color:#102030; \">\n";
constexpr const char* kIndexTail = "<font size=1><br/></font>\n</body>\n</html>\n";

// Runs the page's inline scripts in Node with a document that collects what
// they write; prints the collected HTML, or the error that stopped them.
constexpr const char* kRunPageScripts = R"js(
const vm = require('vm');
const html = require('fs').readFileSync(process.argv[2], 'latin1');
let written = '';
const ctx = { document: { write: s => { written += s; }, getElementById: () => null }, console: { log: () => {} } };
vm.createContext(ctx);
try {
    for (const m of html.matchAll(/<script type="text\/javascript">([\s\S]*?)<\/script>/g)) vm.runInContext(m[1], ctx);
    process.stdout.write(Buffer.from(written, 'latin1'));
} catch (e) {
    console.log('ERROR ' + e);
}
)js";

}  // namespace


TEST_F(FramePagesTest, IndexPageOfTheRootGroup)
{
    EXPECT_EQ(index(10178, 123), std::string(kIndexHead) + row(10178, "Main", 0, true, 123) +
                                        row(10184, "Web interface", 1, false, 123) + row(11030, "TRVC", 1, false, 123) +
                                        row(10188, "Input", 1, false, 123) + kIndexTail);
}

TEST_F(FramePagesTest, IndexPageOpensThePathToTheCurrentGroup)
{
    // GPS has no subgroups: it is listed among its siblings under its parent.
    EXPECT_EQ(index(11796, 0), std::string(kIndexHead) + row(10178, "Main", 0, false, 0) +
                                        row(10184, "Web interface", 1, false, 0) + row(11030, "TRVC", 1, false, 0) +
                                        row(11796, "GPS", 2, true, 0) + row(11792, "Security", 2, false, 0) +
                                        row(10188, "Input", 1, false, 0) + kIndexTail);
    // A group the user switched off is left out with everything below it.
    tree.findById(11030)->setAvailable(false);
    EXPECT_EQ(index(10178, 1), std::string(kIndexHead) + row(10178, "Main", 0, true, 1) +
                                          row(10184, "Web interface", 1, false, 1) + row(10188, "Input", 1, false, 1) +
                                          kIndexTail);
}

TEST_F(FramePagesTest, IndexPageOfAnIdThatIsNoGroupShowsTheRootAlone)
{
    for (int32_t group : {13263, 525, -3, 10387})
        EXPECT_EQ(index(group, 4), std::string(kIndexHead) + row(10178, "Main", 0, false, 4) + kIndexTail) << group;
}

TEST_F(FramePagesTest, SettingsOverviewOfTheWebGroup)
{
    const std::string page = overview(10184, 1000, 57);
    EXPECT_TRUE(page.starts_with("<div class=\"filter-container\"><div class=\"filter-content\"><HTML>\n<HEAD>\n"
                                 "<TITLE>Orvane Tarvocom Encoder settings overview</TITLE>\n<!-- ---"));
    EXPECT_NE(page.find("<script src=\"../objects.js?57\"></script>\n</HEAD>\n"), std::string::npos);
    EXPECT_NE(page.find("    var width_procent = 1;\n    var width_pixels = 1;\n"), std::string::npos);
    const std::string body = page.substr(page.find("</HEAD>\n"));
    EXPECT_EQ(body,
              "</HEAD>\n<BODY bgcolor=#102030 ontouchmove=\"if (block_slide) {event.preventDefault(); return false;}\" "
              "onmouseup=\"mouse_up_old();\" onresize=\"slider_place_all();\" oncontextmenu=\"return false;\">\n"
              "<img border=1 src=\"/image/web__s.gif\" alt=\"\" width=776 height=1><BR> <!-- demand minimum width 7x54*2 + 20 "
              "-->\n\n"
              "<!-- -------------------------------------------------------- -->\n"
              "<!--                                                          -->\n"
              "<!--                    Generated code                        -->\n"
              "<!--                                                          -->\n"
              "<!-- -------------------------------------------------------- -->\n"
              "<div class=\"column-1-cols\"><div id=\"hr-closed-10051\" class=\"hr-container-closed\"><div "
              "class=\"hr-top\"></div><script type=\"text/javascript\">document.write(BoxIn(10051, 'closed', \"Web\", "
              "0, 'enabled', false, 100, 50) + WidgetOpenButton(10051, 0) + BoxOut());</script></div>\n"
              "<div id=\"hr-open-10051\" class=\"hr-container-open-1-cols\"><div class=\"hr-top\"><div "
              "class=\"hr-heading\" onclick=\"clck_openclose(10051);\">&nbsp;<B>Web</B></div></div>\n"
              "<div class=\"filter-subcontainer\"></div>\n"
              "<script type=\"text/javascript\">document.write(BoxIn(524, 'panel2', \"Enable web interface\", 2, "
              "'enabled', false, 100, 50) + WidgetBool(524, 1, 'on', \"Enable web interface\", 0) + "
              "BoxOut());</script>"
              "<script type=\"text/javascript\">document.write(BoxIn(525, 'panel2', \"Port\", 0, 'enabled', false, "
              "100, 50) + WidgetDec(525, '8080', 5) + BoxOut());</script>"
              "<div class=\"box-note\">A new port takes effect at the next start.</div>"
              "<script type=\"text/javascript\">document.write(BoxIn(4121, 'panel2', \"Whitelist\", -1, 'enabled', "
              "false, 100, 50) + WidgetString(4121, '/0') + BoxOut());</script></div>\n"
              "<div class=\"hr-empty-space-below\"></div>\n</div>\n"
              "<div class=\"column-horizontal-separator\">&nbsp;</div>\n</div></div>\n</BODY>\n</HTML>\n");
    EXPECT_EQ(pages.columnWidth(), 400);
}

TEST_F(FramePagesTest, ColumnWidthFromTheBrowserWidth)
{
    struct Case {
        int32_t group;
        int32_t browserWidth;
        int32_t columnWidth;
    };
    // A browser narrower than the page's 776 px minimum (a phone) shares
    // those 776 px among the columns, and a column keeps 190 px at least.
    const Case cases[] = {{11792, 1150, 220}, {11792, 258, 190}, {10188, 800, 390},  {10188, 300, 378},
                          {10188, 15, 378},   {10184, 0, 224},   {10184, -5, 224},   {10184, 1000, 400},
                          {13263, 350, 400}};
    for (const Case& c : cases) {
        const std::string page = overview(c.group, c.browserWidth, 1);
        EXPECT_EQ(pages.columnWidth(), c.columnWidth) << c.group << " " << c.browserWidth;
        EXPECT_NE(page.find("    div.column-1-cols {width: " + std::to_string(c.columnWidth + 4) + "px;"), std::string::npos)
            << c.group << " " << c.browserWidth;
    }
}

// Each destination's switch to its "-" share one frame, which ends before the next one.
TEST_F(FramePagesTest, EachDestinationIsFramed)
{
    const std::string page = overview(11792, 1000, 1);
    const auto first = page.find("<div class=\"destination\"><script type=\"text/javascript\">document.write(BoxIn(4217,");
    const auto second = page.find("<div class=\"destination\"><script type=\"text/javascript\">document.write(BoxIn(4218,");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    const std::string one = page.substr(first, second - first);
    for (const char* id : {"4317", "4417", "4653", "11815", "11915"})
        EXPECT_NE(one.find(std::string("BoxIn(") + id + ","), std::string::npos) << id;
    EXPECT_TRUE(one.ends_with("BoxOut());</script></div>\n")) << one;
}

TEST_F(FramePagesTest, SettingsOverviewStopsWithTheServer)
{
    sink.stop = true;
    EXPECT_EQ(overview(10184, 1000, 3), "");
}

TEST_F(FramePagesTest, WidgetBoxesOfEachKind)
{
    const std::pair<int32_t, std::string> boxes[] = {
        {525, "BoxIn(525, 'panel2', \"Port\", 0, 'enabled', false, 100, 50) + WidgetDec(525, '8080', 5)"},
        {6998, "BoxIn(6998, 'panel2', \"Number of active outputs\", -2, 'enabled', false, 100, 50) + "
               "WidgetSlider(6998, 0.010000, 0.010000, '1', 'Number of active outputs', 1)"},
        {4016, "BoxIn(4016, 'panel2', \"Bitrate (V1)\", -1, 'enabled', false, 100, 50) + WidgetEnum(4016, "
               "'<option value=\"320\" selected>320 kbit/s (standard)</option><option value=\"340\">340 "
               "kbit/s</option><option value=\"360\">360 kbit/s</option><option value=\"384\">384 kbit/s</option>"
               "<option value=\"400\">400 kbit/s</option>')"},
        {10252, "BoxIn(10252, 'panel2', \" \", 0, 'enabled', false, 100, 100) + Html5(10252)"},
        {11285, "BoxIn(11285, 'panel2', \"Password to hash\", 3, 'enabled', false, 100, 50) + "
                "WidgetClickableButton(11285)"},
        {11284, "BoxIn(11284, 'panel2', \"New password\", -1, 'enabled', false, 100, 50) + WidgetString(11284, '')"},
    };
    for (const auto& [id, call] : boxes)
        EXPECT_EQ(box(id), "<script type=\"text/javascript\">document.write(" + call + " + BoxOut());</script>") << id;

    tree.find<PBool>(524)->setValue(false);
    tree.findById(524)->setEnabled(false);
    EXPECT_NE(box(524).find("BoxIn(524, 'panel2', \"Enable web interface\", 2, 'disabled', false, 100, 50) + "
                            "WidgetBool(524, 0, 'off-disabled', \"Enable web interface\", 0)"),
              std::string::npos);
}

// Whatever a user types into a text setting stays text on the page.
TEST_F(FramePagesTest, TypedTextCannotBreakOutOfThePage)
{
    ASSERT_TRUE(tree.find<PString>(4121)->setValue("x'\"\\</script><b>&\xe9"));
    const std::string page = overview(10184, 1000, 9);
    EXPECT_EQ(page.find("</script><b>"), std::string::npos);
    const std::string written = runNode(kRunPageScripts, writeTempFile("overview.html", page));
    EXPECT_NE(written.find("value=\"x&#39;&#34;\\&lt;/script&gt;&lt;b&gt;&amp;\xe9\""), std::string::npos)
        << written;
    EXPECT_EQ(written.find("ERROR"), std::string::npos) << written;
}
