/*
 * Checks how an on/off parameter and a text parameter take values from code and from settings
 * text, and how they give them back for storage and display. takeClientChanges() reads and clears
 * a client's change mark, so the tests call it first to drop earlier marks. A value set by code
 * and the saved value are kept apart; settings text updates both.
 */
#include "param_fixture.h"

#include "params/p_bool.h"
#include "params/p_string.h"

#include <gtest/gtest.h>

namespace {

struct BoolStringFixture : ParamFixture, ::testing::Test {
    PBool flag{context(), 457, false, 0, names("T", {"Correction enabled|%s"})};
    PString ip{context(), 4317, 16, "", "", names("IP", {"IP|%s"})};
};

TEST_F(BoolStringFixture, BoolTexts)
{
    struct Case {
        const char* text;
        bool on;
    };
    // The number at the start of the text decides: "2" is on, "YES" has none and is off. The cases
    // share one object, so the empty text meets the on state left by "1abc".
    for (const Case c : {Case{"1", true}, {"0", false}, {"-1", true}, {"YES", false}, {"2", true}, {" 1", true},
                         {"0", false}, {"1abc", true}, {"", true}}) {
        flag.setFromText(0, c.text);
        EXPECT_EQ(flag.value(), c.on) << c.text;
        EXPECT_EQ(flag.savedValue(), c.on);
    }
    EXPECT_EQ(stored(flag), "1");
    EXPECT_EQ(valueOf(flag), "YES");
    EXPECT_EQ(orNull(flag.displayText(0, 0)), "Correction enabled|YES");
    flag.setNumericValue(0, 0.49f);
    EXPECT_FALSE(flag.value());
    flag.setNumericValue(0, 0.5f);
    EXPECT_TRUE(flag.value());
    EXPECT_FLOAT_EQ(flag.numericValue(0), 1.0f);
    // The value was last set to on, so isOn() depends on the enabled state as well.
    flag.setEnabled(false);
    EXPECT_FALSE(flag.isOn());
}

TEST_F(BoolStringFixture, StringsAreCutAndCompareOverTheirLength)
{
    ip.takeClientChanges(0);
    EXPECT_TRUE(ip.setValue("0123456789abcdefXYZW"));
    EXPECT_EQ(valueOf(ip), "0123456789abcdef");
    ip.takeClientChanges(0);
    // The two texts differ after the 16th character, beyond what is kept.
    EXPECT_FALSE(ip.setValue("0123456789abcdefOTHER")) << "equal over the maximum length";
    EXPECT_FALSE(ip.takeClientChanges(0));
    EXPECT_TRUE(ip.setValue(""));
    EXPECT_EQ(orNull(ip.displayText(0, 0)), "IP|");
    EXPECT_EQ(ip.displayText(0, 1), nullptr);
    EXPECT_FLOAT_EQ(ip.numericValue(0), -1.0f);
}

TEST_F(BoolStringFixture, PasswordsShowNoValue)
{
    ip.setValue("secret");
    ip.setPassword(true);
    EXPECT_EQ(orNull(ip.displayText(0, 0)), "IP|");
    EXPECT_EQ(valueOf(ip), "secret");
}

TEST_F(BoolStringFixture, ControlCharactersAreRefused)
{
    ip.setValue("10.0.0.1");
    EXPECT_FALSE(ip.setValue("1.2.3.4\n[Web interface]"));
    // setFromText() returns no result, so the comparison after the loop shows that it refused
    // these texts too.
    for (const char* text : {"a\rb", "a\tb", "\x1b[31m", "a\x7f", "a\x01"}) {
        EXPECT_FALSE(ip.setValue(text)) << text;
        ip.setFromText(0, text);
    }
    EXPECT_EQ(valueOf(ip), "10.0.0.1");
    EXPECT_EQ(stored(ip), "10.0.0.1");
    // These bytes are negative where char is signed, so a check for codes below 32 must not
    // compare them as signed.
    EXPECT_TRUE(ip.setValue("h\xc3\xa9 ~")) << "bytes above 127 are text";
}

TEST_F(BoolStringFixture, FileTextSyncsTheSavedText)
{
    ip.setValue("a");
    ip.takeClientChanges(0);
    ip.setFromText(0, "a");
    EXPECT_TRUE(ip.takeClientChanges(0)) << "the saved text caught up with the value";
    EXPECT_EQ(ip.changeReason(), ChangeReason::FromFile);
    ip.setValue("b");
    ip.restore(RestoreMode::Saved);
    EXPECT_EQ(valueOf(ip), "a");
}

TEST(StringPattern, MustMatchTheWholeText)
{
    ParamFixture f;
    PString digits(f.context(), 1, 16, "1", "[0-9]+", ParamFixture::names("D", {"D|%s"}));
    EXPECT_TRUE(digits.setValue("123"));
    EXPECT_FALSE(digits.setValue("12a"));
    EXPECT_EQ(valueOf(digits), "123");
}

} // namespace
