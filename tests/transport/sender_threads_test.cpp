#include "tests/transport/captured_messages.h"
#include "transport/sender.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The threads of this process, from the kernel's own count.
rlim_t threadCount()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
    return 0;
}

// Moves the process to a user of its own and lets it start exactly one more
// thread, then builds a sender, which wants two. Exits 0 when the sender said
// why it does not run and its destruction came back.
[[noreturn]] void buildSenderWithOneThreadLeft()
{
    TarvocomInstanceConfig config;
    CapturedMessages messages(config);
    const uid_t user = 40000 + static_cast<uid_t>(getpid() % 20000);
    if (setgid(user) != 0 || setuid(user) != 0) std::_Exit(3);
    const rlimit oneMore{threadCount() + 1, threadCount() + 1};
    if (setrlimit(RLIMIT_NPROC, &oneMore) != 0) std::_Exit(4);
    { Networking::Sender sender(&config); }
    std::_Exit(messages.waitForLog("Failed to start the stream threads: ") ? 0 : 2);
}

} // namespace

TEST(SenderThreads, ARefusedThreadIsReportedAndTheStartedOneJoined)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can move the process to a user with a thread limit";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(buildSenderWithOneThreadLeft(), ::testing::ExitedWithCode(0), "");
}
