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
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What program prints on its standard output, read through
// spawnProgramReading, once it has ended.
std::string outputOf(const std::string& program, const std::vector<std::string>& arguments)
{
    int output = -1;
    const pid_t child = platform::spawnProgramReading(program, arguments, output);
    if (child < 0) return "(not started)";
    std::string printed;
    char chunk[256];
    for (ssize_t got; (got = read(output, chunk, sizeof chunk)) > 0;) printed.append(chunk, static_cast<std::size_t>(got));
    close(output);
    int status = 0;
    waitpid(child, &status, 0);
    return printed;
}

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

    EXPECT_EQ(outputOf("sh", {"-c", "ulimit -Sn"}), "200\n");

    errno = 0;
    EXPECT_EQ(platform::spawnProgram("tarvo-no-such-program", {}), -1);
    EXPECT_EQ(errno, ENOENT);
    setrlimit(RLIMIT_NOFILE, &before);
}

// The descriptors this process leaves open across exec: the standard ones
// and any it inherited so.
std::set<int> descriptorsKeptAcrossExec()
{
    std::set<int> kept{0, 1, 2};
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) kept.insert(fd);
    }
    return kept;
}

// A program whose output is read gets /dev/null as its input, and nothing
// beyond the descriptors this process keeps across exec: a further one
// stays open for the program's whole life (and a long-lived one's children).
TEST(ProcessSpawn, AReadChildHoldsNoDescriptorBeyondThoseKeptAcrossExec)
{
    const std::set<int> expected = descriptorsKeptAcrossExec();
    const std::string printed = outputOf("ls", {"-l", "/proc/self/fd"});

    // "lr-x------ 1 user group 64 <date> 3 -> /dev/null"; the folder ls reads is its own.
    std::set<int> held;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos || line.compare(arrow + 4, 6, "/proc/") == 0) continue;
        held.insert(std::stoi(line.substr(line.rfind(' ', arrow - 1) + 1)));
    }
    EXPECT_EQ(held, expected) << printed;
}

} // namespace
