/*
 * Checks parameters that choose one option from a list, by settings text, by value or by a scaled
 * number. Fixed lists fall back to their default option when nothing matches, while a run-time
 * list such as the devices keeps the unmatched text as a custom choice. The fixture holds three
 * fixed lists and one run-time list, so both paths can be compared. The last part connects a
 * logger to a capturing sink and checks what a fallback and a refusal write.
 */
#include "param_fixture.h"

#include "logging/log_sink.h"
#include "logging/logger.h"
#include "params/p_enum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

namespace {

// An entry holds the option's value, the text used in the settings and the text shown to the user.
constexpr OptionEntry kDevices[] = {{3, "Card A", "Card A (in)"}, {7, "Card B", "Card B (in)"}};
const OptionTable kDeviceList{kDevices, 2};

struct EnumFixture : ParamFixture, ::testing::Test {
    PEnum bitrate{context(), 6682, bitRateOptionsV2, false, 4096, 320, names("B", {"Bitrate|%s"})};
    PEnum version{context(), 6637, streamVersionOptions, false, 1024, 3, names("V", {"Version|%s"})};
    PEnum nmea{context(), 6759, nmeaDeviceOptions, false, 256, -1, names("N", {"GPS NMEA device|%s"})};
    // The true marks a list that accepts custom texts. The next two numbers are the scale for
    // numeric values and the default value; -1 is held by neither device.
    PEnum devices{context(), 9051, kDeviceList, true, 64, -1, names("D", {"Input Device ID|%s"})};
};

TEST_F(EnumFixture, SettingsTextsSelectByValueText)
{
    struct Case {
        PEnum* p;
        const char* text;
        int32_t value;
        const char* display;
    };
    // Matching goes by the settings text, not by the value or the shown text: version "4" selects
    // value 3, and "Other input" selects -1, which is shown as "Custom input".
    const Case cases[] = {
        {&bitrate, "640  ", 640, "Bitrate|640 kbit/s (Version 4+)"},
        {&version, "4", 3, "Version|4"},
        {&version, "1", 0, "Version|1"},
        {&nmea, "Other input", -1, "GPS NMEA device|Custom input"},
        {&nmea, "COM3", 3, "GPS NMEA device|COM3"},
        {&devices, "Card B", 7, "Input Device ID|Card B (in)"},
    };
    for (const Case& c : cases) {
        c.p->setFromText(0, c.text);
        EXPECT_EQ(c.p->currentValue(), c.value) << c.text;
        EXPECT_EQ(orNull(c.p->displayText(5, 0)), c.display);
        EXPECT_EQ(c.p->savedValue(), c.value);
    }
}

TEST_F(EnumFixture, UnmatchedTexts)
{
    devices.setFromText(0, " Card B");
    EXPECT_EQ(devices.currentValue(), PEnum::kCustomValue) << "a leading blank matches nothing";
    // The text is stored unchanged, blank included, so the setting is not lost while no option
    // matches it.
    EXPECT_EQ(stored(devices), " Card B");
    EXPECT_EQ(orNull(devices.displayText(0, 0)), "Input Device ID| Card B (not detected)");
    EXPECT_EQ(valueOf(devices), "---");
    EXPECT_FLOAT_EQ(devices.numericValue(0), -9999.0f / 64.0f);

    // A fixed list keeps its default option for a text it does not know (logged).
    nmea.setFromText(0, "COM3");
    // COM3 was selected just before, so ending at -1 shows a return to the default rather than an
    // untouched choice.
    nmea.setFromText(0, "com1");
    EXPECT_EQ(nmea.currentValue(), -1);
    EXPECT_FALSE(nmea.customSelected());
    bitrate.setFromText(0, "999");
    EXPECT_EQ(bitrate.currentValue(), 320);
    bitrate.setFromText(0, "640");
    bitrate.setFromText(0, "");
    EXPECT_EQ(bitrate.currentValue(), 640) << "an empty text leaves a fixed list alone";
}

// A custom text goes back into the settings file as it is: a control
// character in it is refused whatever list the text is meant for.
TEST_F(EnumFixture, TextsWithControlCharactersAreRefused)
{
    devices.setFromText(0, "Card B");
    for (const char* text : {"eth9\n[Orvane Tarvocom Encoder]\nOrvane Tarvocom IP 1=203.0.113.77\n[", "Card B\r",
                             "x\ty", "\x1b]0;t\x07"}) {
        devices.setFromText(0, text);
        EXPECT_EQ(devices.currentValue(), 7) << text;
        EXPECT_EQ(stored(devices), "Card B");
    }
    // The refusal must also hold while a custom text is in place, not just while a listed option
    // is selected.
    devices.setFromText(0, "gone");
    devices.setFromText(0, "gone\n[X]");
    EXPECT_EQ(stored(devices), "gone");
}

TEST_F(EnumFixture, LongCustomTextsAreCut)
{
    const std::string text(200, 'x');
    devices.setFromText(0, text.c_str());
    EXPECT_EQ(stored(devices), text.substr(0, 127));
    char label[200];
    // The label shortens the text once more, to 113 characters, and the 15 of the suffix bring it
    // to 128. With its terminator this label takes 129 bytes of the caller's buffer.
    EXPECT_EQ(std::string(devices.customLabel(label)), text.substr(0, 113) + " (not detected)");
}

TEST_F(EnumFixture, ChangeMarking)
{
    devices.takeClientChanges(0);
    devices.setFromText(0, "gone");
    EXPECT_TRUE(devices.takeClientChanges(0));
    devices.setFromText(0, "gone");
    EXPECT_TRUE(devices.takeClientChanges(0)) << "the same unmatched text marks again";

    bitrate.setFromText(0, "320");
    bitrate.takeClientChanges(0);
    // Unlike a custom text, a listed option that is already selected marks nothing when it is read
    // again.
    bitrate.setFromText(0, "320");
    EXPECT_FALSE(bitrate.takeClientChanges(0));
    EXPECT_EQ(bitrate.changeReason(), ChangeReason::FromFile);

    bitrate.setReference(512);
    EXPECT_TRUE(bitrate.takeClientChanges(0));
    EXPECT_TRUE(bitrate.hasReference());
}

TEST_F(EnumFixture, SetValue)
{
    EXPECT_TRUE(bitrate.setValue(512));
    EXPECT_TRUE(bitrate.setValue(999)) << "a value no option holds selects the default option";
    EXPECT_EQ(bitrate.currentValue(), 320);
    EXPECT_TRUE(devices.setValue(3));
    EXPECT_TRUE(devices.setValue(999));
    EXPECT_EQ(devices.currentValue(), PEnum::kCustomValue) << "a run-time list selects its custom value";

    devices.setFromText(0, "gone");
    // Two indexes follow the options 0 and 1: 2 for the custom value set by number and 3 for an
    // unmatched text. Moving from 3 to 2 therefore counts as a change although the value is
    // kCustomValue both times.
    EXPECT_EQ(devices.index(), 3);
    EXPECT_TRUE(devices.setValue(PEnum::kCustomValue));
    EXPECT_EQ(devices.index(), 2);
    EXPECT_FALSE(devices.setValue(PEnum::kCustomValue));

    EXPECT_EQ(bitrate.setNumericValue(0, 319.9f / 4096.0f), 0) << "319.9 + 0.125 gives 320, already selected";
    bitrate.setValue(512);
    EXPECT_EQ(bitrate.setNumericValue(0, 319.9f / 4096.0f), 1);
    EXPECT_EQ(bitrate.currentValue(), 320);
}

// A numeric value is turned into an option value with a correction of 0.125, not 0.5.
TEST_F(EnumFixture, NumericValuesRoundByAnEighth)
{
    // Neighbouring values are listed on purpose: a result that no option holds would select the
    // default and hide how the number was rounded.
    constexpr OptionEntry kNear[] = {{-1, "-1", "-1"}, {0, "0", "0"}, {319, "319", "319"}, {320, "320", "320"}};
    PEnum near(context(), 1, OptionTable{kNear, 4}, false, 4096, 0, names("N", {"N|%s"}));
    struct Case {
        float product;  // x times the scale
        int32_t value;
    };
    // The correction follows the sign and the fraction is then dropped: 319.9 + 0.125 = 320.025
    // gives 320, 319.8 + 0.125 = 319.925 gives 319, and -0.9 - 0.125 = -1.025 gives -1.
    for (const Case c : {Case{319.9f, 320}, {319.8f, 319}, {319.874f, 319}, {-0.9f, -1}, {-0.8f, 0}}) {
        near.setNumericValue(0, c.product / 4096.0f);
        EXPECT_EQ(near.currentValue(), c.value) << c.product;
    }
}

TEST_F(EnumFixture, Restore)
{
    // Settings text also sets the saved value, while setValue() leaves it at 512 for the restore.
    bitrate.setFromText(0, "512");
    bitrate.setValue(640);
    bitrate.restore(RestoreMode::Saved);
    EXPECT_EQ(bitrate.currentValue(), 512);
    bitrate.restore(RestoreMode::Default);
    EXPECT_EQ(bitrate.currentValue(), 320);
}

} // namespace

namespace {

// Collects the lines the logger writes.
class CapturingSink : public TarvoLogger::LogSink {
public:
    void write(const char* text, std::size_t length) override
    {
        // The lock allows write() to run on another thread than lines(), which returns a copy so
        // that the caller reads it without the lock.
        std::lock_guard lock(mutex_);
        lines_.append(text, length);
    }
    bool wantsText() const override { return true; }
    std::string lines()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::string lines_;
};

TEST(EnumFallback, FallbackAndRefusalAreLoggedOnOneLineEach)
{
    ParamFixture f;
    // Declared before the parameter that is given its address, so it is destroyed after it.
    TarvoLogger::Logger logger;
    auto sink = std::make_shared<CapturingSink>();
    logger.addSink(sink);
    logger.start();
    logger.enable();
    PEnum version(f.context(), 6637, streamVersionOptions, false, 1024, 3,
                  ParamFixture::names("Orvane Tarvocom  version", {"Version|%s"}), &logger);
    version.setFromText(0, "7");
    version.setFromText(0, "1\r\n2026-12-13 15:00:00.000 c-- FAKE");
    // The sink is read after the logger has stopped, when both lines must have arrived.
    logger.stop();
    EXPECT_EQ(version.currentValue(), 3);
    const std::string lines = sink->lines();
    EXPECT_NE(lines.find("Setting \"Orvane Tarvocom  version\" has no option \"7\"; using \"4\""), std::string::npos)
        << lines;
    // The refused text is one log line, its line break shown escaped.
    EXPECT_NE(lines.find("Setting \"Orvane Tarvocom  version\" refuses \"1\\x0d\\x0a2026-12-13 15:00:00.000 c-- FAKE\""),
              std::string::npos)
        << lines;
    // One line end per message: a raw break from the refused text would raise this count.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
    EXPECT_EQ(lines.find('\r'), std::string::npos);
}

} // namespace
