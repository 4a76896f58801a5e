#include "web/pages/legacy_page_writer.h"
#include "web/server/busy_page.h"

#include <gtest/gtest.h>

#include "script_fixtures.h"

namespace {

std::string css(int32_t columnWidth)
{
    CollectingSink sink;
    PageOutput out(sink);
    LegacyPageWriter::writeCss(out, columnWidth);
    return sink.all();
}

} // namespace

TEST(LegacyPageWriter, StyleSheetSizedByTheColumnWidth)
{
    const std::string narrow = css(0);
    EXPECT_TRUE(narrow.starts_with("<!-- -------------------------------------------------------- -->\n"
                                   "<!--                                                          -->\n"
                                   "<!--        CSS definitions - override to make new skin       -->\n"
                                   "<!--                                                          -->\n"
                                   "<!-- -------------------------------------------------------- -->\n"
                                   "<style type=\"text/css\">\n"));
    EXPECT_TRUE(narrow.ends_with("</style>\n\n\n\n\n"));
    for (const char* rule : {"    div.column-1-cols {width: 228px; float: left;}\n",
                             "    div.column-8-cols {width:1796px; float: left;}\n",
                             "    div.box {position: relative; left: 5px; top: 0px; width:222px; height: 80px; float: "
                             "left;}\n"})
        EXPECT_NE(narrow.find(rule), std::string::npos) << rule;
    EXPECT_EQ(css(-7), narrow);

    const std::string wide = css(400);
    for (const char* rule : {"    div.column-1-cols {width: 404px; float: left;}\n",
                             "    div.column-8-cols {width:3204px; float: left;}\n",
                             "float:left; width:3204px; background-image",
                             "    div.hr-separatorheading {position: relative; top: 0px; width: 400px;",
                             "width:398px; height: 80px;"})
        EXPECT_NE(wide.find(rule), std::string::npos) << rule;
}

TEST(LegacyPageWriter, ScriptCarriesTheNumbersAndCompiles)
{
    CollectingSink sink;
    PageOutput out(sink);
    LegacyPageWriter::writeScript(out, 140, 2, 2, 57);
    const std::string s = sink.all();
    EXPECT_NE(s.find("<script type=\"text/javascript\">\n    var width_procent = 2;\n    var width_pixels = 2;\n"
                     "    var img_empty      = \"/image/web__s.gif\";\n"),
              std::string::npos);
    EXPECT_NE(s.find("      w = 138 * width_prc / 100;      h = 80 * height_prc / 100;\n"), std::string::npos);
    // The page's own scripts load the page again when they do not load.
    const std::string again = " onerror=\"" + std::string(kLoadAgainScript) + "\"></script>\n";
    EXPECT_TRUE(s.ends_with("</script>\n\n<script src=\"/image/main.js\"" + again + "<script src=\"/image/orvane.js\"" + again +
                            "<script src=\"../objects.js?57\"></script>\n"));
    const std::string file = writeTempFile("legacy.html", s);
    const std::string result = runNode(R"js(
const vm = require('vm');
const html = require('fs').readFileSync(process.argv[2], 'latin1');
const ctx = { document: { getElementById: () => null }, console: { log: () => {} } };
vm.createContext(ctx);
for (const m of html.matchAll(/<script type="text\/javascript">([\s\S]*?)<\/script>/g)) vm.runInContext(m[1], ctx);
const box = ctx.BoxIn(525, 'panel2', "Port", 0, 'enabled', false, 50, 100) + ctx.WidgetDec(525, '8080', 5) + ctx.BoxOut();
console.log(box.includes('width:69px; height:80px') && box.includes('value="8080"') && box.endsWith('</div></div></div>'));
console.log(ctx.safebutton({ which: 3 }), ctx.safebutton({ button: 1 }), ctx.safebutton({}));
)js", file);
    EXPECT_EQ(result, "true\n2 0 0\n");
}
