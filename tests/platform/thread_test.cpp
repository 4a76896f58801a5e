#include "platform/thread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

TEST(Thread, StartedThreadCarriesItsName)
{
    char name[16] = {};
    std::thread t = platform::startThread({"Demodulator"}, [&] { pthread_getname_np(pthread_self(), name, sizeof name); });
    t.join();
    EXPECT_STREQ(name, "Demodulator");
}

// Runs in a child without the right to raise a priority (an ordinary user with
// a nice limit of 0): three time-critical threads still run, and the refusal
// is reported once, with the priority and the thread's name.
[[noreturn]] void startThreadsWithoutTheRightToRaiseThem()
{
    if (geteuid() == 0) {
        const uid_t user = 40000 + static_cast<uid_t>(getpid() % 20000);
        if (setgid(user) != 0 || setuid(user) != 0) std::_Exit(3);
    }
    const rlimit noRaise{0, 0};
    if (setrlimit(RLIMIT_NICE, &noRaise) != 0) std::_Exit(4);
    std::vector<std::string> reports;
    platform::setThreadSettingsReporter([&](const std::string& text) { reports.push_back(text); });
    int ran = 0;
    for (int i = 0; i < 3; ++i) {
        std::thread t = platform::startThread({"Block", platform::kPriorityTimeCritical}, [&] { ++ran; });
        t.join();
    }
    platform::setThreadSettingsReporter(nullptr);
    const bool once = reports.size() == 1 && reports[0].rfind("Cannot set priority 15 of thread Block: ", 0) == 0;
    std::_Exit(ran == 3 && once ? 0 : 1);
}

TEST(Thread, RefusedPriorityIsReportedOnceAndTheThreadStillRuns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startThreadsWithoutTheRightToRaiseThem(), ::testing::ExitedWithCode(0), "");
}
