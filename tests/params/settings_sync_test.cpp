/*
 * Checks how a parameter tree hands its values to a host's engine and web settings, and how one
 * setting decides which others are shown or enabled. The tests set parameters by numeric id, run
 * one or more of the tree's passes against a recording host, then read the host's structs or the
 * widgets' flags. The host's structs carry state both ways: the tree writes settings into them,
 * and some tests fill in engine state for the tree to read. A single widget pass can leave earlier
 * rows out of date, so tests that need the settled result use refreshAllWidgetStates.
 */
#include "config/app_context.h"
#include "params/p_bool.h"
#include "params/p_enum.h"
#include "params/p_float.h"
#include "params/p_int.h"
#include "params/p_string.h"
#include "params/param_tree.h"
#include "params/settings_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// RecordingHost holds this struct by value and the fixture holds the host, so both take on the
// 64-byte alignment, and whatever allocates a test object has to honour it.
static_assert(alignof(EncoderSettings) == 64);

struct RecordingHost final : SettingsHost {
    EncoderSettings engine;
    WebInterfaceSettings web;
    std::vector<std::string> keys;
    std::vector<int32_t> devicesAtKeys; // the sound card the settings held when each key came
    int applies = 0;

    EncoderSettings& encoderSettings() override { return engine; }
    WebInterfaceSettings& webInterfaceSettings() override { return web; }
    // Runs in the middle of the tree's sync, so the device noted here shows what had already been
    // copied when the key came. Both vectors grow together: entry i of one belongs to entry i of
    // the other.
    void setStreamKey(const char* key) override
    {
        keys.emplace_back(key);
        devicesAtKeys.push_back(engine.inputDevice);
    }
    void applyRuntimeSettings() override { ++applies; }
};

// The tree keeps to an owner passed by pointer, so the owner is declared first: it is built before
// the tree and destroyed after it. The empty sources give the tree no input devices.
struct SettingsSync : ::testing::Test {
    AppContext owner;
    ParamTree tree{&owner, {}};
    RecordingHost host;

    // Output rows have consecutive ids and count from zero, so n = 2 asks for id 4219.
    bool rowShown(int n) const { return tree.findById(4217 + n)->isShown(); }
};

TEST_F(SettingsSync, CopiesValuesIntoTheEngineAndWebSettings)
{
    tree.find<PEnum>(6637)->setValue(1);
    // An enum is set by the option's own value, not its place in the list: 512 arrives as
    // bitrateV2 512.
    tree.find<PEnum>(6682)->setValue(512);
    tree.find<PFloat>(542)->setValue(2.0f);
    tree.find<PInt>(525)->setValue(9090);
    tree.find<PString>(4121)->setValue("10.0.0.0/8");
    tree.find<PBool>(4217 + 2)->setValue(true);
    tree.find<PString>(4317 + 2)->setValue("192.0.2.1");
    tree.find<PInt>(4417 + 2)->setValue(9000);
    tree.find<PString>(6760)->setValue("/dev/ttyACM0");
    tree.applySettings(host);
    EXPECT_EQ(host.applies, 1);
    EXPECT_EQ(host.engine.streamFormat, 1);
    EXPECT_EQ(host.engine.bitrateV2, 512);
    EXPECT_FLOAT_EQ(host.engine.inputGain, 2.0f);
    // Neither this nor the noise level below was set above; both show what an untouched setting
    // leaves in the engine.
    EXPECT_FLOAT_EQ(host.engine.gpsDelay, 0.05f);
    EXPECT_EQ(host.engine.vbrNoiseLevel, 32);
    EXPECT_EQ(host.web.webPort, 9090);
    EXPECT_STREQ(host.web.webWhitelist, "10.0.0.0/8");
    EXPECT_EQ(host.engine.outputEnabled[2], 1);
    EXPECT_STREQ(host.engine.outputHost[2], "192.0.2.1");
    EXPECT_EQ(host.engine.outputPort[2], 9000);
    EXPECT_EQ(host.engine.outputPort[3], 8854);
    EXPECT_EQ(host.engine.outputInterface[2], -1);
    EXPECT_STREQ(host.engine.gpsDeviceName, "/dev/ttyACM0");
    // The count was never set here. Switching on row 2 raises it to 2 + 1 = 3, the smallest count
    // that includes that row.
    EXPECT_EQ(tree.find<PInt>(6998)->value(), 3);
    EXPECT_TRUE(rowShown(2));
}

TEST_F(SettingsSync, EnabledOutputBeyondTheCountShowsTheRowsUpToIt)
{
    tree.find<PBool>(4217 + 10)->setValue(true);
    // One pass raises the count to 10 + 1 = 11 only after the earlier rows have had their turn
    // with the old count, so row 5 is still hidden.
    tree.refreshWidgetStates(host);
    EXPECT_EQ(tree.find<PInt>(6998)->value(), 11);
    EXPECT_FALSE(rowShown(5)) << "rows before it stay hidden in the first pass";
    EXPECT_TRUE(rowShown(10));
    tree.refreshAllWidgetStates(host);
    for (int n = 0; n < 13; ++n) EXPECT_EQ(rowShown(n), n <= 10) << n;
    EXPECT_TRUE(tree.findById(11815 + 11)->isShown());
    EXPECT_TRUE(tree.findById(4317 + 10)->isEnabled()) << "a switched-on row is editable";
    // Row 9 is shown because of the count, but its own switch is off, so its address stays locked.
    EXPECT_FALSE(tree.findById(4317 + 9)->isEnabled());
    tree.syncSettings(host);
    EXPECT_EQ(host.engine.outputEnabled[10], 1);
}

TEST_F(SettingsSync, OutputCountZeroCountsAsOne)
{
    tree.find<PInt>(6998)->setValue(0);
    tree.refreshAllWidgetStates(host);
    EXPECT_TRUE(rowShown(0));
    EXPECT_FALSE(rowShown(1));
    // Zero is read as one only when deciding what to show; the stored value is not rewritten.
    EXPECT_EQ(tree.find<PInt>(6998)->value(), 0);
    EXPECT_FALSE(tree.findById(6998)->isEnabled());
}

TEST_F(SettingsSync, PlusModeAndVariableBitrate)
{
    tree.find<PBool>(8088)->setValue(true);
    tree.find<PBool>(8094)->setValue(true);
    tree.refreshAllWidgetStates(host);
    EXPECT_TRUE(tree.findById(8089)->isShown());
    EXPECT_FALSE(tree.findById(6682)->isShown());
    EXPECT_FALSE(tree.findById(4016)->isShown());
    EXPECT_TRUE(tree.findById(8094)->isEnabled());
    EXPECT_TRUE(tree.findById(8096)->isEnabled());

    // Both switches keep their value of true, yet this stream format disables them, and the
    // bitrate choice 6682 comes back in place of 8089.
    tree.find<PEnum>(6637)->setValue(2);
    tree.refreshWidgetStates(host);
    EXPECT_FALSE(tree.findById(8088)->isEnabled());
    EXPECT_FALSE(tree.findById(8088)->isShown()) << "its enabled state sets its shown state";
    EXPECT_FALSE(tree.findById(8094)->isEnabled());
    EXPECT_FALSE(tree.findById(8095)->isEnabled());
    EXPECT_TRUE(tree.findById(6682)->isShown());
    EXPECT_FALSE(tree.findById(8089)->isShown());
}

TEST_F(SettingsSync, GpsEntries)
{
    tree.find<PBool>(6679)->setValue(true);
    tree.refreshAllWidgetStates(host);
    EXPECT_TRUE(tree.findById(6760)->isEnabled()) << "port -1: the device name is used";
    EXPECT_TRUE(tree.findById(7776)->isEnabled());
    EXPECT_FALSE(tree.findById(13025)->isEnabled());
    // A port other than -1 takes over from the device name, so 6760 is locked and the engine gets
    // port 3.
    tree.find<PEnum>(6759)->setValue(3);
    tree.find<PBool>(13024)->setValue(true);
    tree.refreshWidgetStates(host);
    EXPECT_FALSE(tree.findById(6760)->isEnabled());
    EXPECT_TRUE(tree.findById(13025)->isEnabled());
    tree.syncSettings(host);
    EXPECT_EQ(host.engine.gpsPort, 3);
    // The guard lasts until the test ends, so tree calls that might take this mutex belong above
    // it.
    std::lock_guard lock(tree.gpsStatusMutex);
    EXPECT_EQ(tree.gpsStatus.nmeaDataSeen, 1);
}

TEST_F(SettingsSync, StreamKeyAndButtons)
{
    tree.refreshWidgetStates(host);
    EXPECT_FALSE(tree.findById(5350)->isEnabled());
    EXPECT_FALSE(tree.findById(5349)->isEnabled());
    EXPECT_FALSE(tree.findById(11285)->isEnabled());
    // Fields of nothing but spaces enable neither key button.
    tree.find<PString>(11284)->setValue(" ");
    tree.find<PString>(11286)->setValue("   ");
    tree.syncSettings(host);
    tree.refreshWidgetStates(host);
    EXPECT_FALSE(tree.findById(11285)->isEnabled());
    EXPECT_FALSE(tree.findById(11287)->isEnabled());
    tree.find<PString>(11286)->setValue("");
    host.engine.keyAvailable = 1;
    // A leading blank does not matter: one character other than a space is enough to enable 11285.
    tree.find<PString>(11284)->setValue(" secret");
    tree.syncSettings(host);
    tree.refreshWidgetStates(host);
    EXPECT_TRUE(tree.findById(5349)->isEnabled());
    EXPECT_TRUE(tree.findById(11285)->isEnabled());
    EXPECT_FALSE(tree.findById(11287)->isEnabled());
    EXPECT_TRUE(tree.find<PString>(11284)->isPassword());

    // 32 characters, so the engine's buffer needs at least 33 places, with the terminator at index
    // 32.
    const std::string key = "00112233445566778899aabbccddeeff";
    tree.find<PString>(5350)->setValue(key.c_str());
    tree.syncSettings(host);
    tree.syncSettings(host);
    ASSERT_EQ(host.keys.size(), 1u) << "handed to the engine once, when it changed";
    EXPECT_EQ(host.keys[0], key);
    EXPECT_EQ(host.engine.streamKey[32], '\0');
    // A layout refresh must not hand the unchanged key over again either.
    tree.refreshLayout(host);
    EXPECT_EQ(host.keys.size(), 1u);
}

// The host applies the settings when it gets a new key: at a start, with a
// key in the settings file, an apply made before the file's sound card was
// copied would switch the stream on with the default device first.
TEST(SettingsSyncKey, ANewKeyIsHandedOverOnceEverySettingIsCopied)
{
    AppContext owner;
    ParamTreeSources sources;
    sources.inputDevices = {{0, "system (JACK Audio Connection Kit)", "system"},
                            {1, "card (JACK Audio Connection Kit)", "card"}};
    ParamTree tree{&owner, sources};
    RecordingHost host;
    // Asserted because a refused choice would leave the device unselected and make the order check
    // below meaningless.
    ASSERT_TRUE(tree.find<PEnum>(9051)->setValue(1));
    tree.find<PString>(5350)->setValue("00112233445566778899aabbccddeeff");
    tree.syncSettings(host);
    // Comparing the whole vector checks two things: exactly one key arrived, and device 1 was
    // already in the engine by then.
    EXPECT_EQ(host.devicesAtKeys, std::vector<int32_t>{1});
}

TEST_F(SettingsSync, RateLimitShowsMarginPlusStreamRate)
{
    // The label adds the margin to the stream rate, 100 + 340 = 440. The sum is for display only:
    // the parameter and the engine's margin both stay at 100.
    host.engine.streamBitrate = 340;
    tree.refreshLayout(host);
    EXPECT_STREQ(tree.findById(4590)->displayText(0, 0), "Limit rate below|440 kbit/s");
    EXPECT_STREQ(tree.find<PInt>(4590)->numberText(0, 0), "440");
    EXPECT_EQ(tree.find<PInt>(4590)->value(), 100);
    EXPECT_EQ(host.engine.rateLimitMargin, 100);
}

TEST_F(SettingsSync, ReadyOwnerIsMarkedByWalkChanges)
{
    owner.paramTree.store(&tree);
    owner.ready.store(true);
    tree.refreshAllWidgetStates(host);
    // The first walk may change states and mark the owner, so the flag is cleared before the
    // second walk, which starts from settled states.
    owner.changed.store(false);
    tree.refreshAllWidgetStates(host);
    EXPECT_FALSE(owner.changed.load()) << "settled states change nothing";
}

} // namespace
