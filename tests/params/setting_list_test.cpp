/*
 * Pins down the whole settings tree as it is built: the order, ids, types and keys of its entries,
 * their limits, scales and shown states, the way groups are walked, and the texts a browser gets.
 * Most tests use a tree built from empty sources; one passes engine settings, adapters and an
 * input device to see how they change the start state. The expected entries are a table in two
 * parts, with 100 destination rows of six entries between them, and both the order test and the id
 * lookup test rest on it.
 */
#include "config/app_context.h"
#include "params/layout_params.h"
#include "params/p_enum.h"
#include "params/p_int.h"
#include "params/param_tree.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// One expected entry. The key is empty for entries that have no key name, such as headings, groups
// and buttons.
struct Expected {
    int32_t id;
    ParamTypeCode code;
    const char* key;
};

using K = ParamTypeCode;

// The entries outside the destination rows, in registration order (line breaks have id -1).
constexpr Expected kEntries[] = {
    {13232, K::Hr, ""}, {10264, K::Hr, ""}, {11078, K::String, "Software version"}, {10178, K::SubLevel, ""},
    {10184, K::SubLevel, ""}, {10051, K::Hr, ""}, {524, K::Bool, "Enable web interface"}, {525, K::Dec, "Port"},
    {4121, K::String, "Whitelist"}, {11030, K::SubLevel, ""}, {11797, K::Hr, ""}, {11801, K::Hr, ""},
    {11160, K::Hr, ""}, {6637, K::Enum, "Orvane Tarvocom  version"}, {8088, K::Bool, "Use Orvane Tarvocom Plus"},
    {4016, K::Enum, "Orvane Tarvocom Bitrate"}, {6682, K::Enum, "Orvane Tarvocom Bitrate V2"},
    {8089, K::Enum, "Orvane Tarvocom Bitrate Tarvocom Plus"},
    {8094, K::Bool, "Use Orvane Tarvocom Plus variable bitrate"},
    {8095, K::Enum, "Use Orvane Tarvocom Plus variable bitrate - Noise level"},
    {8096, K::Enum, "Use Orvane Tarvocom Plus variable bitrate - Maximum bitrate"}, {11803, K::Hr, ""},
    {4169, K::Float, "Orvane Tarvocom Reset packet interval"}, {4588, K::Int, "Orvane Tarvocom Redundancy packet delay"},
    {4589, K::Int, "Orvane Tarvocom Redundancy packet overhead"}, {4590, K::Int, "Orvane Tarvocom Rate limiter"},
    {11796, K::SubLevel, ""}, {11795, K::Hr, ""}, {11498, K::Hr, ""}, {11733, K::Hr, ""},
    {6679, K::Bool, "Enable GPS time encoding"}, {11794, K::Hr, ""}, {6759, K::Enum, "Orvane Tarvocom GPS NMEA device"},
    {6760, K::String, "Orvane Tarvocom GPS NMEA device name"},
    {7776, K::Float, "Orvane Tarvocom GPS NMEA USB timestamp reception delay"}, {13023, K::Hr, ""},
    {11771, K::Bool, ""}, {13024, K::Bool, ""}, {13025, K::String, ""}, {13037, K::String, ""},
    {13041, K::String, ""}, {11792, K::SubLevel, ""}, {11791, K::Hr, ""}, {11283, K::Hr, ""},
    {5349, K::Bool, "Password protect stream"}, {5350, K::String, "Stream hash key"},
    {11284, K::String, "Password (unsaved)"}, {11285, K::Button, ""}, {11286, K::String, "Hash key (unsaved)"},
    {11287, K::Button, ""}, {-1, K::Br, ""}, {11031, K::Hr, ""}, {6998, K::Int, "Number of active outputs"},
    // the 600 destination entries stand here
    {10188, K::SubLevel, ""}, {11804, K::Hr, ""}, {10053, K::Hr, ""}, {9051, K::Enum, "Device ID"},
    {10441, K::Hr, ""}, {542, K::FloatDb, "Gain"}, {-1, K::Br, ""}, {10168, K::Hr, ""},
    {457, K::Bool, "Tilt correction - Enabled"}, {458, K::Tilt, "Tilt correction - RC"}, {10252, K::Wave, ""},
    {10251, K::Mpx, ""}, {10169, K::Hr, ""}, {10389, K::Wave, "Tilt correction - waveform display"},
    {10390, K::Wave, ""}, {11086, K::ErrorList, ""},
};
// Index in kEntries of the first entry after the destination rows, here 10188. An entry added to
// or removed from the first part of the table must change this number too, or the rows are
// expected at the wrong place.
constexpr int kRowsStart = 53;

// The owner is declared before the tree because members are built in that order and the tree
// receives its address. On the way out the tree goes first, while the owner still exists.
struct SettingList : ::testing::Test {
    AppContext owner;
    ParamTree tree{&owner, {}};
};

TEST_F(SettingList, RegistrationOrderKindsAndKeys)
{
    // The count is 53 entries, 600 in the destination rows and 16 after them. It is an ASSERT
    // because the lambda below dereferences each entry without a check.
    ASSERT_EQ(tree.entryCount(), 669);
    int position = 0;
    auto expect = [&](int32_t id, ParamTypeCode code, const std::string& key) {
        // The position moves on by one with every call, so calls must follow registration order.
        // After a missing or extra entry all later ones fail too; the first failure shows where
        // the order broke.
        const Param& p = *tree.entry(position++);
        EXPECT_EQ(p.id(), id) << "position " << position - 1;
        EXPECT_EQ(p.typeCode(), code) << id;
        EXPECT_EQ(p.keyName(), key) << id;
    };
    for (int i = 0; i < kRowsStart; ++i) expect(kEntries[i].id, kEntries[i].code, kEntries[i].key);
    // The entries are registered row by row, not kind by kind, although each kind has its own id
    // range. Row 3 takes positions 71 to 76 and the ids 4220, 4320, 4420, 4656, 11818 and 11918.
    for (int n = 0; n < 100; ++n) {
        const std::string number = std::to_string(n);
        expect(4217 + n, K::Bool, "Orvane Tarvocom Enabled " + number);
        expect(4317 + n, K::String, "Orvane Tarvocom IP " + number);
        expect(4417 + n, K::Dec, "Orvane Tarvocom Port " + number);
        expect(4653 + n, K::Enum, "Orvane Tarvocom Interface " + number);
        expect(11815 + n, K::Button, "");
        expect(11915 + n, K::Button, "");
    }
    for (std::size_t i = kRowsStart; i < std::size(kEntries); ++i)
        expect(kEntries[i].id, kEntries[i].code, kEntries[i].key);
}

TEST_F(SettingList, FindByIdFindsExactlyTheListedIds)
{
    std::set<int32_t> listed;
    // The two line breaks share the id -1 and cannot be looked up, so they are left out: 669
    // entries less 2 give 667 ids. The set also reveals an id used twice, since its size would
    // fall short.
    for (const Expected& e : kEntries)
        if (e.id >= 0) listed.insert(e.id);
    for (int n = 0; n < 100; ++n)
        for (int32_t base : {4217, 4317, 4417, 4653, 11815, 11915}) listed.insert(base + n);
    EXPECT_EQ(listed.size(), 667u);
    // Runs a little past both ends of the id range, so ids outside it must give null, and so must
    // every gap between the listed ids.
    for (int32_t id = -5; id < kParamIdLimit + 5; ++id) {
        const Param* p = tree.findById(id);
        EXPECT_EQ(p != nullptr, listed.count(id) == 1) << id;
        if (p) {
            EXPECT_EQ(p->id(), id);
        }
    }
    EXPECT_EQ(tree.findById(-1), nullptr);
    EXPECT_EQ(tree.findById(INT32_MIN), nullptr);
}

TEST_F(SettingList, SectionsShortKeysAndLimits)
{
    EXPECT_STREQ(tree.findById(525)->sectionName(), "Web interface");
    EXPECT_STREQ(tree.findById(6637)->sectionName(), "Orvane Tarvocom Encoder");
    EXPECT_STREQ(tree.findById(4653 + 99)->sectionName(), "Orvane Tarvocom Encoder");
    EXPECT_STREQ(tree.findById(542)->sectionName(), "Input sound card");
    // Short keys of destination entries end in the row number with three digits, so row 7 is 007
    // and the whole key stays within the eight characters a short key can hold.
    EXPECT_STREQ(tree.findById(4217 + 7)->shortKey().text, "TROn007");
    EXPECT_STREQ(tree.findById(4653 + 42)->shortKey().text, "TRIf042");
    EXPECT_STREQ(tree.findById(6637)->shortKey().text, "TRVCVers");
    EXPECT_STREQ(tree.findById(4169)->shortKey().text, "TRVCRInt");
    EXPECT_EQ(tree.find<PInt>(4590)->maxValue(), 512);
    EXPECT_EQ(tree.find<PDec>(525)->maxValue(), 65535);
    // A destination port starts at 1, while the web interface port may be 0. That is why their
    // slider steps differ by one in the scale test.
    EXPECT_EQ(tree.find<PDec>(4417)->minValue(), 1);
    EXPECT_EQ(tree.find<PEnum>(6637)->referenceValue(), 0);
    EXPECT_EQ(tree.find<PEnum>(4653)->count(), 1) << "only Automatic without adapters";
    EXPECT_FALSE(tree.findById(11078)->isListed());
    EXPECT_FALSE(tree.findById(5350)->isRestorable());
    EXPECT_FALSE(tree.findById(11284)->isStored());
    EXPECT_EQ(tree.findById(10389)->heightPercent(), 300);
    EXPECT_EQ(tree.findById(542)->widthPercent(), 60);
    EXPECT_EQ(tree.find<PHr>(11031)->columns(), 4);
    EXPECT_EQ(tree.inputTiltScope()->id(), 10389);
}

// Scale and slider range of every numeric entry and enumeration, seen through
// the numbers a fresh tree gives (ports keep to 0..65535, the outputs to 1..65535).
TEST_F(SettingList, ScalesAndSliderRanges)
{
    // The numeric value is written as value over scale, so a failing case shows which of the two
    // has moved.
    struct Case {
        int32_t id;
        float numeric;
        float steps;  // 0: no slider
    };
    // Steps follow from the range: port 525 covers 0..65535 and has 65535 steps, a destination
    // port covers 1..65535 and has 65534. Enumerations have no slider. The -1 of the interface and
    // device entries is their value without a choice. Entry 458 also adds 0.5 after scaling: 5 /
    // 50 + 0.5 = 0.6.
    const Case cases[] = {
        {525, 8080.0f / 99999.0f, 65535},  {6637, 3.0f / 1024.0f, 0},      {4016, 320.0f / 4096.0f, 0},
        {6682, 320.0f / 4096.0f, 0},       {8089, 256.0f / 4096.0f, 0},    {8095, 32.0f / 32768.0f, 0},
        {8096, 0.0f, 0},                   {4169, 0.5f / 3600.0f, 50},     {4588, 64.0f / 4096.0f, 255},
        {4589, 4.0f / 4096.0f, 255},       {4590, 100.0f / 16384.0f, 512}, {6759, -1.0f / 256.0f, 0},
        {7776, 0.05f / 10.0f, 250},        {6998, 1.0f / 1000.0f, 100},    {4417 + 9, 8854.0f / 99999.0f, 65534},
        {4653 + 9, -1.0f / 256.0f, 0},     {9051, -1.0f / 64.0f, 0},       {542, 1.0f / 100.0f, 3200},
        {458, 5.0f / 50.0f + 0.5f, 10000},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(tree.findById(c.id)->numericValue(0), c.numeric) << c.id;
        const ParamSlider* slider = tree.findSlider(c.id);
        EXPECT_EQ(slider != nullptr, c.steps > 0) << c.id;
        // EXPECT does not end the test, so a missing slider must be kept from the call below.
        if (slider) {
            EXPECT_EQ(slider->stepCount(), c.steps) << c.id;
        }
    }
}

TEST_F(SettingList, InitialShownStates)
{
    // With one active output only row 0 is shown, but the button at 11815 is shown for one row
    // more, so rows 0 and 1 have it.
    for (int n = 0; n < 100; ++n) {
        EXPECT_EQ(tree.findById(4217 + n)->isShown(), n == 0) << n;
        EXPECT_EQ(tree.findById(4653 + n)->isShown(), n == 0) << n;
        EXPECT_EQ(tree.findById(11815 + n)->isShown(), n <= 1) << n;
        EXPECT_EQ(tree.findById(11915 + n)->isShown(), n == 0) << n;
    }
    // Of the three bitrate lists one is shown at a time in a fresh tree: 6682, with the version
    // reading 4 and the Plus switch reading NO.
    EXPECT_TRUE(tree.findById(6682)->isShown());
    EXPECT_FALSE(tree.findById(4016)->isShown());
    EXPECT_FALSE(tree.findById(8089)->isShown());
}

TEST(SettingListSources, EnabledDestinationRaisesTheOutputCount)
{
    AppContext owner;
    EncoderSettings engine;
    // Index 5 is the sixth destination, so the number of active outputs must rise from 1 to 6 for
    // its row to be visible.
    engine.outputEnabled[5] = 1;
    ParamTreeSources sources;
    sources.engine = &engine;
    sources.adapterNames = {"eth0", "wlan0", "lo"};
    sources.inputDevices = {{4, "Card (ALSA)", "Card (ALSA, in)"}};
    ParamTree tree(&owner, sources);
    EXPECT_EQ(tree.find<PInt>(6998)->value(), 6);
    for (int n = 0; n < 8; ++n) EXPECT_EQ(tree.findById(4217 + n)->isShown(), n <= 5) << n;
    // The button at 11815 again reaches one row past the count: with 6 outputs, rows 0 to 6 have
    // it and row 7 does not.
    EXPECT_TRUE(tree.findById(11815 + 6)->isShown());
    EXPECT_FALSE(tree.findById(11815 + 7)->isShown());
    // Automatic comes first, then the three adapters in the order given. An adapter's value is its
    // index in the source list, so lo, the fourth entry, has the value 2.
    EXPECT_EQ(tree.adapterOptions().count, 4);
    EXPECT_EQ(tree.adapterOptions().entries[3].value, 2);
    EXPECT_STREQ(tree.adapterOptions().entries[1].label, "eth0");
    // The only listed card has the number 4, while the device setting is still -1. A value missing
    // from the options is reported as custom instead of being moved to a listed one.
    EXPECT_EQ(tree.find<PEnum>(9051)->currentValue(), PEnum::kCustomValue) << "-1 is not a listed card";
}

TEST_F(SettingList, GroupsAndChildGroups)
{
    int32_t first = -1, end = -1;
    // The range is half open: first is the group's first member and end is one past its last, so
    // the whole tree runs from 0 to 669.
    tree.groupRange(ParamTree::kWholeTreeGroup, first, end);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 669);
    tree.groupRange(11030, first, end);
    // The group's own entry stands just before its range. Groups nested inside do not end it, so
    // the range of 11030 runs on past 11796 and 11792.
    EXPECT_EQ(tree.entry(first - 1)->id(), 11030);
    EXPECT_EQ(tree.entry(end)->id(), 10188) << "the next group of level 1 ends it";
    tree.groupRange(10188, first, end);
    EXPECT_EQ(end, 669);

    // A walk starts with cursor -1 and the group's own id as the previous one. Each further call
    // passes the id just found together with the same cursor, until null ends the loop.
    int32_t cursor = -1;
    std::vector<int32_t> children;
    for (Param* g = tree.findNextChildGroup(11030, 11030, cursor); g;
         g = tree.findNextChildGroup(11030, g->id(), cursor))
        children.push_back(g->id());
    EXPECT_EQ(children, (std::vector<int32_t>{11796, 11792}));
    tree.findById(11796)->setAvailable(false);
    // The cursor still holds the place the finished walk reached, so it must go back to -1 before
    // a new one.
    cursor = -1;
    EXPECT_EQ(tree.findNextChildGroup(11030, 11030, cursor)->id(), 11792) << "an inactive group is skipped";
    cursor = -1;
    EXPECT_EQ(tree.findNextChildGroup(10178, 10178, cursor)->id(), 10184);
}

} // namespace

namespace {

// What a browser is shown for a fresh tree, format by format.
TEST_F(SettingList, DisplayTextsOfAFreshTree)
{
    struct Case {
        int32_t id;
        int format;
        const char* text;
    };
    // The format index selects one of an entry's wordings, so the same value can be shown under a
    // short or a long name. Numbers are shown with their unit, enumerations with the label of
    // their option: entry 6637 has the value 3 but reads 4. Without sources the device entry says
    // that no cards were found.
    const Case cases[] = {
        {11078, 0, "Software version|4.0.1"},
        {524, 0, "Enable web interface|YES"},
        {525, 0, "Port|8080"},
        {4121, 0, "Whitelist|/0"},
        {6637, 0, "Version|4"},
        {8088, 0, "Encode in Tarvocom+ (very low bitrates)|NO"},
        {6682, 0, "Bitrate|320 kbit/s (standard)"},
        {8089, 0, "Bitrate|256 kbit/s, requires decoder support"},
        {8095, 0, "VBR noise level|-66 dB (11 bits)"},
        {8096, 2, "Max|Follow main"},
        {4169, 1, "Keyframe|0.5 sec"},
        {4588, 0, "Error correction size / Delay|64 packets"},
        {4589, 1, "Overhead|4 packets"},
        {4590, 0, "Limit rate below|100 kbit/s"},
        {6759, 1, "NMEA device|Custom input"},
        {7776, 0, "USB reception delay|0.050 s"},
        {11771, 0, "GPS lock|NO"},
        {11284, 2, "Pwd|"},
        {11285, 0, "Password to hash|"},
        {11287, 0, "Activate hash|"},
        {6998, 0, "Number of active outputs|1"},
        {4217 + 3, 0, "On|NO"},
        {4417 + 3, 0, "Port|8854"},
        {4653 + 3, 0, "NIC|Automatic"},
        {11815 + 3, 0, "+|"},
        {11915 + 3, 0, "-|"},
        {11031, 0, "Destinations|"},
        {11030, 0, "TRVC"},
        {9051, 0, "Input Device ID|No sound cards found"},
        {542, 0, "Input gain| 0.00 dB (100.0%)"},
        {457, 0, "Correction enabled|NO"},
        {458, 0, "RC|DISABLED"},
        {11086, 0, ""},
    };
    for (const Case& c : cases) {
        const char* text = tree.findById(c.id)->displayText(2, c.format);
        // Stops at a null text, which the comparison below would only report as a mismatch. The
        // empty text of 11086 is not null and passes.
        ASSERT_NE(text, nullptr) << c.id;
        EXPECT_STREQ(text, c.text) << c.id;
    }
    EXPECT_EQ(tree.findById(10252)->displayText(2, 0), nullptr) << "a scope has no display format";
}

} // namespace
