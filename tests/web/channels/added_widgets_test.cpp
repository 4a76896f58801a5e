// The widget kinds that the tree's own list never registers, added by the test
// as a front end would, through the update and JSON channels.
#include "channel_fixture.h"

#include "config/error_report.h"
#include "params/p_display_meters.h"
#include "params/p_enum.h"
#include "params/p_int.h"
#include "params/p_receiver_status.h"
#include "params/p_string.h"
#include "params/p_wave.h"
#include "params/recoded_param.h"
#include "web/channels/json_widget_step.h"
#include "web/channels/meter_readouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The ids must be free in the tree and below kParamIdLimit, or addWidget refuses them. They must
// also fit in 16 bits, since the expected records list them in braces as uint16_t, where a larger
// constant would not compile.
constexpr int32_t kHex = 12901;
constexpr int32_t kList = 12902;
constexpr int32_t kAction = 12903;
constexpr int32_t kText = 12904;
constexpr int32_t kOneBar = 12905;
constexpr int32_t kTwoBar = 12906;
constexpr int32_t kScale = 12907;
constexpr int32_t kRepeat = 12908;
constexpr int32_t kReceiver = 12909;

// The key is the same for every widget made here, so one search of the saved settings for "Added"
// would find any of them.
ParamNames names(const char* format)
{
    ParamNames n;
    n.formats.set({format});
    n.key.set("Added");
    return n;
}

// 70000 does not fit in 16 bits, so its record needs both value words: 70000 - 65536 = 4464, then
// 1.
const OptionEntry kChoices[] = {{0, "a", "A"}, {1, "b", "B"}, {70000, "c", "C"}};

struct StringSink : JsonTextSink {
    std::string text;
    void append(std::string_view t) override { text += t; }
};

// ChannelFixture is a base, so its tree exists by the time the constructor adds the widgets to it.
struct AddedWidgets : ::testing::Test, ChannelFixture {
    ReceiverStatusBlock block;
    PDisplayTwo* twoBar = nullptr;

    AddedWidgets()
    {
        const ParamContext c{&owner, &tree.clientBuffers()};
        add(std::make_unique<RecodedParam<PInt>>(ParamTypeCode::Hex, c, kHex, 0, 100, 1, 5, names("Hex|%d")));
        add(std::make_unique<RecodedParam<PEnum>>(ParamTypeCode::EnumList, c, kList, OptionTable{kChoices, 3}, false,
                                                  64, 1, names("List|%s")));
        add(std::make_unique<RecodedParam<PEnum>>(ParamTypeCode::EnumAction, c, kAction, OptionTable{kChoices, 3},
                                                  false, 64, 70000, names("Act|%s")));
        add(std::make_unique<RecodedParam<PString>>(ParamTypeCode::Text, c, kText, 8, "abc", "", names("Text|%s")));
        add(std::make_unique<PDisplayOne>(c, kOneBar, 60.0f, -1, names("Level|")));
        // 2.3025851 is the natural logarithm of 10, so 20 * factor * ln(level) is the level's
        // decibels divided by 40: a level of 0.1 gives -20 / 40 = -0.5, half a scale below full.
        auto two = std::make_unique<PDisplayTwo>(c, kTwoBar, -40.0f, 1.0f / (40.0f * 2.3025851f),
                                                 MeterColours{.base = 3, .hold = 16}, names("Stereo|"));
        // Taken before the move, which leaves two empty. The tree owns the widget from then on.
        twoBar = two.get();
        add(std::move(two));
        add(std::make_unique<PDisplayDbs>(c, kScale, 60.0f, 0.0f, names("dB|")));
        add(std::make_unique<RecodedParam<PWave>>(ParamTypeCode::WaveRepeat, c, kRepeat, WaveSpec{}, names("Scope|")));
        add(std::make_unique<PReceiverStatus>(c, kReceiver, &block, names("Receiver|")));
        // The start-up changes are taken once, so that only what a test does counts.
        for (int32_t id : {kHex, kList, kAction, kText, kOneBar, kTwoBar, kScale, kRepeat, kReceiver})
            tree.findById(id)->takeClientChanges(kSessionSlot);
    }

    // A refused id fails the test here, rather than later at a lookup that finds nothing.
    void add(std::unique_ptr<Param> widget) { EXPECT_TRUE(tree.addWidget(std::move(widget))); }

    // Typed characters from number 6 on.
    static std::string typed(const std::string& text)
    {
        std::string numbers;
        // unsigned char keeps bytes above 127 positive; a plain char could write them as negative
        // numbers.
        for (unsigned char ch : text) numbers += "," + std::to_string(ch);
        return numbers;
    }
    // Taken by value, so that runJsonRequest gets a writable copy. Each call has its own step, and
    // calls share just the tree and the effects.
    std::string json(std::string request)
    {
        JsonWidgetStep step(tree, kSessionSlot, effects);
        StringSink sink;
        runJsonRequest(request.data(), step, sink);
        return sink.text;
    }
};

TEST(AddedWidgetTree, AddWidgetRefusesTakenAndOutOfRangeIds)
{
    ChannelFixture f;
    const ParamContext c{&f.owner, &f.tree.clientBuffers()};
    // 524 belongs to the tree's own list, kParamIdLimit is the first id past the range and -1 lies
    // below it. The widget accepted afterwards differs from these only in its id.
    EXPECT_FALSE(f.tree.addWidget(std::make_unique<PDisplayDbs>(c, 524, 1.0f, 0.0f, names("x|"))));
    EXPECT_FALSE(f.tree.addWidget(std::make_unique<PDisplayDbs>(c, kParamIdLimit, 1.0f, 0.0f, names("x|"))));
    EXPECT_FALSE(f.tree.addWidget(std::make_unique<PDisplayDbs>(c, -1, 1.0f, 0.0f, names("x|"))));
    EXPECT_TRUE(f.tree.addWidget(std::make_unique<PDisplayDbs>(c, kScale, 1.0f, 0.0f, names("x|"))));
    EXPECT_EQ(f.tree.findById(kScale)->typeCode(), ParamTypeCode::DisplayDbs);
    EXPECT_EQ(f.tree.serializeSettings().find("Added"), std::string::npos) << "an added widget is never saved";
}

TEST_F(AddedWidgets, HexTypedTextsAndRecords)
{
    auto* hex = tree.find<PInt>(kHex);
    const std::string prefix = std::to_string(kHex) + ",0,0,0,0,0";
    // Reading stops at the first character that is no hexadecimal digit, so "10z" gives 16 and
    // "G1" gives 0. A minus wraps in 32 bits: -10 becomes 0x100000000 - 0x10 = 0xFFFFFFF0. Nine F
    // stop at the 32-bit maximum. A character number of 0 ends the text, and 321 is cut to its low
    // byte, 321 - 256 = 65, the letter A.
    const std::pair<std::string, int64_t> cases[] = {
        {typed("1f"), 31},         {typed("0x10"), 16},       {typed(" 10"), 16},          {typed("10z"), 16},
        {typed("G1"), 0},          {typed("FFFFFFFFF"), 0xFFFFFFFF}, {typed("-1"), 0xFFFFFFFF}, {typed("-10"), 0xFFFFFFF0},
        {",49,0,50", 1},           {",321", 10},              {"", 0},                     {typed("0x"), 0},
    };
    for (const auto& [numbers, value] : cases) {
        // No case expects 77, so a group that wrote nothing would show.
        hex->setValue(77);
        update(prefix + numbers + "/");
        EXPECT_EQ(hex->value(), value) << numbers;
    }
    EXPECT_EQ(effects.afterWrites, 12);

    hex->setValue(31);
    // 31 is "1F", two characters in one word. The second word, 6, counts the words after the
    // fourth, the end word 9999 included, and the sizes 4 and 5 are echoed.
    EXPECT_EQ(update(std::to_string(kHex) + ",0,4,5,1/"),
              (std::vector<uint16_t>{12, 6, kHex, 0, 4, 5, 1, 1, 49 * 256 + 70, 9999}));
    hex->setValue(2748);
    auto words = update(std::to_string(kHex) + ",0,0,0,1/");
    ASSERT_GE(words.size(), 10u);
    EXPECT_EQ(words[9], 67 * 256) << "ABC: the odd last byte pads with 0";
    // A stored -1 is shown with all its 64 bits: the 13 is four words before the text, eight of
    // text and the end word.
    hex->setValue(-1);
    words = update(std::to_string(kHex) + ",0,0,0,1/");
    ASSERT_GE(words.size(), 16u);
    EXPECT_EQ(words[1], 13) << "sixteen F in eight words";
    EXPECT_EQ(words[15], 'F' * 256 + 'F');
    // The value was sent just above and has not changed since, so without the forcing 1 there is
    // no record.
    EXPECT_TRUE(update(std::to_string(kHex) + ",0,0,0,0/").empty());
}

TEST_F(AddedWidgets, EnumerationKindsTextKindAndScale)
{
    auto words = update(std::to_string(kList) + ",0,0,0,1/" + std::to_string(kAction) + ",0,0,0,1/");
    ASSERT_GE(words.size(), 9u);
    // Each record has 4 + 5 words, so the second one starts at word 9. The value goes low word
    // first: 1 is sent as 1, 0.
    EXPECT_EQ(std::vector<uint16_t>(words.begin(), words.begin() + 9),
              (std::vector<uint16_t>{15, 5, kList, 0, 1, 1, 1, 0, 9999}));
    EXPECT_EQ(std::vector<uint16_t>(words.begin() + 9, words.end()),
              (std::vector<uint16_t>{17, 5, kAction, 0, 1, 1, 70000 & 0xFFFF, 70000 >> 16, 9999}));
    // For an enumeration, number 6 is the new value itself, where a text field has its first
    // character.
    update(std::to_string(kAction) + ",0,0,0,0,0,0/");
    EXPECT_EQ(tree.find<PEnum>(kAction)->currentValue(), 0);

    // No record is forced here; it comes because the typed text changed the value.
    words = update(std::to_string(kText) + ",0,0,0,0,0" + typed("xyz") + "/");
    char text[16];
    EXPECT_STREQ(tree.find<PString>(kText)->valueText(text), "xyz");
    EXPECT_EQ(words, (std::vector<uint16_t>{14, 7, kText, 0, 0, 0, 1, 1, 'x' * 256 + 'y', 'z' * 256, 9999}));

    // A scale has no value to send, so its record ends after the two words every kind here carries
    // before its data.
    EXPECT_EQ(update(std::to_string(kScale) + ",0,0,0,1/"), (std::vector<uint16_t>{26, 3, kScale, 0, 1, 1, 9999}));
    EXPECT_TRUE(update(std::to_string(kScale) + ",0,0,0,0/").empty());
}

TEST_F(AddedWidgets, OneBarMeterConvertsAndSendsLevels)
{
    auto* meter = tree.find<PDisplayOne>(kOneBar);
    // On this scale a level becomes 1 + dB / 60: 1.0 is 0 dB and gives 1, 0.001 is -60 dB and
    // gives 0, and 0 is raised to 1e-11, giving 1 - 220 / 60 = -2.667.
    meter->setLevels(kSessionSlot, {.main = 1.0f, .extra = 0.001f, .overlay = 0.0f, .gate = 0.5f, .median = -1.0f});
    const auto v = readDisplayOneValues(*meter, kSessionSlot);
    EXPECT_NEAR(v[0], 1.0f, 1e-6f);
    EXPECT_NEAR(v[1], 0.0f, 1e-6f) << "-60 dB is the bottom of a 60 dB scale";
    EXPECT_NEAR(v[2], -2.6666667f, 1e-5f) << "the floor of 1e-11 is -220 dB";
    EXPECT_EQ(v[4], -1.0f) << "no value stays no value";

    const auto words = update(std::to_string(kOneBar) + ",0,200,20,0/");
    ASSERT_EQ(words.size(), 17u);
    EXPECT_EQ(std::vector<uint16_t>(words.begin(), words.begin() + 10),
              (std::vector<uint16_t>{5, 13, kOneBar, 0, 200, 20, 1, 1, 60, 1}));
    EXPECT_EQ(words[10], 16384);
    // Rounding in the logarithm can leave the level a little above 0, so 1 is accepted too.
    EXPECT_LE(words[11], 1);
    EXPECT_EQ(words[12], 65535) << "a negative overlay is no value";
    EXPECT_EQ(words[13], 65535);
    EXPECT_EQ(words[14], 65535) << "no colour of its own and a main level that is no code: -1";
    EXPECT_EQ(words[15], 0);

    // Full scale is 16384: 0.25 * 16384 = 4096, a level above 1 is held at 16384, and a negative
    // one becomes 65535, the word for no value.
    for (auto [level, word] : {std::pair{-0.5f, 65535}, {1.5f, 16384}, {0.25f, 4096}, {0.0f, 0}})
        EXPECT_EQ(meterLevelWord(level), word) << level;
}

TEST_F(AddedWidgets, BadMeterValuesReadZeroAndAreReported)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto* meter = tree.find<PDisplayOne>(kOneBar);
    // The limit of 4e11 counts as bad itself, on either side of zero; 3.99e11 still passes.
    for (auto [value, bad] : {std::pair{4e11f, true}, {3.99e11f, false}, {-4e11f, true}, {-3.99e11f, false}}) {
        meter->setLevels(kSessionSlot, {.gate = value});
        // Clears the kind left by the pass before, so that the check sees this reading alone.
        ErrorReport::report("", ErrorReport::None);
        const auto v = readDisplayOneValues(*meter, kSessionSlot);
        EXPECT_EQ(ErrorReport::kind() == ErrorReport::NotANumber, bad) << value;
        if (bad) {
            EXPECT_NEAR(v[3], -2.6666667f, 1e-5f) << "a bad value reads 0, which the scale puts at -220 dB";
        }
    }

    // Only the second bar's extra level is bad, but the first bar's 0.1 is dropped with it. Here
    // the dropped pair reads 0 on the finished scale, not -220 dB as in the one-bar meter.
    twoBar->setLevels(kSessionSlot, {.main = 1.0f, .extra = 0.1f}, {.main = 1.0f, .extra = nan});
    ErrorReport::report("", ErrorReport::None);
    const auto v = readDisplayTwoValues(*twoBar, kSessionSlot);
    EXPECT_EQ(v[2], 0.0f);
    EXPECT_EQ(v[3], 0.0f) << "the pair goes together";
    EXPECT_NEAR(v[0], 1.0f, 1e-6f);
    const std::string report = ErrorReport::text();
    EXPECT_TRUE(report.starts_with("GUI: Saw NAN.\n\nThis is not a serious problem but it should not happen.\n\n"))
        << report;
    EXPECT_TRUE(report.ends_with("2g" + std::to_string(kTwoBar) + " ")) << report;
    EXPECT_EQ(ErrorReport::kind(), ErrorReport::NotANumber);

    // The list grows to 191 characters and no further.
    for (int i = 0; i < 40; ++i) readDisplayTwoValues(*twoBar, kSessionSlot);
    // An entry such as "2g12906 " has 8 characters, so 40 readings bring 320, well past 191. The
    // message before the list has at least 72, and 72 + 191 = 263 is more than the 254 the text
    // can reach.
    EXPECT_EQ(ErrorReport::text().size(), 254u) << "the message and as much of the list as fits";
}

TEST_F(AddedWidgets, TwoBarMeterGateColourAndHold)
{
    twoBar->setLevels(kSessionSlot, {.main = 1.0f, .extra = 0.01f, .overlay = 1.0f, .gate = 0.2f, .median = 0.1f},
                      {.main = 0.1f, .extra = -1.0f, .overlay = 0.5f, .gate = 0.9f, .median = 1.0f});
    twoBar->setSecondOverlayLinear(true);
    const auto v = readDisplayTwoValues(*twoBar, kSessionSlot);
    const float k = twoBar->logFactor();
    // 25.328436 is -ln(1e-11), so the expected value is 220 dB on a 40 dB scale, 5.5.
    EXPECT_NEAR(v[4], 20.0f * k * 25.328436f, 1e-3f) << "no headroom: clamped to 1e-11";
    EXPECT_EQ(v[5], 0.5f) << "the second overlay stays linear";
    EXPECT_EQ(v[6], 0.2f) << "gates are never converted";
    EXPECT_NEAR(v[1], 0.5f, 1e-5f) << "-20 dB on a 40 dB scale";
    EXPECT_EQ(v[3], -1.0f);

    // The update that follows is the first of the two reads this counter lasts for and the colour
    // read after it is the second, so the third gives the base colour, 3.
    twoBar->hold(0, 1.0f);
    const auto words = update(std::to_string(kTwoBar) + ",0,0,0,1/");
    ASSERT_EQ(words.size(), 22u);
    EXPECT_EQ(words[8], 40);
    EXPECT_EQ(words[9], 0) << "a negative range: bars aligned left";
    EXPECT_EQ(words[18], 0) << "the overlay pair reaches further than the gates";
    EXPECT_EQ(words[19], 1) << "bar 1 holds";
    EXPECT_EQ(words[20], 0);
    EXPECT_EQ(readDisplayTwoColour(*twoBar, 0), 16) << "a counter of 1.0 holds for two reads";
    EXPECT_EQ(readDisplayTwoColour(*twoBar, 0), 3);
    // 2.5 lasts for three reads, as if each took 1 off and the bar held until the counter fell
    // below 0: 2.5, 1.5, 0.5.
    twoBar->hold(1, 2.5f);
    for (int read = 0; read < 3; ++read) EXPECT_EQ(readDisplayTwoColour(*twoBar, 1), 16) << read;
    EXPECT_EQ(readDisplayTwoColour(*twoBar, 1), 3);
}

TEST_F(AddedWidgets, RepeatingScopeSendsTheLastColumnsWithoutASpan)
{
    const auto words = update(std::to_string(kRepeat) + ",0,16,10,1/");
    ASSERT_GE(words.size(), 13u);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[11], 0) << "no span of its own";
    // Word 10 is the first column sent, and each column from there up to the width of 16 takes 8
    // words. The 9 are words 4 to 11 and the end word.
    EXPECT_EQ(words[1], 9 + 8 * (16 - words[10]));
    const auto flat = update(std::to_string(kRepeat) + ",0,16,0,1/");
    ASSERT_GE(flat.size(), 2u);
    EXPECT_EQ(flat[1], 5) << "no height, no columns";
}

TEST_F(AddedWidgets, ReceiverStatusColumnsNewestLast)
{
    // 1030 entries go into a ring of 1024, so the last six overwrite indexes 0 to 5. The newest is
    // at 1029 - 1024 = 5, and a request for four columns gets indexes 2 to 5.
    for (int32_t i = 0; i < 1030; ++i)
        block.entries[static_cast<std::size_t>(i % 1024)] = {{true, i}, {}, {}, {(i & 1) != 0, 3}};
    // Values are divided by 6000, cut towards zero and held within 10000 either way: 59999 gives
    // 9, -59999 gives -9 (0xFFF7), and -70000000, which would be -11666, gives -10000.
    block.entries[2].keyframe = {true, 59999};
    block.entries[3].keyframe = {true, -59999};
    block.entries[4].keyframe = {true, 60000000};
    block.entries[5].keyframe = {true, -70000000};
    block.entries[5].packet = {false, 123456};
    block.entryCount = 1030;
    auto words = update(std::to_string(kReceiver) + ",0,4,9,1/");
    ASSERT_EQ(words.size(), 8u + 16u + 1u);
    EXPECT_EQ(words[1], 5 + 16);
    const std::vector<uint16_t> keyframes{words[8], words[12], words[16], words[20]};
    EXPECT_EQ(keyframes, (std::vector<uint16_t>{9, 0xFFF7, 10000, static_cast<uint16_t>(-10000)}));
    EXPECT_EQ(words[9], 32768) << "a clear flag sends no value";
    EXPECT_EQ(words[11], 3) << "entry 2: silence flag clear";
    // 32768 + 3: the top bit is the silence flag, set in odd entries such as this one, entry 3,
    // and the value is below it.
    EXPECT_EQ(words[15], 32771);

    // With a count of 0, ten columns reach back to index 1024 - 10 = 1014 and end at 1023, so
    // these two values mark the first and the last column.
    block.entries[1014].keyframe = {true, 7 * 6000};
    block.entries[1023].keyframe = {true, 8 * 6000};
    block.entryCount = 0;
    words = update(std::to_string(kReceiver) + ",0,10,9,1/");
    ASSERT_GE(words.size(), 8u + 4u * 9u + 1u);
    EXPECT_EQ(words[8], 7) << "an empty count shows the end of the ring, oldest first";
    EXPECT_EQ(words[8 + 4 * 9], 8);

    words = update(std::to_string(kReceiver) + ",0,5000,2000,1/");
    ASSERT_GE(words.size(), 6u);
    // The width is held at 1024, the length of the ring, and the height at 1023.
    EXPECT_EQ(words[4], 1024);
    EXPECT_EQ(words[5], 1023);
    // Without a height the width of 300 is sent as 0 too, and no column follows.
    EXPECT_EQ(update(std::to_string(kReceiver) + ",0,300,0,1/"),
              (std::vector<uint16_t>{24, 5, kReceiver, 0, 0, 0, 1, 1, 9999}));

    auto* widget = tree.find<PReceiverStatus>(kReceiver);
    // Takes this slot's pending change first, so that the new data is all that can mark it again.
    widget->takeClientChanges(kSessionSlot + 1);
    block.newData = true;
    // The request looks at its slot's change before newData is passed on to the clients. So this
    // reply is empty, the flag is cleared, and the change waits for the next request.
    EXPECT_TRUE(update(std::to_string(kReceiver) + ",1,0,0,0/").empty()) << "taken before the new data arrived";
    EXPECT_FALSE(block.newData.load());
    EXPECT_TRUE(widget->valueChangedFor(kSessionSlot + 1)) << "every client gets the next record";
}

TEST_F(AddedWidgets, JsonElementsOfTheAddedKinds)
{
    block.entries[0].keyframe.set = true;
    block.entries[1].keyframe.set = true;
    block.entries[1].recovery.set = true;
    // Entry 1023 lies outside the two that entryCount names, yet it is counted in the reply: the
    // JSON totals cover the whole ring.
    block.entries[1023].silence.set = true;
    block.entryCount = 2;
    block.newData = true;
    const std::string reply = json("{\"" + std::to_string(kReceiver) + "\":{\"new_value\":\"5\"},\"" +
                                   std::to_string(kOneBar) + "\":{}}");
    EXPECT_EQ(reply, "{ \"" + std::to_string(kReceiver) +
                         "\": { \"enabled\": \"1\", \"active\": \"1\", \"total_count\": \"1024\", "
                         "\"keyframes_received\": \"2\", \"packets_received\": \"0\", \"packets_recovered\": \"1\", "
                         "\"played_silence\": \"1\" }, \"" +
                         std::to_string(kOneBar) + "\": \"ERROR_UNSUPPORTED_PARAMETER_TYPE\" }\n");
    EXPECT_EQ(effects.afterWrites, 0) << "a value for the receiver is ignored";
    EXPECT_FALSE(block.newData.load());
}

} // namespace
