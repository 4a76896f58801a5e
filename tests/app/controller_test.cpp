/*
 * Tests how a control thread turns requested states into enable and disable calls, what an encoder
 * controller without a source logs, how a missing transform is reported, and how an encoder host
 * checks and applies stream keys. A recording subclass collects the calls of the control thread
 * under a mutex, and the tests wait on its condition variable until enough have arrived. The log
 * test waits for captured text in the same way.
 */
#include "app/controller.h"
#include "app/config_paths.h"
#include "app/encoder_controller.h"
#include "app/encoder_host.h"
#include "app/transform_setup.h"
#include "config/error_report.h"
#include "temp_folder.h"
#include "tests/audio/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Records the enable and disable calls of the control thread.
class RecordingController final : public TarvocomStandaloneController {
public:
    using TarvocomStandaloneController::TarvocomStandaloneController;
    // The thread calls the overrides below, which use this class's members, so it has to end here:
    // by the time the base destructor runs, both are gone.
    ~RecordingController() override
    {
        stop();
        join();
    }

    void setSoundcardFailureMode(int32_t) override {}
    void enable() override { record("enable"); }
    void disable() override { record("disable"); }

    // Waits until the thread has acted count times; the time-out only guards
    // against a thread that never acts.
    std::vector<std::string> waitForCalls(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        // Returns the whole list, so a surplus call already recorded shows in the comparison.
        // After a time-out the shorter list makes the test fail instead of hang.
        changed_.wait_for(lock, 60s, [&] { return calls_.size() >= count; });
        return calls_;
    }

private:
    void record(const char* call)
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
};

using Calls = std::vector<std::string>;

TEST(ControllerTest, ControlThreadActsOnlyOnChangesOfTheRequestedState)
{
    // Declared before the controller, which holds its address, so that it is destroyed after it.
    TarvocomInstanceConfig config;
    RecordingController controller(&config);
    EXPECT_EQ(config.controller.load(), &controller);
    controller.start();
    controller.requestEnabledState(true);
    // Asks for the state already requested. If this led to a second enable, the list compared
    // after the disable would hold it.
    controller.requestEnabledState(true);
    EXPECT_EQ(controller.waitForCalls(1), Calls{"enable"});
    // Sent only once the enable has been seen; otherwise the thread might wake to find "off" again
    // and do nothing.
    controller.requestEnabledState(false);
    EXPECT_EQ(controller.waitForCalls(2), (Calls{"enable", "disable"}));
    controller.stop();
    // Both stop and join are called twice, and the destructor calls them once more, so repeats
    // must do no harm.
    controller.stop();
    controller.join();
    controller.join();
    controller.requestEnabledState(true); // after the stop nothing acts any more
    // A call that must not come cannot be waited for, so a wrong one gets 50 ms to appear. The
    // wait below returns at once, as two calls are already recorded.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(controller.waitForCalls(2), (Calls{"enable", "disable"}));
}

TEST(ControllerTest, RequestsBeforeTheThreadRunsAreCoalesced)
{
    TarvocomInstanceConfig config;
    RecordingController controller(&config);
    controller.requestEnabledState(true);
    // On and then off before the start leaves "off", so the thread finds nothing to do and the
    // earlier "on" is never acted on.
    controller.requestEnabledState(false);
    controller.start();
    controller.requestEnabledState(false); // one more wake with the same state
    // Every wake reads "off", the state the thread starts from, or the "on"
    // that follows: the enable is the first and only thing that happens.
    controller.requestEnabledState(true);
    EXPECT_EQ(controller.waitForCalls(1), Calls{"enable"});
    controller.stop();
    controller.join();
    // After the join no further call can be recorded, so this list is final.
    EXPECT_EQ(controller.waitForCalls(1), Calls{"enable"});
}

TEST(ControllerTest, EncoderControllerWithoutSourceReportsAnEnableAndAFailureMode)
{
    // Declared first so that the log outlives the controller that writes to it.
    CapturedConfig log;
    TarvocomStandaloneEncoderController controller(&log.config);
    // Reported before start(), so this message does not depend on the control thread.
    controller.setSoundcardFailureMode(1);
    EXPECT_TRUE(log.capture->waitFor("Attempt to change soundcard failure mode without setting source mode!"));
    controller.start();
    controller.requestEnabled(true);
    EXPECT_TRUE(log.capture->waitFor("Attempt to enable Tarvocom without setting source mode!"));
    EXPECT_TRUE(log.capture->waitFor("Starting Tarvocom 4.0.1 / build 16b78164"));
    // The failed enable must not have made a source either.
    EXPECT_FALSE(controller.hasSource());
}

TEST(ControllerTest, AMissingTransformIsAFatalErrorAndTheProgramRunsOn)
{
    // The report is static and shared with other tests in the process, so it is cleared before and
    // after.
    ErrorReport::reset();
    EXPECT_TRUE(prepareTransforms());
    EXPECT_EQ(ErrorReport::text(), "");
    EXPECT_FALSE(ErrorReport::fatal());

    // The earlier text is longer, so that any remainder of it would show behind the new one, and
    // its kind differs, so that the change to Fatal shows too.
    ErrorReport::report("an earlier error with a longer text than the new one", ErrorReport::NotANumber);
    // The function passed in replaces the real check and answers that the transform is missing.
    EXPECT_FALSE(prepareTransforms([] { return false; }));
    EXPECT_EQ(ErrorReport::text(), "ippsFFTInitAlloc_R_32f failed, unable to proceed.");
    EXPECT_EQ(ErrorReport::kind(), ErrorReport::Fatal);
    EXPECT_TRUE(ErrorReport::fatal());
    ErrorReport::reset();
}

} // namespace

namespace {

TEST(EncoderHostTest, StreamKeysBecomePendingAndAreApplied)
{
    TempFolder temp;
    ConfigPaths paths;
    paths.locate({temp.path(), "", "/usr/bin/tarvocom", temp.file("etc")});
    TarvocomInstanceConfig config;
    EncoderSettings settings;
    settings.protectStream = 1;
    {
        EncoderHost host(settings, paths, config);
        // The key refused here has 4 hex digits; the one accepted below has 32, which is 16 bytes.
        EXPECT_FALSE(host.checkStreamKey("0011"));
        EXPECT_TRUE(host.checkStreamKey("000102030405060708090a0b0c0d0e0f"));
        EXPECT_TRUE(config.stream.pendingKeyText.empty()) << "a check changes nothing";
        host.setStreamKey("000102030405060708090a0b0c0d0e0f");
        // The host works on the caller's settings, not on a copy, so what setStreamKey changes can
        // be read here.
        EXPECT_EQ(settings.keyAvailable, 1);
        EXPECT_EQ(settings.streamBitrate, 340);
        host.setStreamKey("");
        EXPECT_TRUE(config.stream.pendingKeyText.empty());
        // Looked at while the host still exists, as its end may take the hooks away.
        EXPECT_NE(config.mpxSampleHook, nullptr);
        EXPECT_NE(config.waveSampleHook, nullptr);
    }
    // The log file is looked for after the host is gone and must outlast it.
    EXPECT_TRUE(TempFolder::exists(paths.logPath()));
}

} // namespace
