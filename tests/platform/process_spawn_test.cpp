#include "platform/process_spawn.h"
#include "platform/termination_signals.h"

#include "tests/child_signal_report.h"
#include "tests/scratch_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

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

} // namespace
