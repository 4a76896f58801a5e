#include "channel_fixture.h"
#include "golden_table.h"

#include "params/error_list.h"
#include "params/p_bool.h"
#include "params/p_enum.h"
#include "params/p_int.h"
#include "params/p_string.h"
#include "params/p_wave.h"
#include "params/recoded_param.h"
#include "config/instance_config.h"
#include "web/actions/web_action_host.h"
#include "web/channels/json_widget_step.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

std::string goldenPath() { return std::string(TARVO_TEST_DATA) + "/golden_records.json"; }

TEST(UpdateRecords, GoldenTableWordForWord)
{
    const std::vector<GoldenCase> cases = loadGoldenTable(goldenPath());
    ASSERT_GE(cases.size(), 10u);
    for (const GoldenCase& c : cases) {
        ChannelFixture f;
        for (const auto& [id, text] : c.settings) f.tree.findById(id)->setFromText(0, text.c_str());
        EXPECT_EQ(f.update(c.groups, c.slot), c.words) << c.name;
    }
}

// A group is written when forced, when its widget changed for the client, or when it carries a write.
TEST(UpdateRecords, WriteRuleAndChangeBytes)
{
    ChannelFixture f;
    auto* web = f.tree.find<PBool>(524);
    f.update("524,0,0,0,1/"); // the first look takes the start-up change
    EXPECT_TRUE(f.update("524,0,0,0,0/").empty()) << "nothing changed, nothing forced";

    const auto words = f.update("524,0,0,0,0,0/");
    ASSERT_EQ(words.size(), 10u) << "a carried write always answers";
    EXPECT_EQ(words[8], 0);
    EXPECT_FALSE(web->value());
    EXPECT_EQ(f.effects.afterWrites, 1);
    EXPECT_EQ(f.update("524,0,0,0,0/").size(), 10u) << "the store marked this client too";
    EXPECT_TRUE(f.update("524,0,0,0,0/").empty());

    web->unlist();
    f.update("524,0,0,0,0,1/");
    EXPECT_FALSE(web->value()) << "a widget that is not listed keeps its value";
    EXPECT_EQ(f.effects.afterWrites, 2) << "but the write still counts";
}

TEST(UpdateRecords, ClientSlotsFromViewIndex)
{
    ChannelFixture f;
    auto* web = f.tree.find<PBool>(524);
    for (int slot = 0; slot < kClientSlots; ++slot) web->takeClientChanges(slot);
    web->setValue(false);
    // A session owns two slots: views 0 and 1 of the last session (slot 27)
    // are slots 27 and 28. Any other view index reads slot 0, which no client
    // owns: it never takes the remote control's changes (slots 29 and 30).
    EXPECT_EQ(f.update("524,1,0,0,0/", 27).size(), 10u);
    EXPECT_FALSE(web->valueChangedFor(28));
    EXPECT_TRUE(web->valueChangedFor(27));
    EXPECT_EQ(f.update("524,2,0,0,0/", 27).size(), 10u);
    EXPECT_FALSE(web->valueChangedFor(0));
    const auto echoed = f.update("524,5,0,0,1/", 27);
    ASSERT_GE(echoed.size(), 4u);
    EXPECT_EQ(echoed[3], 5) << "word 3 echoes the view index as sent";
    EXPECT_TRUE(f.update("524,-40,0,0,0/", 3).empty()) << "slot 0 was already taken";
    f.update("524,-2147483648,0,0,0/", 29); // the remote control's groups are always forced
    EXPECT_TRUE(web->valueChangedFor(29));
    EXPECT_TRUE(web->valueChangedFor(30));
}

TEST(UpdateRecords, EnumerationValueHalvesAndCustomValue)
{
    ChannelFixture f;
    auto* device = f.tree.find<PEnum>(9051);
    ASSERT_NE(device, nullptr);
    device->setFromText(0, "No such card");
    auto words = f.update("9051,0,0,0,1/");
    ASSERT_EQ(words.size(), 9u);
    EXPECT_EQ(words[0], 15);
    EXPECT_EQ(words[1], 5);
    EXPECT_EQ(words[6], 55537);
    EXPECT_EQ(words[7], 65535) << "-9999 as two halves";
}

// A picked value comes as two 16-bit halves and goes back the same way: the
// bit rates all fit the low half, but an adapter's "Automatic" (-1) and an
// added list's large values need the high half.
TEST(UpdateRecords, EnumerationWritesOfBothHalves)
{
    ParamTreeSources sources;
    sources.adapterNames = {"eth0", "wlan0"};
    ChannelFixture f(sources);
    constexpr int32_t kAdapter = 4653;
    constexpr int32_t kAdded = 12902;
    const OptionEntry choices[] = {
        {0, "a", "A"}, {65535, "b", "B"}, {65536, "c", "C"}, {70000, "d", "D"}, {-70000, "e", "E"}};
    ParamNames names;
    names.formats.set({"List|%s"});
    ASSERT_TRUE(f.tree.addWidget(std::make_unique<RecodedParam<PEnum>>(
        ParamTypeCode::EnumList, ParamContext{&f.owner, &f.tree.clientBuffers()}, kAdded, OptionTable{choices, 5},
        false, 64, 0, names)));
    const std::pair<int32_t, int32_t> writes[] = {
        {kAdapter, 1},      {kAdapter, -1},    {kAdapter, 0},  {kAdapter, -1},   {kAdded, 65536},
        {kAdded, 70000},    {kAdded, 65535},   {kAdded, -70000}, {kAdded, 0},    {kAdded, 70000},
    };
    for (const auto& [id, value] : writes) {
        const auto v = static_cast<uint32_t>(value);
        const std::string group = std::to_string(id) + ",0,0,0,1," + std::to_string(v & 0xFFFF) + "," +
                                  std::to_string(v >> 16) + "/";
        const auto words = f.update(group);
        EXPECT_EQ(f.tree.find<PEnum>(id)->currentValue(), value) << group;
        ASSERT_GE(words.size(), 8u) << group;
        EXPECT_EQ(words[6], v & 0xFFFF) << group;
        EXPECT_EQ(words[7], v >> 16) << group;
    }
    EXPECT_FALSE(f.tree.find<PEnum>(kAdapter)->customSelected()) << "Automatic is an option, not a custom value";
}

TEST(UpdateRecords, TypedTextsAndDecimalPorts)
{
    ChannelFixture f;
    auto* port = f.tree.find<PDec>(525);
    // "8081" typed as character codes from number 6 on.
    f.update("525,0,0,0,0,0,56,48,56,49/");
    EXPECT_EQ(port->value(), 8081);
    f.update("525,0,0,0,0,0,57,57,57,57,57/");
    EXPECT_EQ(port->value(), 65535) << "a typed port is limited to the port range";

    auto* whitelist = f.tree.find<PString>(4121);
    const auto words = f.update("4121,0,0,0,0,0,49,48,46,42,0,65/");
    char text[64];
    EXPECT_STREQ(whitelist->valueText(text), "10.*") << "a 0 ends the typed text";
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words[1], 5 + 2);
}

TEST(UpdateRecords, SecretsGoOutEmpty)
{
    ChannelFixture f;
    auto* password = f.tree.find<PString>(11284);
    ASSERT_NE(password, nullptr);
    ASSERT_TRUE(password->isPassword());
    password->setValue("secret");
    const auto words = f.update("11284,0,0,0,1/");
    ASSERT_EQ(words.size(), 9u);
    EXPECT_EQ(words[1], 5) << "no text words";
}

TEST(UpdateRecords, ButtonPressesPerClientSlot)
{
    ChannelFixture f;
    f.update("11285,0,0,0,0,7/");
    f.update("11285,0,0,0,0,7/");
    EXPECT_EQ(f.effects.acted, 1) << "the same press number acts once";
    f.update("11285,0,0,0,0,8/");
    f.update("11285,0,0,0,0,0/");
    EXPECT_EQ(f.effects.acted, 2) << "0 is no press";
    EXPECT_EQ(f.effects.afterWrites, 3) << "the copy writes nothing";
    EXPECT_EQ(f.update("11285,0,0,0,0,0/").size(), 7u) << "a press group always answers";
}

// An encoder that takes every typed key into use, derives none, and moves
// the destinations as their buttons ask.
struct KeyTaker : WebActionHost {
    TarvocomInstanceConfig* instanceConfig() override { return nullptr; }
    std::string deriveStreamKey(const std::string&) override { return {}; }
    bool checkStreamKey(const char*) override { return true; }
    void applyRuntimeSettings() override {}
    std::span<AppliedDestination> appliedDestinations() override { return applied; }
    std::array<AppliedDestination, 100> applied{};
};

// The channels with an encoder that takes the keys; a text field's text.
struct KeyChannel : ChannelFixture {
    KeyTaker encoder;
    // The fixture keeps the encoder's place only; it is built before any request.
    KeyChannel() : ChannelFixture(&encoder) {}
    std::string text(int32_t id)
    {
        char out[1100];
        return tree.find<PString>(id)->valueText(out);
    }
};

// A group typing text into widget id, as character codes, the change
// numbered as a page numbers it (0: not numbered).
std::string typedGroup(int32_t id, std::string_view text, int32_t change = 0)
{
    std::string group = std::to_string(id) + ",0,0,0,0," + std::to_string(change);
    for (const char c : text) group += "," + std::to_string(static_cast<unsigned char>(c));
    return group + "/";
}

// The page sends a typed text again until two replies have come back, and a
// request whose reply was lost again whole: neither may put back the text a
// press has used, so a later click with the field empty changes nothing.
TEST(UpdateRecords, ATypedKeyIsUsedByOnePressOnly)
{
    KeyTaker encoder;
    ChannelFixture f(&encoder);
    const std::string first(32, 'a');
    const std::string second(32, 'b');
    const auto text = [&](int32_t id) {
        char out[1100];
        return std::string(f.tree.find<PString>(id)->valueText(out));
    };
    const std::string typed = typedGroup(11286, first);
    const std::string pressed = typed + "11287,0,0,0,1,1/";

    f.update(pressed);
    EXPECT_EQ(text(5350), first);
    EXPECT_EQ(text(11286), "");
    f.update(typed);
    EXPECT_EQ(text(11286), "") << "the client's resend";
    f.update(pressed);
    EXPECT_EQ(text(11286), "") << "the request sent again whole";
    f.tree.find<PString>(5350)->setValue(second.c_str()); // another client's key
    f.update("11287,0,0,0,1,2/");
    EXPECT_EQ(text(5350), second) << "a new press with the field empty";
    EXPECT_EQ(f.effects.acted, 2);

    f.update("11286,0,0,0,0/");
    f.update(typed);
    EXPECT_EQ(text(11286), first) << "the same text typed anew, after a request without it";
    f.update(typedGroup(11286, second), ChannelFixture::kSessionSlot + 2);
    EXPECT_EQ(text(11286), second) << "another session";
    f.update(typedGroup(11286, second), ChannelFixture::kSessionSlot + 2);
    f.update(typed);
    EXPECT_EQ(text(11286), second) << "the first session's repeat does not undo another's typing";
    f.update(typedGroup(4317, "10.0.0.1"));
    f.tree.find<PString>(4317)->setValue("");
    f.update(typedGroup(4317, "10.0.0.1"));
    EXPECT_EQ(text(4317), "10.0.0.1") << "other texts are taken as sent";
}

// A request sent again after its answer was lost carries the press numbers it
// had; its values were written when it was first served. Written again after
// its presses acted, they would undo or move what the presses did. So
// whatever another tab of the session sent between, a copy of a request whose
// press was done changes nothing.
TEST(UpdateRecords, ARequestWhosePressWasDoneChangesNothingWhenSentAgain)
{
    struct Row {
        const char* what;
        std::string request;
    };
    const Row rows[] = {
        {"a port typed into row 1 with its \"-\"", typedGroup(4418, "5000") + "11916,0,0,0,1,1/"},
        {"an address typed into row 1 with its \"+\"", typedGroup(4318, "10.0.0.9") + "11816,0,0,0,1,2/"},
        {"a key typed with \"Activate hash\"", typedGroup(11286, std::string(32, 'k')) + "11287,0,0,0,1,3/"},
        {"a zoom step with a row's \"+\"", "10252,0,100,100,1,32778/11819,0,0,0,1,4/"},
    };
    // Another tab of the session, between the request and its copy.
    const std::string otherTab = "11286,0,0,0,0/4318,0,0,0,0/10252,0,100,100,0/";
    const int32_t watched[] = {4318, 4319, 4320, 4418, 4419, 4420, 6998, 11286, 5350, 10252};
    for (const Row& row : rows) {
        KeyTaker encoder;
        ChannelFixture f(&encoder);
        for (int n = 1; n <= 3; ++n) f.update(typedGroup(4417 + n, std::to_string(4000 + n)));
        const auto state = [&] {
            std::string all;
            char text[1100];
            for (const int32_t id : watched) all += std::string(f.tree.findById(id)->valueText(text)) + "|";
            return all + std::to_string(f.tree.find<PWave>(10252)->timeSpan());
        };
        f.update(row.request);
        const std::string served = state();
        f.update(otherTab);
        f.update(row.request);
        EXPECT_EQ(state(), served) << row.what;
    }
}

// A typed key is sent again in the page's next request; when another tab of
// the session took it into use between the two, the second send does not put
// it back. Once another key is in use, the same key typed again is taken.
TEST(UpdateRecords, AKeyAnotherTabUsedIsNotPutBackByTheRepeat)
{
    KeyTaker encoder;
    ChannelFixture f(&encoder);
    const std::string key(32, 'a');
    const auto text = [&](int32_t id) {
        char out[1100];
        return std::string(f.tree.find<PString>(id)->valueText(out));
    };
    f.update(typedGroup(11286, key));
    f.update("11287,0,0,0,1,1/"); // the other tab's press
    EXPECT_EQ(text(5350), key);
    f.update(typedGroup(11286, key));
    EXPECT_EQ(text(11286), "") << "the first tab's repeat";
    f.update(typedGroup(11286, std::string(32, 'b')) + "11287,0,0,0,1,2/", ChannelFixture::kSessionSlot + 2);
    f.update("11286,0,0,0,0/");
    f.update(typedGroup(11286, key));
    EXPECT_EQ(text(11286), key) << "typed again once another key is in use";
}

// A text a page numbered as its change is taken once, whatever other tabs
// of the session sent between: a tab whose network failed sends its typed
// key again after another tab activated a new one, and the old key is not
// put back. The same text typed anew is a new change, and taken.
TEST(UpdateRecords, ANumberedKeyChangeIsTakenOnceWhateverOtherTabsSent)
{
    KeyChannel f;
    const std::string oldKey(32, 'a');
    const std::string newKey(32, 'b');
    const auto text = [&f](int32_t id) { return f.text(id); };
    const auto numbered = [](const std::string& key, int32_t change) { return typedGroup(11286, key, change); };
    f.update(numbered(oldKey, 5001)); // tab A types the old key
    f.update(numbered(oldKey, 5001)); // and sends it again
    f.update("11287,0,0,0,1,9001/"); // tab B activates it
    f.update(numbered(newKey, 9002) + "11287,0,0,0,1,9003/"); // and then a new key
    ASSERT_EQ(text(5350), newKey);
    f.update(numbered(oldKey, 5001)); // tab A's network came back
    EXPECT_EQ(text(11286), "") << "the old key is not put back";
    f.update("11287,0,0,0,1,9004/"); // a stray click
    EXPECT_EQ(text(5350), newKey);
    f.update(numbered(oldKey, 5002));
    EXPECT_EQ(text(11286), oldKey) << "typed anew";
}

// A press acts on the key sent with it, also when its page sent that key in
// its previous request and another session typed another key since.
TEST(UpdateRecords, AKeySentWithItsPressIsTheOneActivated)
{
    KeyTaker encoder;
    ChannelFixture f(&encoder);
    const std::string key(32, 'a');
    char out[1100];
    f.update(typedGroup(11286, key));
    f.update(typedGroup(11286, std::string(32, 'b')), ChannelFixture::kSessionSlot + 2);
    f.update(typedGroup(11286, key) + "11287,0,0,0,1,1/");
    EXPECT_STREQ(f.tree.find<PString>(5350)->valueText(out), key.c_str());
}

TEST(UpdateRecords, ErrorListClearsBeforeItsNextRecord)
{
    ChannelFixture f;
    auto* list = f.tree.find<POrvaneKoekError>(11086);
    list->addMessage("Input level too high\r\n", {});
    list->addMessage("Input level too high\r\n", {});
    auto words = f.update("11086,0,0,0,1/");
    ASSERT_GE(words.size(), 13u);
    EXPECT_EQ(words[8], 0);
    EXPECT_EQ(words[9], 2) << "slot 0 counted twice";
    EXPECT_EQ(words[10], 22) << "the text length rounded up to even";

    EXPECT_TRUE(f.update("11086,0,0,0,0,-1/").empty()) << "a clear does not answer by itself";
    EXPECT_EQ(f.effects.afterWrites, 0) << "nor count as a settings change";
    words = f.update("11086,0,0,0,0/");
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words[1], 133) << "the next request sees the cleared list";
}

// A zoom step is a count around 32768 from the browser: the ends of the
// 32-bit range zoom as far as the span goes, never past it (nor overflow).
TEST(UpdateRecords, ZoomStepsAtTheEndsOfTheRangeStayInBounds)
{
    ChannelFixture f;
    auto* wave = f.tree.find<PWave>(10252);
    ASSERT_NE(wave, nullptr);
    f.update("10252,0,100,100,1,-2147483648/");
    EXPECT_FLOAT_EQ(wave->timeSpan(), 0.0025f);
    f.update("10252,0,100,100,1,2147483647/");
    EXPECT_FLOAT_EQ(wave->timeSpan(), 10.0f);
}

// A zoom step numbered as a press is done once per number, however often
// its request is sent again; one without a number (a script's) is done each
// time it comes. The span is that of as many steps sent once each.
TEST(UpdateRecords, ANumberedZoomStepIsDoneOncePerNumber)
{
    struct Row {
        const char* what;
        std::vector<std::string> requests;
        int steps;
    };
    const Row rows[] = {
        {"a step sent again", {"10252,0,100,100,1,32778,5/", "10252,0,100,100,1,32778,5/"}, 1},
        {"two steps", {"10252,0,100,100,1,32778,5/", "10252,0,100,100,1,32778,6/"}, 2},
        {"a copy after a request of another view", {"10252,0,100,100,1,32778,5/", "10252,0,100,100,0/", "10252,0,100,100,1,32778,5/"}, 1},
        {"a step with a button's press", {"11285,0,0,0,1,7/10252,1,100,100,1,32778,8/", "11285,0,0,0,1,7/10252,1,100,100,1,32778,8/"}, 1},
        {"a step of number 0", {"10252,0,100,100,1,32778,0/", "10252,0,100,100,1,32778,0/"}, 2},
        {"a step without a number", {"10252,0,100,100,1,32778/", "10252,0,100,100,1,32778/"}, 2},
    };
    for (const Row& row : rows) {
        ChannelFixture f;
        for (const std::string& request : row.requests) f.update(request);
        ChannelFixture once;
        for (int i = 0; i < row.steps; ++i) once.update("10252,0,100,100,1,32778/");
        EXPECT_FLOAT_EQ(f.tree.find<PWave>(10252)->timeSpan(), once.tree.find<PWave>(10252)->timeSpan()) << row.what;
        EXPECT_NE(f.tree.find<PWave>(10252)->timeSpan(), ChannelFixture{}.tree.find<PWave>(10252)->timeSpan()) << row.what;
    }
}

TEST(UpdateRecords, GroupGrammar)
{
    ChannelFixture f;
    // "5x24" reports the x and reads 524; "1-2" reads 8, "--5" reads -5.
    EXPECT_EQ(f.update("5x24,0,0,0,1/").size(), 10u);
    for (const auto& [group, view] : {std::pair{"10051,1-2,0,0,1/", 8}, std::pair{"10051,--5,0,0,1/", -5}}) {
        const auto reply = f.update(group);
        ASSERT_GE(reply.size(), 4u) << group;
        EXPECT_EQ(reply[3], static_cast<uint16_t>(view)) << group;
    }
    EXPECT_TRUE(f.update("//").empty());
    EXPECT_EQ(f.effects.unknownIds, (std::vector<int32_t>{0, 0}));

    // 2049 numbers: the last comma is a bad character and its digits join number 2047.
    std::string big = "11078,0,0,0,0,0";
    for (int i = 6; i < 2048; ++i) big += ",65";
    big += ",6/";
    const auto words = f.update(big);
    char text[64];
    EXPECT_STREQ(f.tree.find<PString>(11078)->valueText(text), "4.0.1") << "not listed: unchanged";
    ASSERT_GE(words.size(), 1u);
    EXPECT_EQ(words[0], 14);
}

// Numbers 1 to 4 a short group leaves out are the previous group's; value numbers read 0.
TEST(UpdateRecords, ShortGroupsCarryViewAndForce)
{
    ChannelFixture f;
    f.update("524,0,0,0,1/10051,0,0,0,1/");
    const auto words = f.update("11078,0,100,50,1/524,0/");
    ASSERT_EQ(words.size(), 12u + 10u) << "the force of the first group carries over";
    EXPECT_EQ(words[12 + 2], 524);
    EXPECT_EQ(words[12 + 4], 100);
    EXPECT_EQ(words[12 + 5], 50);

    auto* overhead = f.tree.find<PInt>(4589);
    f.update("4589,0,0,0,0,1,4000/");
    EXPECT_GT(overhead->value(), 0);
    f.update("4589,0,0,0,0,1,4000/4589,0,0,0,0,1/");
    EXPECT_EQ(overhead->value(), 0) << "a position the second group leaves out reads 0, not the first group's";
}

TEST(UpdateRecords, LongRepliesAreSentInPiecesAtGroupEnds)
{
    ChannelFixture f;
    std::string groups;
    for (int i = 0; i < 2000; ++i) groups += "11086,0,0,0,1/";
    int pieces = 0;
    const auto words = f.update(groups, ChannelFixture::kSessionSlot, &pieces);
    ASSERT_EQ(words.size(), 2000u * 137u) << "no word lost or sent twice";
    EXPECT_EQ(pieces, 3);
    for (std::size_t r = 0; r < 2000; ++r) ASSERT_EQ(words[r * 137 + 136], 9999);
}

TEST(UpdateRecords, ABadPathCostsOneShortReportWithoutControlCharacters)
{
    ChannelFixture f;
    std::string path = "11086,0,0,0,1/";
    while (path.size() < 32000) path += "\r\n\x1b[31m\\9/";
    testing::internal::CaptureStderr();
    const auto words = f.update(path);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(report, "Bad character in string - \\x0D\\x0A\\x1B[31m\\x5C9/\\x0D\\x0A\\x1B[31m\\x5C9/"
                      "\\x0D\\x0A\\x1B[31m\\x5C9/\\x0D\\x0A\\x1B[31m\\x5C9/...\n");
    EXPECT_EQ(words.size(), 137u) << "the groups around the bad characters are still read";
}

TEST(UpdateRecords, GroupsAndReplyWordsOfOneRequestAreBounded)
{
    ChannelFixture f;
    std::string texts;
    for (int i = 0; i < 3000; ++i) texts += "11086,0,0,0,1/";
    EXPECT_EQ(f.update(texts).size(), std::size_t{UpdateGroupParser::kMaxGroups} * 137u);

    const std::string graph = "10252,0,1000,1000,1/";
    const std::size_t one = f.update(graph).size();
    ASSERT_GT(one, 1000u);
    std::string graphs;
    for (int i = 0; i < 2000; ++i) graphs += graph;
    const std::size_t all = f.update(graphs).size();
    EXPECT_LT(all, 2000u * one);
    EXPECT_GT(all, std::size_t{kMaxUpdateReplyWords});
    EXPECT_LE(all, std::size_t{kMaxUpdateReplyWords} + one);
}

// A request cut short (the stop drops it at one of its value writes, or
// when it takes the server mutex back between two groups' records) leaves
// a press recorded exactly when it was carried out, whatever group carries
// it: a press recorded and never carried out would be lost to the page's
// copy. A cut at a write comes before the request's presses act, a cut
// between records after them.
TEST(UpdateRecords, APressIsRecordedExactlyWhenItIsCarriedOut)
{
    struct Dropped {};
    const std::string press = "11815,0,0,0,1,41/";
    const std::string others[] = {"4318,0,0,0,0,0,49/", "524,0,0,0,1/", "6998,0,0,0,1/"};
    // The path's writes: the press's own and 4318's; then its pauses, one fewer than its groups.
    constexpr std::size_t kWrites = 2;
    for (std::size_t at = 0; at <= std::size(others); ++at) {
        for (std::size_t cut = 0; cut < kWrites + std::size(others); ++cut) {
            KeyTaker encoder;
            ChannelFixture f(&encoder);
            std::size_t writes = 0;
            f.effects.beforeWrite = [&] {
                if (cut < kWrites && writes++ == cut) throw Dropped{};
            };
            std::string path;
            for (std::size_t i = 0; i < std::size(others); ++i) path += (i == at ? press : "") + others[i];
            if (at == std::size(others)) path += press;
            RecordWords words(f.buffer.data());
            UpdatePathWriter writer(f.tree, *f.graphs, f.effects);
            std::size_t pauses = kWrites;
            EXPECT_THROW(writeUpdateGroups(path.c_str(), ChannelFixture::kSessionSlot, writer, words, 131072,
                                           [](RecordWords&) {},
                                           [&] {
                                               if (pauses++ == cut) throw Dropped{};
                                           }),
                         Dropped);
            EXPECT_EQ(f.effects.record.isCopy(ChannelFixture::kSessionSlot, ChannelState::kPeer, 41),
                      f.effects.acted == 1)
                << path << " cut " << cut;
            EXPECT_EQ(f.effects.acted, cut < kWrites ? 0 : 1) << path << " cut " << cut;
        }
    }
}

// The widget ids of a reply's records, each checked to end with the check word.
std::set<int32_t> shownIds(const std::vector<uint16_t>& words)
{
    std::set<int32_t> ids;
    // Word 1 counts the words after word 3, the check word included.
    for (std::size_t at = 0; at + 3 < words.size(); at += 4u + words[at + 1]) {
        EXPECT_EQ(words.at(at + 3u + words[at + 1]), RecordWords::kCheckWord) << "record at " << at;
        ids.insert(words[at + 2]);
    }
    return ids;
}

// Every change a client was not shown is shown by a later reply, whatever
// replies before were cut at the reply's word bound or dropped between two
// groups' records: checked after every request of a seeded run of changes
// and requests.
TEST(UpdateRecords, AChangeNoReplyShowedIsShownByALaterOne)
{
    struct Dropped {};
    ChannelFixture f;
    std::vector<PBool*> widgets;
    for (int32_t p = 0; p < f.tree.entryCount() && widgets.size() < 6; ++p)
        if (f.tree.entry(p)->typeCode() == ParamTypeCode::Bool) widgets.push_back(static_cast<PBool*>(f.tree.entry(p)));
    ASSERT_EQ(widgets.size(), 6u);
    std::set<int32_t> unshown; // the start-up state is news to every client
    for (const PBool* w : widgets) unshown.insert(w->id());
    // Graph records enough to take a reply past its word bound.
    std::string bound;
    for (int i = 0; i < 1100; ++i) bound += "10252,0,1000,1000,1/";
    // Half the requests are dropped.
    enum class Cut { None, WordBound, Dropped };
    std::mt19937 random(77);
    for (int step = 0; step < 40; ++step) {
        for (PBool* w : widgets) {
            if (random() % 2 != 0) continue;
            w->setValue(!w->value());
            unshown.insert(w->id());
        }
        std::shuffle(widgets.begin(), widgets.end(), random);
        const auto cut = static_cast<Cut>(std::min<unsigned>(random() % 4, 2));
        std::string path = cut == Cut::WordBound ? bound : "";
        for (const PBool* w : widgets) path += std::to_string(w->id()) + ",0,0,0,0/";
        const std::size_t dropAt = random() % (widgets.size() - 1);
        std::vector<uint16_t> all;
        RecordWords words(f.buffer.data());
        UpdatePathWriter writer(f.tree, *f.graphs, f.effects);
        const auto take = [&](RecordWords& w) {
            for (int32_t i = RecordWords::kFirstWord; i < w.position(); ++i) all.push_back(w.word(i));
        };
        std::size_t pauses = 0;
        const auto pause = [&] {
            if (cut == Cut::Dropped && pauses++ == dropAt) throw Dropped{};
        };
        if (cut == Cut::Dropped) {
            EXPECT_THROW(writeUpdateGroups(path.c_str(), ChannelFixture::kSessionSlot, writer, words, 131072, take, pause), Dropped);
            continue; // an unfinished reply shows the client nothing
        }
        writeUpdateGroups(path.c_str(), ChannelFixture::kSessionSlot, writer, words, 131072, take, pause);
        take(words);
        const std::set<int32_t> shown = shownIds(all);
        if (cut == Cut::None) {
            for (const int32_t id : unshown) EXPECT_TRUE(shown.contains(id)) << "widget " << id << " at step " << step;
        }
        for (const int32_t id : shown) unshown.erase(id);
    }
}

// An update request's answer shows the state after its presses: the
// count's record after an insert is the one a request after it gets.
TEST(UpdateRecords, AnUpdateAnswerShowsTheStateAfterItsPresses)
{
    KeyChannel f;
    const std::vector<uint16_t> pressed = f.update("11815,0,0,0,1,77/6998,0,0,0,1/", 29);
    const std::vector<uint16_t> after = f.update("6998,0,0,0,1/", 29);
    ASSERT_GT(pressed.size(), after.size());
    EXPECT_TRUE(std::equal(after.begin(), after.end(), pressed.end() - static_cast<std::ptrdiff_t>(after.size())));
}

// A JSON request's answer shows the state after all of its values and
// presses: the number of destinations with the one it inserted.
TEST(UpdateRecords, AJsonAnswerShowsTheStateAfterItsPresses)
{
    KeyTaker encoder;
    ChannelFixture f(&encoder);
    struct Sink : JsonTextSink {
        std::string text;
        void append(std::string_view t) override { text += t; }
    } sink;
    const int64_t before = f.tree.find<PInt>(6998)->value();
    std::string request = R"({"11815":{},"6998":{},"11816":{}})";
    JsonWidgetStep step(f.tree, 29, f.effects);
    runJsonRequest(request.data(), step, sink);
    const std::string count = std::to_string(f.tree.find<PInt>(6998)->value());
    EXPECT_EQ(count, std::to_string(before + 2));
    EXPECT_NE(sink.text.find(R"("6998": { "enabled": "1", "active": "1", "value": ")" + count + '"'), std::string::npos)
        << sink.text;
}

} // namespace
