/*
 * Checks number parameters: plain floats, a gain handled in decibels and a tilt time that can be
 * disabled. A value can come from a slider position, settings text, typed text, a scaled number or
 * code, and these paths treat values outside the limits differently. The tests follow the same
 * value back out as storage text, display text, slider position and numeric value. The fixture's
 * limits decide the number of slider steps, from which the step sizes follow.
 */
#include "param_fixture.h"

#include "params/number_text.h"
#include "params/p_float.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace {

// In order: lower limit, upper limit, scale for numeric values, default and number of decimals.
// The decimals set the slider's steps: 5 * 10^1 = 50.
FloatLimits keyframeLimits()
{
    return {0.0f, 5.0f, 3600.0f, 0.5f, 1, 1.0f, 1.0f};
}

// The lower limit is a negative zero, which compares equal to 0 and yet prints with a minus sign.
// The display tests depend on it.
FloatLimits gpsDelayLimits()
{
    return {-0.0f, 0.25f, 10.0f, 0.05f, 3, 1.0f, 1.0f};
}

struct FloatFixture : ParamFixture, ::testing::Test {
    PFloat keyframe{context(), 4169, keyframeLimits(), names("K", {"Keyframe interval|%.1f sec", "Keyframe|%.1f sec"})};
    PFloat gpsDelay{context(), 7776, gpsDelayLimits(), names("G", {"USB reception delay|%.3f s"})};
    PFloatDb gain{context(), 542, 1.0f, names("Gain", {"Input gain|%+.2f dB (%.1f%%)"})};
    PTilt tilt{context(), 458, {-5.0f, 5.0f, 50.0f, 5.0f, 6, 1.0f, 1.0f}, names("RC", {"RC|%s"})};
};

TEST_F(FloatFixture, LinearSlider)
{
    EXPECT_EQ(keyframe.stepCount(), 50.0f);
    int32_t normal = 0, drag = 0, fast = 0;
    keyframe.stepSizes(normal, drag, fast);
    EXPECT_EQ((std::array{normal, drag, fast}), (std::array{1, 1, 1}));
    // 0.123 * 5 = 0.615 is rounded to the one decimal of this parameter, 0.6.
    keyframe.setFromSlider(0.123f);
    EXPECT_FLOAT_EQ(keyframe.value(), 0.6f);
    keyframe.setValue(2.5f);
    EXPECT_FLOAT_EQ(keyframe.sliderPosition(), 0.5f);
    // A value beyond the upper limit still gives a position of 1, the end of the slider.
    keyframe.setValue(7.0f);
    EXPECT_FLOAT_EQ(keyframe.sliderPosition(), 1.0f);

    EXPECT_EQ(gpsDelay.stepCount(), 250.0f);
    gpsDelay.stepSizes(normal, drag, fast);
    EXPECT_EQ((std::array{normal, drag, fast}), (std::array{5, 1, 10}));
}

// The step-size table of the linear slider at the edges of its rows.
TEST_F(FloatFixture, StepSizesFollowTheStepCount)
{
    struct Case {
        float steps;
        std::array<int32_t, 3> sizes;
    };
    // New rows begin at 64, 100, 500, 1000, 5000 and 15000 steps. The last one begins after 50000,
    // so 50000 itself still belongs to the row before it.
    const Case cases[] = {
        {63, {1, 1, 1}},        {64, {2, 1, 5}},        {99, {2, 1, 5}},         {100, {5, 1, 10}},
        {499, {5, 1, 10}},      {500, {5, 5, 10}},      {999, {5, 5, 10}},       {1000, {10, 10, 100}},
        {4999, {10, 10, 100}},  {5000, {10, 50, 100}},  {14999, {10, 50, 100}},  {15000, {50, 100, 500}},
        {50000, {50, 100, 500}}, {50001, {50, 500, 500}},
    };
    for (const Case& c : cases) {
        // With no decimals and a lower limit of 0, the upper limit is itself the step count.
        PFloat p(context(), 1, {0.0f, c.steps, 1.0f, 0.0f, 0, 1.0f, 1.0f}, names("S", {"S|%.0f"}));
        ASSERT_EQ(p.stepCount(), c.steps);
        std::array<int32_t, 3> sizes{};
        p.stepSizes(sizes[0], sizes[1], sizes[2]);
        EXPECT_EQ(sizes, c.sizes) << c.steps;
    }
}

TEST_F(FloatFixture, StorageTexts)
{
    struct Case {
        float value;
        const char* text;
    };
    // Nine decimals are written and trailing zeros dropped, so the nearest float to 0.05 shows its
    // error in the ninth decimal. The sign of a negative zero is kept in storage.
    for (const Case c : {Case{5.0f, "5"}, {0.5f, "0.5"}, {0.05f, "0.050000001"}, {-0.0f, "-0"}, {1.8f, "1.799999952"}}) {
        keyframe.setValue(c.value);
        EXPECT_EQ(stored(keyframe), c.text) << c.value;
    }
}

TEST_F(FloatFixture, FileTextsAreLimitedTypedTextsOutsideAreDropped)
{
    keyframe.setFromText(0, "7");
    EXPECT_FLOAT_EQ(keyframe.value(), 5.0f);
    EXPECT_FLOAT_EQ(keyframe.savedValue(), 5.0f);
    EXPECT_EQ(keyframe.changeReason(), ChangeReason::FromFile);
    keyframe.setFromText(0, "-99999999999");
    EXPECT_FLOAT_EQ(keyframe.value(), 0.0f);
    keyframe.setFromText(0, "1e300");
    EXPECT_FLOAT_EQ(keyframe.value(), 5.0f) << "beyond float's range";
    // An empty text leaves the value alone, whereas the text "abc" at the end, which holds no
    // number, counts as 0.
    keyframe.setFromText(0, "");
    EXPECT_FLOAT_EQ(keyframe.value(), 5.0f);
    keyframe.setFromText(0, "nan");
    EXPECT_FLOAT_EQ(keyframe.value(), 5.0f) << "a NaN file value is refused";
    keyframe.setFromTypedText("7");
    EXPECT_FLOAT_EQ(keyframe.value(), 5.0f);
    // Typed text within the limits is taken. Typed text outside them is ignored instead of being
    // moved to the nearest limit, as file text is.
    keyframe.setFromTypedText("2");
    EXPECT_FLOAT_EQ(keyframe.value(), 2.0f);
    keyframe.setFromTypedText("nan");
    EXPECT_FLOAT_EQ(keyframe.value(), 2.0f);
    keyframe.setFromText(0, "abc");
    EXPECT_FLOAT_EQ(keyframe.value(), 0.0f) << "a file text without a number reads as 0";
}

TEST_F(FloatFixture, DisplayTextsRemoveTheSignOfZero)
{
    EXPECT_EQ(orNull(gpsDelay.displayText(0, 0)), "USB reception delay|0.050 s");
    gpsDelay.setValue(-0.0f);
    EXPECT_FALSE(gpsDelay.setValue(0.0f)) << "-0 equals 0";
    gpsDelay.setFromText(0, "-0");
    // The minus sign becomes a blank instead of being removed, so the text keeps its length.
    EXPECT_EQ(orNull(gpsDelay.displayText(0, 0)), "USB reception delay| 0.000 s");
    PFloat negativeZero(context(), 1, gpsDelayLimits(), names("G", {"Delay|%.3f s"}));
    // This lies below the lower limit and is moved to it, which brings back the negative zero.
    negativeZero.setFromText(0, "-0.0001");
    EXPECT_EQ(orNull(negativeZero.displayText(0, 0)), "Delay| 0.000 s");
    EXPECT_EQ(orNull(keyframe.numberText(0, 1)), "0.5");
    EXPECT_EQ(valueOf(keyframe), "0.5");
    EXPECT_EQ(keyframe.displayText(0, 2), nullptr);
}

TEST_F(FloatFixture, NumericValues)
{
    struct Case {
        PFloat* p;
        float value;
        float numeric;
    };
    // A negative lower limit adds 0.5; the delay's lower limit -0.0 is not negative.
    for (const Case c : {Case{&keyframe, 1.8f, 0.0005f}, {&tilt, 0.0f, 0.5f}, {&tilt, 5.0f, 0.6f},
                         {&gpsDelay, 0.1f, 0.01f}}) {
        // The numeric value is value / scale, plus 0.5 when the lower limit is negative: 1.8 /
        // 3600 = 0.0005, and for the tilt 5 / 50 + 0.5 = 0.6.
        c.p->setValue(c.value);
        EXPECT_FLOAT_EQ(c.p->numericValue(0), c.numeric) << c.p->id() << " " << c.value;
    }
}

TEST(ZeroSigns, BecomeBlanks)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // A sign is blanked when the number after it is zero, and also when no number follows. The
    // 100.0 further along does not save the sign of +0.00, while -0.001 keeps its own because of
    // the last digit.
    for (const Case c : {Case{"Delay|-0.000 s", "Delay| 0.000 s"}, {"Input gain|+0.00 dB (100.0%)",
                                                                      "Input gain| 0.00 dB (100.0%)"},
                         {"a - b", "a   b"}, {"x-", "x "}, {"-0.001 s", "-0.001 s"}, {"+6.02 dB", "+6.02 dB"}}) {
        std::string text = c.text;
        removeZeroSigns(text.data());
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

TEST_F(FloatFixture, Gain)
{
    EXPECT_EQ(gain.typeCode(), ParamTypeCode::FloatDb);
    // The upper limit is 32 dB as a factor, 10^(32 / 20), and 32 dB in steps of 0.01 dB make the
    // 3200 steps below.
    EXPECT_FLOAT_EQ(gain.maxValue(), 39.81071853637695f);
    EXPECT_EQ(gain.stepCount(), 3200.0f);
    int32_t normal = 0, drag = 0, fast = 0;
    gain.stepSizes(normal, drag, fast);
    EXPECT_EQ((std::array{normal, drag, fast}), (std::array{10, 10, 100}));
    struct Case {
        float x;
        float gain;
    };
    // The slider is linear in decibels, not in the factor: the middle is 16 dB, a factor of about
    // 6.31, which is 2^2.6575.
    for (const Case c : {Case{0.0f, 1.0f}, {1.0f, 39.81071853637695f}, {0.5f, std::pow(2.0f, 2.6575424f)}}) {
        gain.setFromSlider(c.x);
        EXPECT_NEAR(gain.value(), c.gain, 1e-4f) << c.x;
    }
    // Typed text is read as decibels: 6 dB is 10^(6 / 20), about 1.995. 40 dB exceeds the limit of
    // 32 and changes nothing.
    gain.setFromTypedText("6");
    EXPECT_NEAR(gain.value(), 1.995f, 1e-3f);
    gain.setFromTypedText("40");
    EXPECT_NEAR(gain.value(), 1.995f, 1e-3f) << "beyond the upper limit";

    gain.setValue(1.0f);
    EXPECT_EQ(orNull(gain.displayText(0, 0)), "Input gain| 0.00 dB (100.0%)");
    EXPECT_EQ(orNull(gain.numberText(0, 0)), "+0.00") << "only the display text removes the sign of zero";
    gain.setValue(2.0f);
    EXPECT_EQ(orNull(gain.displayText(0, 0)), "Input gain|+6.02 dB (200.0%)");
    EXPECT_EQ(valueOf(gain), "200.00");
    // A factor of 0 has no decibel value, so fixed texts stand in for it, and they differ: -100.00
    // for display and -99.00 as the number.
    gain.setValue(0.0f);
    EXPECT_EQ(orNull(gain.displayText(0, 0)), "Input gain|-100.00 dB (0.0%)");
    EXPECT_EQ(orNull(gain.numberText(0, 0)), "-99.00");
    EXPECT_EQ(gain.sliderPosition(), 0.0f);
}

TEST_F(FloatFixture, Tilt)
{
    // The slider runs from -0.005 to 0.005 seconds in steps of one microsecond, which makes 10000,
    // although the limits are -5 and 5.
    EXPECT_EQ(tilt.stepCount(), 10000.0f);
    struct Case {
        float x;
        float value;
        const char* display;
    };
    // The middle of the slider stands for the disabled state, stored as 5.0, and not for a tilt of
    // zero. The micro sign is the single byte B5, not its two-byte UTF-8 form.
    for (const Case c : {Case{0.5f, 5.0f, "RC|DISABLED"},
                         {0.0f, -0.005f, "RC|-5,000 \xB5s"},
                         {1.0f, 0.005f, "RC|+5,000 \xB5s"}}) {
        tilt.setFromSlider(c.x);
        EXPECT_FLOAT_EQ(tilt.value(), c.value) << c.x;
        EXPECT_EQ(orNull(tilt.displayText(0, 0)), c.display);
    }
    struct Shown {
        float value;
        const char* display;
    };
    // Values up to at least 4.5 are shown as a time and 4.6 already as disabled. The plus sign of
    // zero stays here, unlike in the other display texts.
    for (const Shown s : {Shown{4.5f, "RC|+4,500,000 \xB5s"}, {0.0001f, "RC|+100 \xB5s"}, {4.6f, "RC|DISABLED"},
                          {0.0f, "RC|+0 \xB5s"}}) {
        tilt.setValue(s.value);
        EXPECT_EQ(orNull(tilt.displayText(0, 0)), s.display) << s.value;
    }
    EXPECT_FLOAT_EQ(PTilt::tiltPosition(5.0f), 0.5f);
    EXPECT_NEAR(PTilt::tiltPosition(-0.005f), 0.0f, 0.01f);
    EXPECT_FLOAT_EQ(PTilt::tiltPosition(0.0f), 1.7125f);
    EXPECT_EQ(orNull(tilt.numberText(0, 0)), "");
    // Typed text has no effect on this parameter; the 0 left by the last case above remains.
    tilt.setFromTypedText("6");
    EXPECT_FLOAT_EQ(tilt.value(), 0.0f);
}

TEST_F(FloatFixture, SetValueComparesOrdered)
{
    keyframe.takeClientChanges(0);
    EXPECT_FALSE(keyframe.setValue(0.5f));
    EXPECT_FALSE(keyframe.takeClientChanges(0));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(keyframe.setValue(nan));
    keyframe.takeClientChanges(0);
    EXPECT_TRUE(keyframe.setValue(nan)) << "a NaN never equals";
    EXPECT_TRUE(keyframe.takeClientChanges(0));
}

TEST_F(FloatFixture, Restore)
{
    // Settings text sets both the current and the saved value, so after setValue(3) the saved 2 is
    // there to return to.
    keyframe.setFromText(0, "2");
    keyframe.setValue(3.0f);
    keyframe.restore(RestoreMode::Saved);
    EXPECT_FLOAT_EQ(keyframe.value(), 2.0f);
    keyframe.restore(RestoreMode::Default);
    EXPECT_FLOAT_EQ(keyframe.value(), 0.5f);
}

} // namespace
