#include "config/app_context.h"
#include "params/p_display_meters.h"
#include "params/p_enum.h"
#include "params/p_int.h"
#include "params/p_receiver_status.h"
#include "params/p_string.h"
#include "params/param_tree.h"
#include "params/recoded_param.h"
#include "web/help/help_text_table.h"
#include "web/script/widget_script.h"
#include "web/script/widget_script_prelude.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "script_fixtures.h"

namespace {

struct WidgetScript : ::testing::Test {
    AppContext owner;
    ParamTree tree{&owner, {}};
    WidgetScriptWriter writer{&tree};
    const HelpTextTable& help = writer.helpTexts();
    CollectingSink sink;

    void write(int32_t sessionId, int32_t clientSlot = 3) { writer.write(sink, 0, sessionId, clientSlot); }
    std::string script() const { return sink.all().substr(kWidgetScriptHeader.size()); }
};

// Prints, for the ids given as arguments, one line "id<TAB>JSON of WIDGET[id]"
// after running the script file named first; "count" is the number of widgets.
constexpr const char* kDumpWidgets = R"js(
const fs = require('fs');
const vm = require('vm');
const ctx = {};
vm.createContext(ctx);
vm.runInContext(fs.readFileSync(process.argv[2], 'latin1'), ctx);
console.log('count\t' + Object.keys(ctx.WIDGET).length);
console.log('types\t' + JSON.stringify(Object.assign({}, ctx.WIDGETTYPE)));
console.log('index\t' + JSON.stringify(ctx.GUI_INDEX));
for (const id of process.argv[3].split(',')) {
    const w = ctx.WIDGET[id];
    console.log(id + '\t' + JSON.stringify(w, (key, value) => key === 'help' ? undefined : value));
    console.log('help' + id + '\t' + JSON.stringify(w ? w.help : undefined));
}
)js";

std::map<std::string, std::string> dumpWidgets(const std::string& script, const std::string& ids)
{
    const std::string file = writeTempFile("objects.js", script);
    std::map<std::string, std::string> lines;
    std::istringstream out(runNode(kDumpWidgets, file + " " + ids));
    for (std::string line; std::getline(out, line);) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos) lines[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return lines;
}

} // namespace

TEST_F(WidgetScript, ReplyBeginsWithHeaderVariablesAndPreludeInFourPieces)
{
    write(1000);
    ASSERT_GE(sink.pieces.size(), 5u);
    EXPECT_EQ(sink.pieces[0],
              "HTTP/1.0 200 OK\r\nContent-Type: application/javascript; charset=ISO-8859-1\r\n"
              "Cache-Control: hmax-age=3600\r\n\r\n");
    EXPECT_EQ(sink.pieces[0].size(), 107u);
    EXPECT_EQ(sink.pieces[1], "var WEBSOCKETS_SUPPORTED = true ;\n\n");
    EXPECT_EQ(sink.pieces[2], "var GUI_INDEX = \"1000\";\n\n");
    EXPECT_EQ(sink.pieces[3], kWidgetScriptPrelude);

    sink.pieces.clear();
    write(-1, 29);
    EXPECT_EQ(sink.pieces[2], "var GUI_INDEX = \"-1\";\n\n");
}

TEST_F(WidgetScript, PreludeLayout)
{
    const std::string_view p = kWidgetScriptPrelude;
    EXPECT_TRUE(p.starts_with("var WIDGETTYPE = [];\nWIDGETTYPE.WAVE             = 1;\nWIDGETTYPE.MPX              = 2;\n"));
    EXPECT_NE(p.find("\nWIDGETTYPE.DIZEREREVAZEZEVE = 24;\n"), std::string_view::npos);
    EXPECT_NE(p.find("WIDGETTYPE.BOOL_STATUS      = 28;\n\nvar WIDGET = [];\n\nfunction AddWidget(id, enabled, "
                     "active, labels, value_texts, zoomable, editable)\n{\n    WIDGET[id] = {};\n"),
              std::string_view::npos);
    EXPECT_TRUE(p.ends_with("\n}\n\n"));
    EXPECT_EQ(p.find('\t'), std::string_view::npos);
    EXPECT_EQ(p.find('\r'), std::string_view::npos);
    EXPECT_NE(p.find("\n        case 1:\n            WIDGET[id].type = WIDGETTYPE.BOOL_SWITCH;\n"), std::string_view::npos);
}

TEST_F(WidgetScript, PreludeAloneDefinesKindsAndFunctionsButNoWidget)
{
    constexpr const char* check = R"js(
const vm = require('vm');
const ctx = {};
vm.createContext(ctx);
vm.runInContext(require('fs').readFileSync(process.argv[2], 'latin1'), ctx);
const out = [Object.keys(ctx.WIDGET).length, Object.keys(ctx.WIDGETTYPE).length];
ctx.AddBool(1, true, true, [], [], true, 1, 7, 0);
out.push('type' in ctx.WIDGET[1]);
ctx.AddEnum(2, true, true, [], [], 5, []);
out.push(ctx.WIDGET[2].type);
ctx.AddDisplayDbs(3, true, false, 10, 0);
out.push(JSON.stringify(ctx.WIDGET[3]));
ctx.AddSlider(3, true, true, ['a'], ['b'], true, '7', 0.5, 0.25, 100, 1, 1, 1);
out.push(Object.keys(ctx.WIDGET[3]).join(' '));
for (const f of ['AddWidget', 'AddSlider', 'AddBool', 'AddEnum', 'AddEnumPreset', 'AddButton', 'AddHeader',
                 'AddString', 'AddHex', 'AddDec', 'AddDisplayOne', 'AddDisplayTwo', 'AddDisplayDbs', 'AddLink'])
    out.push(typeof ctx[f]);
console.log(out.join('|'));
)js";
    const std::string file = writeTempFile("prelude.js", std::string(kWidgetScriptPrelude));
    EXPECT_EQ(runNode(check, file),
              "0|24|false|15|{\"id\":3,\"enabled\":true,\"active\":false,\"type\":26,\"range\":10,\"top\":0}|"
              "id enabled active text zoomable editable forced show dirty type value preset_default_value steps "
              "link_nof_bands_to dirty_t dirty_text current_slider_pos number_slider_pos steps_normal "
              "steps_normal_drag steps_fast|"
              "function|function|function|function|function|function|function|function|function|function|function|"
              "function|function|function\n");
}

TEST_F(WidgetScript, StopFlagEndsTheReply)
{
    sink.stop = true;
    write(7);
    EXPECT_TRUE(sink.pieces.empty());

    // A stop that arrives while the prelude goes out ends the script after it.
    struct StoppingSink : CollectingSink {
        void send(std::string_view bytes) override
        {
            CollectingSink::send(bytes);
            if (bytes == kWidgetScriptPrelude) stop = true;
        }
    } stopping;
    writer.write(stopping, 9, 7, 3);
    EXPECT_EQ(stopping.pieces.size(), 4u);
}

TEST_F(WidgetScript, EntriesLeaveInPiecesAboveThresholdAndEndWithTheErrorList)
{
    write(1000);
    ASSERT_GT(sink.pieces.size(), 5u);
    for (std::size_t i = 4; i + 1 < sink.pieces.size(); ++i)
        EXPECT_GT(sink.pieces[i].size(), WidgetScriptWriter::kSendThreshold);
    const std::string& last = sink.pieces.back();
    EXPECT_TRUE(last.ends_with("  WIDGET[11086].errors[i].dirty = 0;\n}\n"));
    EXPECT_NE(last.find("AddWidget(11086,true,true,[\"\",\"\",\"\",\"\"],[\"\",\"\",\"\",\"\"],false,true);\n"
                        "WIDGET[11086].type = WIDGETTYPE.ORVANEKOEKERROR;\nWIDGET[11086].errors = [];\n"
                        "for (let i = 0; i < 64; i++) {\n  WIDGET[11086].errors[i] = {};\n"
                        "  WIDGET[11086].errors[i].text = \"\";\n  WIDGET[11086].errors[i].id = -1;\n"
                        "  WIDGET[11086].errors[i].count = 0;\n"),
              std::string::npos);
}

TEST_F(WidgetScript, EntryLinesOfTheRegisteredKinds)
{
    write(1000);
    const std::string s = script();
    const char* lines[] = {
        "AddButton(11285,true,true,[\"Password to hash\",\"\",\"\",\"\"],[\"\",\"\",\"\",\"\"]);\n",
        "AddString(11078,true,true,[\"Software version\",\"\",\"\",\"\"],[\"4.0.1\",\"\",\"\",\"\"],false,false,"
        "\"4.0.1\",16);\n",
        "AddDec(525,true,true,[\"Port\",",
        "WIDGET[10252].type = WIDGETTYPE.WAVE;\nWIDGET[10252].background = \"#808080\";"
        "WIDGET[10252].display_seconds = 0;\nWIDGET[10252].canvas_max_width = 2048;\n",
        "WIDGET[10251].type = WIDGETTYPE.MPX;\nWIDGET[10251].background = \"#808080\";\n"
        "WIDGET[10251].canvas_max_width = 1024;\n",
    };
    for (const char* line : lines) EXPECT_NE(s.find(line), std::string::npos) << line;
    EXPECT_EQ(s.find("AddWidget(-1"), std::string::npos);
    EXPECT_EQ(s.find("No info available"), std::string::npos);
}

// One widget of every kind the tree registers, as the browser holds it after
// running the served script: fields, their values and their order.
TEST_F(WidgetScript, BrowserBuildsEveryKindWithItsFields)
{
    write(1000);
    const auto w = dumpWidgets(script(), "524,5349,4169,542,458,4588,525,4016,10178,11078,11284,10252,10251,11285,"
                                         "11031,11086");
    const std::string common = R"j("zoomable":false,"editable":true,"forced":true,"show":true,"dirty":0,)j";
    const std::string fixed = R"j("zoomable":false,"editable":false,"forced":true,"show":true,"dirty":0,)j";
    const std::string sliderTail = R"j("link_nof_bands_to":-2,"dirty_t":0,"dirty_text":"","current_slider_pos":0,)j"
                                   R"j("number_slider_pos":0,)j";
    const std::pair<const char*, std::string> expected[] = {
        {"524", R"j({"id":524,"enabled":true,"active":true,"text":{"label":["Enable web interface","","",""],)j"
                R"j("value":["YES","","",""]},)j" + common + R"j("type":16,"value":1,"show_inverted":0})j"},
        {"5349", R"j({"id":5349,"enabled":true,"active":true,"text":{"label":["Password protect stream",)j"
                 R"j("Protect stream","",""],"value":["NO","NO","",""]},)j" + common +
                     R"j("type":11,"value":0,"show_inverted":0})j"},
        {"4169", R"j({"id":4169,"enabled":true,"active":true,"text":{"label":["Keyframe interval","Keyframe","",""],)j"
                 R"j("value":["0.5 sec","0.5 sec","",""],"value_number":"0.5"},)j" + common +
                     R"j("type":10,"value":0.1,"preset_default_value":0.1,"steps":50,)j" + sliderTail +
                     R"j("steps_normal":1,"steps_normal_drag":1,"steps_fast":1})j"},
        {"542", R"j({"id":542,"enabled":true,"active":true,"text":{"label":["Input gain","","",""],)j"
                R"j("value":[" 0.00 dB (100.0%)","","",""],"value_number":"+0.00"},)j" + common +
                    R"j("type":10,"value":0,"preset_default_value":0,"steps":3200,)j" + sliderTail +
                    R"j("steps_normal":10,"steps_normal_drag":10,"steps_fast":100})j"},
        {"458", R"j({"id":458,"enabled":true,"active":true,"text":{"label":["RC","","",""],)j"
                R"j("value":["DISABLED","","",""],"value_number":""},)j" + common +
                    R"j("type":10,"value":0.5,"preset_default_value":0.5,"steps":10000,)j" + sliderTail +
                    R"j("steps_normal":1,"steps_normal_drag":1,"steps_fast":10})j"},
        {"4588", R"j({"id":4588,"enabled":true,"active":true,"text":{"label":["Error correction size / Delay",)j"
                 R"j("Error correction","",""],"value":["64 packets","64 packets","",""],"value_number":"64"},)j" +
                     common + R"j("type":10,"value":0.25098,"preset_default_value":0.25098,"steps":255,)j" +
                     sliderTail + R"j("steps_normal":1,"steps_normal_drag":1,"steps_fast":1})j"},
        {"525", R"j({"id":525,"enabled":true,"active":true,"text":{"label":["Port","","",""],)j"
                R"j("value":["8080","","",""]},)j" + common + R"j("type":13,"value":"8080","max_len":5})j"},
        {"4016", R"j({"id":4016,"enabled":true,"active":false,"text":{"label":["Bitrate (V1)","","",""],)j"
                 R"j("value":["320 kbit/s (standard)","","",""]},)j" + common +
                     R"j("type":15,"value":320,"options":[{"v":320,"l":0,"t":"320 kbit/s (standard)"},)j"
                     R"j({"v":340,"l":0,"t":"340 kbit/s"},{"v":360,"l":0,"t":"360 kbit/s"},)j"
                     R"j({"v":384,"l":0,"t":"384 kbit/s"},{"v":400,"l":0,"t":"400 kbit/s"}]})j"},
        {"10178", R"j({"id":10178,"enabled":true,"active":true,"text":{"label":["Main","","",""],)j"
                  R"j("value":["","","",""]},)j" + fixed + R"j("type":25})j"},
        {"11031", R"j({"id":11031,"enabled":true,"active":true,"text":{"label":["Destinations","","",""],)j"
                  R"j("value":["","","",""]},)j" + fixed + R"j("type":25})j"},
        {"11078", R"j({"id":11078,"enabled":true,"active":true,"text":{"label":["Software version","","",""],)j"
                  R"j("value":["4.0.1","","",""]},)j" + fixed +
                      R"j("type":14,"is_password":false,"value":"4.0.1","max_len":16})j"},
        {"11284", R"j({"id":11284,"enabled":true,"active":true,"text":{"label":["New password","Password","Pwd",""],)j"
                  R"j("value":["","","",""]},)j" + common + R"j("type":14,"is_password":false,"value":"","max_len":128,"is_secret":true})j"},
        {"10252", R"j({"id":10252,"enabled":true,"active":true,"text":{"label":["","","",""],"value":["","","",""]},)j"
                  R"j("zoomable":true,"editable":false,"forced":true,"show":true,"dirty":0,"type":1,)j"
                  R"j("background":"#808080","display_seconds":0,"canvas_max_width":2048})j"},
        {"10251", R"j({"id":10251,"enabled":true,"active":true,"text":{"label":["","","",""],"value":["","","",""]},)j" +
                      fixed + R"j("type":2,"background":"#808080","canvas_max_width":1024})j"},
        {"11285", R"j({"id":11285,"enabled":true,"active":true,"text":{"label":["Password to hash","","",""],)j"
                  R"j("value":["","","",""]},)j" + fixed + R"j("type":20})j"},
    };
    for (const auto& [id, json] : expected) EXPECT_EQ(w.at(id), json) << id;

    const std::string errorList = w.at("11086");
    EXPECT_TRUE(errorList.starts_with(R"j({"id":11086,"enabled":true,"active":true,"text":{"label":["","","",""],)j"
                                      R"j("value":["","","",""]},"zoomable":false,"editable":true,"forced":true,)j"
                                      R"j("show":true,"dirty":0,"type":23,"errors":[{"text":"","id":-1,"count":0,)j"
                                      R"j("dirty":0},)j"))
        << errorList;
    std::size_t slots = 0;
    for (auto at = errorList.find(R"j({"text":"","id":-1,"count":0,"dirty":0})j"); at != std::string::npos;
         at = errorList.find(R"j({"text":"","id":-1)j", at + 1))
        ++slots;
    EXPECT_EQ(slots, 64u);
}

TEST_F(WidgetScript, OneWidgetPerRegisteredIdAndHelpWhereTheTableShowsIt)
{
    write(1000);
    int expectedCount = 0;
    std::string ids;
    for (int32_t i = 0; i < tree.entryCount(); ++i) {
        const Param& p = *tree.entry(i);
        if (p.id() < 0) continue;
        ++expectedCount;
        if (!ids.empty()) ids += ',';
        ids += std::to_string(p.id());
    }
    const auto w = dumpWidgets(script(), ids);
    EXPECT_EQ(w.at("count"), std::to_string(expectedCount));
    EXPECT_EQ(w.at("index"), "\"1000\"");
    EXPECT_EQ(w.at("types"),
              R"j({"WAVE":1,"MPX":2,"RF":3,"PEQ":4,"DISPLAYONE":5,"DISPLAYTWO":6,"SLIDER":10,"BOOL_CHECK":11,)j"
              R"j("HEX":12,"DEC":13,"STRING":14,"ENUM":15,"BOOL_SWITCH":16,"ENUMACTION2":17,"MBBANDS":19,)j"
              R"j("BUTTON":20,"SPECTRUM":21,"ENUMACTION2A":22,"ORVANEKOEKERROR":23,"DIZEREREVAZEZEVE":24,)j"
              R"j("HEADER":25,"DISPLAYDBS":26,"LINK":27,"BOOL_STATUS":28})j");
    int helpLines = 0;
    for (int32_t i = 0; i < tree.entryCount(); ++i) {
        const int32_t id = tree.entry(i)->id();
        if (id < 0) continue;
        const std::string key = std::to_string(id);
        ASSERT_NE(w.at(key), "undefined") << id;
        const bool hasHelp = help.isShown(id) && help.text(id)[0] != '\0';
        if (hasHelp) {
            ++helpLines;
            std::string start(1, '"');
            start += std::string_view(help.text(id)).substr(0, 20);
            EXPECT_EQ(w.at("help" + key).find(start), 0u) << id;
        } else {
            EXPECT_EQ(w.at("help" + key), "undefined") << id;
        }
    }
    EXPECT_EQ(helpLines, 48);
    EXPECT_EQ(w.at("help525"),
              R"j("Web interface port number.\n\nThe port number at which the web interface can be reached. To )j"
              R"j(access it, go to http://ip_address_of_pc:port/\n\nSo for example, on a local pc with the web host )j"
              R"j(configured at port 8080 you can use http://127.0.0.1:8080/ .")j");
}

// Texts the user types reach the browser byte for byte, whatever they hold.
TEST_F(WidgetScript, TypedTextsSurviveTheScriptUnchanged)
{
    const std::string address = "a\"b'c\\d\xe9</script>";
    ASSERT_TRUE(tree.find<PString>(4317)->setValue(address.c_str()));
    ASSERT_TRUE(tree.find<PString>(4121)->setValue(std::string(600, '"').c_str()));
    ASSERT_TRUE(tree.find<PString>(11286)->setValue("0123456789abcdef0123456789abcdef"));
    write(1000);
    const std::string file = writeTempFile("typed.js", script());
    const std::string out = runNode(R"js(
const vm = require('vm');
const ctx = {};
vm.createContext(ctx);
vm.runInContext(require('fs').readFileSync(process.argv[2], 'latin1'), ctx);
const hex = s => Buffer.from(s, 'latin1').toString('hex');
console.log(hex(ctx.WIDGET[4317].value));
console.log(hex(ctx.WIDGET[4317].text.value[0]));
console.log(ctx.WIDGET[4121].value.length + ' ' + /^"*$/.test(ctx.WIDGET[4121].value));
console.log(JSON.stringify([ctx.WIDGET[11286].value, ctx.WIDGET[11286].text.value]));
)js", file);
    const std::string addressHex = "61226227635c64e93c2f7363726970743e";
    EXPECT_EQ(out, addressHex + "\n" + addressHex + "\n512 true\n" + R"j(["",["","","",""]])j" + "\n");
}

// The labels and value-texts lists split each display text at its first bar
// and keep 100 characters of each part.
TEST_F(WidgetScript, ListsSplitAtTheFirstBar)
{
    ParamContext context{&owner, &tree.clientBuffers()};
    ParamNames names;
    names.formats.set({"|%s", "a|b|%s", "Plain %s"});
    names.key.set("Text");
    PString text(context, 4321, 200, "", "", names);
    ASSERT_TRUE(text.setValue((std::string(150, 'v') + "\"").c_str()));
    EntryHead head;
    head.build(text, 3);
    const std::string v100(100, 'v');
    EXPECT_STREQ(head.idText, "4321,true,true");
    EXPECT_EQ(head.labels.view(), "\"\",\"a\",\"Plain " + std::string(94, 'v') + "\",\"\"");
    EXPECT_EQ(head.values.view(), "\"" + v100 + "\",\"b|" + std::string(98, 'v') + "\",\"\",\"\"");
    text.setShown(false);
    text.setEnabled(false);
    head.build(text, 3);
    EXPECT_STREQ(head.idText, "4321,false,false");
}

// A sound card named in the settings file but not present now stays selected
// as a custom option after the list, and its name is escaped like any label.
TEST_F(WidgetScript, CustomEnumOptionComesLast)
{
    tree.findById(9051)->setFromText(0, "Card \"7\"");
    WidgetScriptBuffer out;
    EntryHead head;
    Param& devices = *tree.findById(9051);
    head.build(devices, 3);
    writeWidgetEntry(devices, 3, head, out);
    const std::string line(out.view());
    EXPECT_TRUE(line.starts_with("AddEnum(9051,")) << line;
    EXPECT_NE(line.find("],-9999,[{v:-1,l:0,t:\"No sound cards found\"},{v:-9999,l:0,t:\"Card \\\"7\\\" (not detected)\"}],0);\n"),
              std::string::npos)
        << line;
}

// The kinds only a front end registers: meters, their scale and the receiver status.
TEST_F(WidgetScript, FormsOfTheAddedKinds)
{
    const ParamContext c{&owner, &tree.clientBuffers()};
    auto names = [](const char* format) {
        ParamNames n;
        n.formats.set({format});
        return n;
    };
    ReceiverStatusBlock block;
    ASSERT_TRUE(tree.addWidget(std::make_unique<PDisplayOne>(c, 12901, 60.0f, 4, names("Level|x"))));
    ASSERT_TRUE(tree.addWidget(
        std::make_unique<PDisplayTwo>(c, 12902, 40.0f, 0.01f, MeterColours{.base = 7}, names("Stereo|"))));
    ASSERT_TRUE(tree.addWidget(std::make_unique<PDisplayDbs>(c, 12903, 60.0f, -1.5f, names("dB|"))));
    ASSERT_TRUE(tree.addWidget(std::make_unique<PReceiverStatus>(c, 12904, &block, names("Receiver|"))));
    ASSERT_TRUE(tree.addWidget(std::make_unique<RecodedParam<PInt>>(ParamTypeCode::Hex, c, 12905, 0, 0, 1, 2748,
                                                                     names("Hex|%d"))));
    const OptionEntry choices[] = {{0, "a", "A"}, {5, "b", "B"}};
    ASSERT_TRUE(tree.addWidget(std::make_unique<RecodedParam<PEnum>>(ParamTypeCode::EnumAction, c, 12906,
                                                                      OptionTable{choices, 2}, false, 64, 5,
                                                                      names("Act|%s"))));
    ASSERT_TRUE(tree.addWidget(std::make_unique<RecodedParam<PString>>(ParamTypeCode::Text, c, 12907, 8, "abc", "",
                                                                        names("Text|%s"))));
    write(-1, 29);
    const std::string s = script();
    for (const char* line : {
             "AddDisplayOne(12901,true,true,[\"Level\",\"\",\"\",\"\"],[\"x\",\"\",\"\",\"\"],4);\n",
             "AddDisplayTwo(12902,true,true,[\"Stereo\",\"\",\"\",\"\"],[\"\",\"\",\"\",\"\"],7);\n",
             "AddDisplayDbs(12903,true,true,60.000000,-1.500000);\n",
             "AddWidget(12904,true,true,[\"Receiver\",\"\",\"\",\"\"],[\"\",\"\",\"\",\"\"],false,false);\n"
             "WIDGET[12904].type = WIDGETTYPE.DIZEREREVAZEZEVE;\nWIDGET[12904].background = \"#808080\";\n"
             "WIDGET[12904].canvas_max_width = 1024;\n",
             "AddHex(12905,true,true,[\"Hex\",\"\",\"\",\"\"],[\"2748\",\"\",\"\",\"\"],true,\"abc\",16);\n",
             "AddEnum(12906,true,true,[\"Act\",\"\",\"\",\"\"],[\"B\",\"\",\"\",\"\"],5,"
             "[{v:0,l:0,t:\"A\"},{v:5,l:0,t:\"B\"}],1);\n",
             "AddString(12907,true,true,[\"Text\",\"\",\"\",\"\"],[\"abc\",\"\",\"\",\"\"],true,false,\"abc\",8);\n"})
        EXPECT_NE(s.find(line), std::string::npos) << line;
    const auto w = dumpWidgets(s, "12901,12902,12903,12904,12905,12906");
    EXPECT_NE(w.at("12901").find("\"type\":5,\"color\":4"), std::string::npos) << w.at("12901");
    EXPECT_NE(w.at("12902").find("\"type\":6,\"color\":7"), std::string::npos) << w.at("12902");
    EXPECT_EQ(w.at("12903"), "{\"id\":12903,\"enabled\":true,\"active\":true,\"type\":26,\"range\":60,\"top\":-1.5}");
    EXPECT_NE(w.at("12904").find("\"type\":24"), std::string::npos) << w.at("12904");
    EXPECT_NE(w.at("12905").find("\"type\":12,\"value\":\"abc\",\"max_len\":16"), std::string::npos) << w.at("12905");
    EXPECT_NE(w.at("12906").find("\"type\":17"), std::string::npos) << w.at("12906");
}
