/*
 * Checks how a set of encoder settings becomes values in the instance config and requests to the
 * engine. The engine is replaced by a recorder that turns each request into a line of text, so a
 * test compares both what was asked and in which order. A test changes the settings, applies them
 * and looks at the recorded calls, the config or the values written back into the settings. The
 * record of what was applied lives on between applies of one test, so a second apply shows only
 * what a change causes.
 */
#include "app/engine_control.h"
#include "app/settings_apply.h"
#include "config/instance_config.h"

#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Records what an apply asks of the engine, in order.
struct RecordingEngine : EngineControl {
    std::vector<std::string> calls;
    // Counts up and is never set back, so an erase in an expected list points at exactly one
    // earlier add.
    int32_t nextId = 0;

    // Only the device number is recorded; a different name with the same number looks the same in
    // the list.
    void changeSoundcard(int32_t device, const std::string&) override
    {
        calls.push_back("soundcard " + std::to_string(device));
    }
    void requestEnabled(bool on) override { calls.push_back(on ? "on" : "off"); }
    int32_t queueDestinationAdd(const std::string& host, const std::string& port,
                                const std::string& interfaceName) override
    {
        // The id is written before it is counted up, so the text holds the same number that the
        // caller gets back.
        calls.push_back("add " + std::to_string(nextId) + " " + host + ":" + port + " [" + interfaceName + "]");
        return nextId++;
    }
    void queueDestinationErase(int32_t id) override { calls.push_back("erase " + std::to_string(id)); }
};

// GoogleTest builds a new fixture for each test, so ids start at 0 and the first apply meets a
// fresh AppliedSettings.
struct SettingsApplyTest : ::testing::Test {
    TarvocomInstanceConfig config;
    RecordingEngine engine;
    EncoderSettings s;
    AppliedSettings a;

    std::vector<std::string> apply()
    {
        // Without this the returned list would also hold the calls of earlier applies, and an
        // empty list could not show that nothing was asked.
        engine.calls.clear();
        applyRuntimeSettings(s, a, {config, engine, nullptr, nullptr, nullptr});
        return engine.calls;
    }
    // Changes the settings only; the engine hears of it at the next apply. The host must fit its
    // array, as strcpy checks no length.
    void enableOutput(int i, const char* host, int32_t port)
    {
        s.outputEnabled[i] = 1;
        std::strcpy(s.outputHost[i], host);
        s.outputPort[i] = port;
    }
};

using Calls = std::vector<std::string>;

TEST_F(SettingsApplyTest, FirstApplyWithDefaultsWritesTheStreamAndSwitchesItOn)
{
    s.inputDevice = 3;
    EXPECT_EQ(apply(), (Calls{"soundcard 3", "on"}));
    EXPECT_EQ(config.stream.streamFormat, 3);
    EXPECT_EQ(config.stream.bitrate.load().value, 320);
    EXPECT_EQ(config.stream.redundancyDelay, 64);
    EXPECT_EQ(config.stream.redundancyOverhead, 4);
    // The redundancy adds 4 parts to every 64: 320 * 68 / 64 = 340. The rate limit below is that
    // plus a margin of 100, times 1000: 440000.
    EXPECT_EQ(s.streamBitrate, 340);
    EXPECT_EQ(config.stream.rateLimit.load().value, 440000);
    EXPECT_EQ(config.stream.resetInterval, 0.5f);
    EXPECT_FLOAT_EQ(config.stream.gpsDelay, 0.05f);
    EXPECT_TRUE(config.stream.gpsResetRequest);
    EXPECT_FALSE(config.stream.protectStream);
    EXPECT_EQ(s.keyAvailable, 0);

    // Nothing changed: nothing is asked of the engine again.
    EXPECT_EQ(apply(), Calls{});
}

TEST_F(SettingsApplyTest, OutputChangesQueueEraseThenAddWithNewIds)
{
    enableOutput(0, "10.0.0.1", 8854);
    enableOutput(7, "::1", 9000);
    // Ids follow the order of the adds, not the slot: slot 7 gets id 1. Destinations are queued
    // before the sound card and the switch-on.
    EXPECT_EQ(apply(), (Calls{"add 0 10.0.0.1:8854 []", "add 1 ::1:9000 []", "soundcard -1", "on"}));

    s.outputPort[0] = 8855;
    EXPECT_EQ(apply(), (Calls{"erase 0", "add 2 10.0.0.1:8855 []"}));

    s.outputEnabled[7] = 0;
    EXPECT_EQ(apply(), (Calls{"erase 1"}));
    // -2 marks a slot without a destination; it cannot be mistaken for an id, which here starts at
    // 0.
    EXPECT_EQ(a.outputs[7].destinationId, -2);

    // A change of a disabled output's address queues nothing.
    std::strcpy(s.outputHost[7], "::2");
    EXPECT_EQ(apply(), Calls{});
}

// A destination switched on before its address is typed says what is
// missing instead of looking up an empty name; the address typed next adds it.
TEST_F(SettingsApplyTest, DestinationWithoutAnAddressWaitsForIt)
{
    std::vector<std::string> posted;
    // Both ways of posting end in the same list, so the count holds whichever one the apply uses.
    struct : GuiMessageTarget {
        std::vector<std::string>* texts = nullptr;
        void addMessage(const char* text, GuiMessageKey) override { texts->emplace_back(text); }
        void replaceKeyed(GuiMessageKey, const char* text, GuiMessageKey) override { texts->emplace_back(text); }
    } target;
    target.texts = &posted;
    config.guiMessages.switchToForwarding(&target);

    enableOutput(1, "", 8854);
    EXPECT_EQ(apply(), (Calls{"soundcard -1", "on"}));
    ASSERT_EQ(posted.size(), 1u);
    // Slot 1 is named as Destination 2, as the message counts from one.
    EXPECT_NE(posted[0].find("Destination 2 is switched on but has no IP address"), std::string::npos) << posted[0];
    EXPECT_EQ(apply(), Calls{}) << "said once";
    EXPECT_EQ(posted.size(), 1u);

    std::strcpy(s.outputHost[1], "10.0.0.2");
    EXPECT_EQ(apply(), (Calls{"add 0 10.0.0.2:8854 []"}));
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(SettingsApplyTest, StreamOffErasesEveryDestinationAndTheNextApplyWritesEverythingAgain)
{
    enableOutput(0, "10.0.0.1", 8854);
    apply();
    s.bitrateV2 = -9999; // a bit-rate text that matched no option
    EXPECT_EQ(apply(), (Calls{"erase 0", "off"}));
    EXPECT_EQ(a.streamFormat, -1);
    // -2 differs from the -1 of the default input device, so the next apply sees a change and asks
    // for "soundcard -1" again.
    EXPECT_EQ(a.inputDevice, -2);

    s.bitrateV2 = 256;
    EXPECT_EQ(apply(), (Calls{"add 1 10.0.0.1:8854 []", "soundcard -1", "on"}));
    EXPECT_EQ(config.stream.bitrate.load().value, 256);
}

TEST_F(SettingsApplyTest, BitRateFollowsTheFormatAndPlusMode)
{
    struct Case {
        int32_t format;
        uint8_t plus;
        uint8_t vbr;
        int32_t bitrate;
        bool plusOn;
        bool vbrOn;
    };
    // Variable bit rate counts only while Plus mode is in effect: the first and third rows ask for
    // it and do not get it.
    const Case cases[] = {
        {3, 0, 1, 320, false, false}, // bitrateV2
        {3, 1, 1, 256, true, true},   // bitratePlus
        {2, 1, 1, 320, false, false}, // Plus only with format 3
        {0, 1, 0, 192, false, false}, // bitrate of format 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format * 10 + c.plus);
        s.streamFormat = c.format;
        s.plusMode = c.plus;
        s.variableBitrate = c.vbr;
        // Differs from the 320 and 256 of the other two bit-rate settings, so the result tells
        // which one was read.
        s.bitrate = 192;
        apply();
        EXPECT_EQ(config.stream.bitrate.load().value, c.bitrate);
        EXPECT_EQ(config.stream.plusMode, c.plusOn);
        EXPECT_EQ(config.stream.variableBitrate, c.vbrOn);
    }
}

TEST_F(SettingsApplyTest, RedundancyOffWhenEitherIsZeroAndRateLimitFollows)
{
    struct Case {
        int32_t delay, overhead, margin, rateLimitOn;
        int32_t k, m, streamBitrate, rateLimit;
    };
    // The limit is (stream bit rate + margin) * 1000: without redundancy 320 + 100 gives 420000,
    // and 427 + 100 gives 527000. Switched off, the limit is 0 while the stream bit rate still
    // includes the redundancy.
    const Case cases[] = {
        {64, 4, 100, 1, 64, 4, 340, 440000},
        {0, 4, 100, 1, 0, 0, 320, 420000},
        {8, 0, 0, 1, 0, 0, 320, 320000},
        {3, 1, 100, 1, 3, 1, 427, 527000}, // 320000 * 4 / 3 rounded up
        {64, 4, 100, 0, 64, 4, 340, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay * 1000 + c.overhead);
        s.redundancyDelay = c.delay;
        s.redundancyOverhead = c.overhead;
        s.rateLimitMargin = c.margin;
        s.rateLimitOn = c.rateLimitOn;
        apply();
        EXPECT_EQ(config.stream.redundancyDelay, c.k);
        EXPECT_EQ(config.stream.redundancyOverhead, c.m);
        EXPECT_EQ(s.streamBitrate, c.streamBitrate);
        EXPECT_EQ(config.stream.rateLimit.load().value, c.rateLimit);
    }
}

TEST_F(SettingsApplyTest, ProtectionNeedsAKey)
{
    s.protectStream = 1;
    apply();
    EXPECT_FALSE(config.stream.protectStream);
    // The protection setting stays as it was; the arrival of the key alone must make the next
    // apply switch protection on.
    config.stream.pendingKeyText.set("000102030405060708090a0b0c0d0e0f");
    apply();
    EXPECT_EQ(s.keyAvailable, 1);
    EXPECT_TRUE(config.stream.protectStream);

}

// Each GPS setting that changes where or whether the time comes from restarts
// the stamping; the delay alone does not.
TEST_F(SettingsApplyTest, GpsChangesRestartTheStamping)
{
    struct Case {
        const char* what;
        std::function<void(EncoderSettings&)> change;
        bool restart;
    };
    // The order of the rows matters, as each one changes the settings the row before left: "the
    // same again" is no change only because GPS is already on.
    const Case cases[] = {
        {"switched on", [](EncoderSettings& e) { e.gpsEnabled = 1; }, true},
        {"the same again", [](EncoderSettings& e) { e.gpsEnabled = 1; }, false},
        {"another port", [](EncoderSettings& e) { e.gpsPort = 3; }, true},
        {"back to the device name", [](EncoderSettings& e) { e.gpsPort = -1; }, true},
        {"another device name", [](EncoderSettings& e) { std::strcpy(e.gpsDeviceName, "/dev/ttyUSB0"); }, true},
        {"the delay", [](EncoderSettings& e) { e.gpsDelay = 0.1f; }, false},
        {"switched off", [](EncoderSettings& e) { e.gpsEnabled = 0; }, true},
    };
    // The first apply asks for a restart by itself, so it is done before the rows are judged.
    apply();
    for (const Case& c : cases) {
        // Cleared so that a request found afterwards can only come from this row's apply.
        config.stream.gpsResetRequest = false;
        c.change(s);
        apply();
        EXPECT_EQ(config.stream.gpsResetRequest.load(), c.restart) << c.what;
    }
    EXPECT_EQ(config.stream.gpsPort.load(), -1);
    EXPECT_EQ(config.stream.gpsDeviceName.get(), "/dev/ttyUSB0");
    // The new delay reaches the config although it restarted nothing.
    EXPECT_EQ(config.stream.gpsDelay.load(), 0.1f);
}

// NaN is unequal even to itself, so a comparison with the value applied last finds a change every
// time.
TEST_F(SettingsApplyTest, NotANumberTiltIsWrittenOnEveryApply)
{
    apply();
    s.tiltRc = std::numeric_limits<float>::quiet_NaN();
    apply();
    EXPECT_TRUE(std::isnan(config.stream.tiltRc.load()));
    // Overwrites the config behind the apply's back; were the value skipped as unchanged, 1 would
    // remain.
    config.stream.tiltRc = 1.0f;
    apply();
    EXPECT_TRUE(std::isnan(config.stream.tiltRc.load()));
}

} // namespace
