#include "platform/thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

TEST(Thread, StartedThreadCarriesItsName)
{
    char name[16] = {};
    std::thread t = platform::startThread({"Demodulator"}, [&] { pthread_getname_np(pthread_self(), name, sizeof name); });
    t.join();
    EXPECT_STREQ(name, "Demodulator");
}

TEST(Thread, RefusedPriorityIsReportedOnceAndTheThreadStillRuns)
{
    std::vector<std::string> reports;
    platform::setThreadSettingsReporter([&](const std::string& text) { reports.push_back(text); });
    int ran = 0;
    for (int i = 0; i < 3; ++i) {
        // Raising the priority needs a privilege; lowering it never fails, so
        // ask for time critical and accept either outcome, but at most one report.
        std::thread t = platform::startThread({"Block", platform::kPriorityTimeCritical}, [&] { ++ran; });
        t.join();
    }
    platform::setThreadSettingsReporter(nullptr);
    EXPECT_EQ(ran, 3);
    EXPECT_LE(reports.size(), 1u);
}
