/*
 * Replays sequences of stop events on an ExitPolicy and checks the resulting exit code, then
 * checks what beginOwnStop returns when called twice.
 */
#include "app/exit_policy.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Which stop wins the exit code, step by step as a run might take them.
TEST(ExitPolicyTest, AStopOfItsOwnKeepsItsCodeWhateverFollows)
{
    const auto request = [](ExitPolicy& policy) { policy.requestStop(); };
    const auto stuck = [](ExitPolicy& policy) { policy.beginOwnStop(ExitPolicy::kAudioLibraryStuckExit); };
    const auto signalsLost = [](ExitPolicy& policy) { policy.beginOwnStop(ExitPolicy::kSignalsLostExit); };
    const auto notSaved = [](ExitPolicy& policy) { policy.settingsNotSaved(); };
    struct Case {
        std::vector<std::function<void(ExitPolicy&)>> steps;
        int code;
    };
    // A plain request also counts as the first stop, so request then stuck stays 0; notSaved
    // replaces that 0 but not the code of an own stop.
    const Case cases[] = {
        {{}, 0},
        {{request}, 0},
        {{request, notSaved}, ExitPolicy::kSettingsNotSavedExit},
        {{stuck, notSaved}, ExitPolicy::kAudioLibraryStuckExit},
        {{signalsLost, notSaved}, ExitPolicy::kSignalsLostExit},
        // The first stop decides: a later one of its own changes nothing.
        {{stuck, signalsLost, notSaved}, ExitPolicy::kAudioLibraryStuckExit},
        {{request, stuck}, 0},
        {{request, stuck, notSaved}, ExitPolicy::kSettingsNotSavedExit},
    };
    for (const Case& c : cases) {
        // The index names the failing row, 3 for stuck then notSaved; c must stay a reference for
        // the pointer subtraction to work.
        SCOPED_TRACE(static_cast<int>(&c - cases));
        ExitPolicy policy;
        for (const auto& step : c.steps) step(policy);
        EXPECT_EQ(policy.code(), c.code);
    }
    // Only the first call returns true, even when the second brings another code.
    ExitPolicy policy;
    EXPECT_TRUE(policy.beginOwnStop(ExitPolicy::kSignalsLostExit));
    EXPECT_FALSE(policy.beginOwnStop(ExitPolicy::kAudioLibraryStuckExit));
}

} // namespace
