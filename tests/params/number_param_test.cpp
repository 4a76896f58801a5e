/*
 * Checks how integer and port entries take a value from a slider, typed text, settings-file text
 * or a plain setter, and which texts and numbers they give back. The entries are built without a
 * tree, so only their own limits, saved value and change flags are at work. The input paths differ
 * on bad input: slider positions and file texts are limited, a typed integer out of range is
 * dropped, and the setter takes the value as it is.
 */
#include "param_fixture.h"

#include "params/p_int.h"

#include <gtest/gtest.h>

namespace {

struct IntFixture : ParamFixture, ::testing::Test {
    PInt make(int64_t max, int64_t value = 0)
    {
        // The two formats matter to the tests: index 0 converts the value, index 1 is plain text,
        // and index 2 is the first without a format.
        return PInt(context(), 1, 0, max, 4096, value, names("K", {"Error correction|%d packets", "No conversion"}));
    }
};

TEST_F(IntFixture, SliderPositionsAndSteps)
{
    PInt p = make(255, 64);
    EXPECT_EQ(p.stepCount(), 255.0f);
    EXPECT_EQ(p.sliderPosition(), 64.0f / 255.0f);
    struct Case {
        float x;
        int64_t expected;
    };
    // Half of 255 is 127.5 and must give 128, so positions are rounded, not cut. Positions outside
    // 0..1 end at the nearer limit.
    for (const Case c : {Case{0.5f, 128}, {0.0f, 0}, {1.0f, 255}, {1.2f, 255}, {-3.0f, 0}}) {
        p.setFromSlider(c.x);
        EXPECT_EQ(p.value(), c.expected) << c.x;
    }
    p.setValue(300);
    EXPECT_GT(p.sliderPosition(), 1.0f) << "positions are not limited";
}

TEST_F(IntFixture, TypedText)
{
    PInt p = make(255, 7);
    struct Case {
        const char* text;
        int64_t expected;
    };
    // One entry runs through the cases in order, so a refused text shows as the value left by the
    // case before: 300 leaves 7, while the empty text, -1 and the overlong number leave 12.
    for (const Case c : {Case{"300", 7}, {" 12abc", 12}, {"", 12}, {"-1", 12}, {"99999999999", 12}, {"+200", 200}}) {
        p.setFromTypedText(c.text);
        EXPECT_EQ(p.value(), c.expected) << c.text;
    }
    // The offset belongs to what the user sees. Typed 420 less 320 is kept and stored as 100, and
    // the value text adds the 320 again.
    PInt offset = make(512, 0);
    offset.setDisplayOffset(320);
    offset.setFromTypedText("420");
    EXPECT_EQ(offset.value(), 100);
    EXPECT_EQ(stored(offset), "100");
    EXPECT_EQ(valueOf(offset), "420");
}

TEST_F(IntFixture, SettingsFileText)
{
    struct Case {
        const char* text;
        int64_t expected;
    };
    // File text is read as a real number before it is limited: 12.9 loses its fraction and 1e3 is
    // 1000, which ends at 255. Text without a number gives 0 here, where typed text would keep the
    // old value.
    for (const Case c : {Case{"12.9", 12}, {"-3", 0}, {"9999", 255}, {"abc", 0}, {"1e3", 255}, {"nan", 0}}) {
        PInt p = make(255, 64);
        p.setFromText(0, c.text);
        EXPECT_EQ(p.value(), c.expected) << c.text;
        EXPECT_EQ(p.savedValue(), p.value());
        EXPECT_EQ(p.changeReason(), ChangeReason::FromFile) << "also when unchanged";
    }
    PInt p = make(255, 64);
    p.setValue(70);
    p.takeClientChanges(0);
    // Empty text keeps the value but makes the current 70 the saved one. Slot 0 was emptied just
    // before, so a flag raised by this call would show.
    p.setFromText(0, "");
    EXPECT_EQ(p.savedValue(), 70);
    EXPECT_FALSE(p.takeClientChanges(0));
    EXPECT_EQ(p.changeReason(), ChangeReason::Setter);
}

TEST_F(IntFixture, ShownTexts)
{
    struct Case {
        const char* format;
        int64_t value;
        int64_t offset;
        const char* display;
        const char* number;
    };
    const Case cases[] = {
        {"Error correction size / Delay|%d packets", 64, 0, "Error correction size / Delay|64 packets", "64"},
        {"Error correction|%d packets", 64, 0, "Error correction|64 packets", "64"},
        {"Number of active outputs|%d", 1, 0, "Number of active outputs|1", "1"},
        {"Limit rate below|%d kbit/s", 100, 0, "Limit rate below|100 kbit/s", "100"},
        {"Limit rate below|%d kbit/s", 100, 340, "Limit rate below|440 kbit/s", "440"},
        {"No conversion", 64, 0, "No conversion", ""},
    };
    for (const Case& c : cases) {
        PInt p(context(), 1, 0, 512, 4096, c.value, names("K", {c.format}));
        p.setDisplayOffset(c.offset);
        EXPECT_EQ(orNull(p.displayText(1, 0)), c.display) << c.format;
        EXPECT_EQ(orNull(p.numberText(1, 0)), c.number) << c.format;
        EXPECT_EQ(p.numberText(1, 1), nullptr) << c.format;
    }
}

TEST_F(IntFixture, TextsAndNumbers)
{
    // The constructor does not limit its start value either: -5 lies below the minimum of 0 and is
    // stored unchanged.
    PInt p = make(255, -5);
    EXPECT_EQ(stored(p), "-5");
    p.setValue(64);
    EXPECT_EQ(p.displayText(1, 2), nullptr);
    // The numeric value is the value over the scale given to the constructor: 64 / 4096 =
    // 0.015625, and 100 / 4096 leads back to 100.
    EXPECT_FLOAT_EQ(p.numericValue(0), 0.015625f);
    p.setNumericValue(0, 100.0f / 4096.0f);
    EXPECT_EQ(p.value(), 100);
}

TEST_F(IntFixture, Restore)
{
    PInt p = make(255, 64);
    p.setValue(10);
    p.takeClientChanges(30);
    p.restore(RestoreMode::Default);
    EXPECT_EQ(p.value(), 64);
    EXPECT_TRUE(p.takeClientChanges(30));
    EXPECT_EQ(p.changeReason(), 1);
    p.setFromText(0, "20");
    p.setValue(30);
    p.restore(RestoreMode::Saved);
    EXPECT_EQ(p.value(), 20);
    // Clears the flag raised by the restore to 20, so the next look tells whether the mode 4
    // restore marked anything. The reason changes to 4 even though the value does not.
    p.takeClientChanges(30);
    p.restore(RestoreMode::ReferenceIfSet);
    EXPECT_EQ(p.value(), 20) << "mode 4 with the reference at the default changes nothing";
    EXPECT_FALSE(p.takeClientChanges(30));
    EXPECT_EQ(p.changeReason(), 4);
    p.restore(RestoreMode::ResetSaved);
    EXPECT_EQ(p.value(), 64);
    EXPECT_EQ(p.savedValue(), 64);
    p.setRestorable(false);
    p.setValue(1);
    p.restore(RestoreMode::Default);
    EXPECT_EQ(p.value(), 1);
}

// Ports: typed digits are read after skipping other characters, and limited
// to 0..65535 (outputs 1..65535); settings-file texts are limited as well.
TEST(PortParam, TypedAndFileTexts)
{
    ParamFixture f;
    PDec port(f.context(), 4417, 5, 1, 65535, 8854, ParamFixture::names("Port", {"Port|%d"}));
    EXPECT_EQ(port.typeCode(), ParamTypeCode::Dec);
    EXPECT_FLOAT_EQ(port.numericValue(0), 8854.0f / 99999.0f);
    struct Case {
        const char* text;
        int64_t expected;
    };
    // The minus sign is skipped like other characters, so -5 gives 5 instead of being refused, and
    // 123456 is limited where PInt would keep its old value.
    for (const Case c : {Case{"8080", 8080}, {"port 9000x", 9000}, {"-5", 5}, {"123456", 65535}, {"0", 1}, {"x", 1}}) {
        port.setFromTypedText(c.text);
        EXPECT_EQ(port.value(), c.expected) << c.text;
    }
    port.setFromText(0, "99999");
    EXPECT_EQ(port.value(), 65535);
    EXPECT_EQ(orNull(port.numberText(0, 7)), "65535");
}

} // namespace
