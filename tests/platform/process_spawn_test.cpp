#include "platform/process_spawn.h"

#include "platform/descriptor_limit.h"
#include "platform/termination_signals.h"

#include "tests/child_signal_report.h"
#include "tests/scratch_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The encoder blocks its termination signals and ignores SIGPIPE in every
// thread; a program it starts must not inherit either, nor any other
// ignored signal.
TEST(ProcessSpawn, ChildStartsWithNoSignalBlockedOrIgnored)
{
    sigset_t oldMask;
    pthread_sigmask(SIG_SETMASK, nullptr, &oldMask);
    platform::TerminationSignals::blockInCallingThread();
    const auto oldHangUp = std::signal(SIGHUP, SIG_IGN);
    const std::string report = scratchPath("spawned-signal-state");
    setenv("CHILD_PROBE_REPORT", report.c_str(), 1);

    int output = -1;
    const pid_t children[] = {platform::spawnProgram(CHILD_PROBE_PATH, {}),
                              platform::spawnProgramReading(CHILD_PROBE_PATH, {}, output)};
    for (const pid_t child : children) {
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    close(output);
    unsetenv("CHILD_PROBE_REPORT");
    std::signal(SIGHUP, oldHangUp);
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);

    std::ifstream in(report);
    const std::string lines(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(cleanChildStarts(lines), 2) << lines;
}

// The encoder raises its own descriptor limit for the web server; the
// programs it starts get the usual one back, and a program that is not
// there is still told at once.
TEST(ProcessSpawn, ChildGetsTheDescriptorLimitFromBeforeTheRaise)
{
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max <= 200) GTEST_SKIP() << "hard limit " << before.rlim_max;
    rlimit lowered = before;
    lowered.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    platform::raiseDescriptorLimit();
    EXPECT_EQ(platform::descriptorLimit(), before.rlim_max == RLIM_INFINITY ? LONG_MAX : static_cast<long>(before.rlim_max));

    int output = -1;
    const pid_t child = platform::spawnProgramReading("sh", {"-c", "ulimit -Sn"}, output);
    ASSERT_GT(child, 0);
    std::string printed;
    char chunk[64];
    for (ssize_t got; (got = read(output, chunk, sizeof chunk)) > 0;) printed.append(chunk, static_cast<std::size_t>(got));
    close(output);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(printed, "200\n");

    errno = 0;
    EXPECT_EQ(platform::spawnProgram("tarvo-no-such-program", {}), -1);
    EXPECT_EQ(errno, ENOENT);
    setrlimit(RLIMIT_NOFILE, &before);
}

} // namespace
