#include "config/instance_config.h"
#include "logging/log_session.h"
#include "platform/thread.h"
#include "tests/logging/digit_pattern.h"
#include "tests/logging/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <stdio_ext.h>
#include <string>
#include <thread>
#include <unistd.h>

using TarvoLogger::LogLevel;

namespace {

// The lines of a text with their time stamps ("Y-MM-DD hh:mm:ss.mmm ") removed.
std::vector<std::string> linesWithoutTime(const std::string& text)
{
    const std::string stamp = "9999-99-99 99:99:99.999 ";
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end = 0; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        EXPECT_TRUE(startsWithDigitPattern(line, stamp)) << line;
        out.push_back(line.substr(std::min(stamp.size(), line.size())));
    }
    return out;
}

class LogSessionTest : public ::testing::Test {
protected:
    // The single log file the session wrote.
    std::string logFile() const
    {
        const auto names = folder.names();
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? std::string() : folder.read(*names.begin());
    }

    std::string logFileText() const
    {
        const auto names = folder.names();
        return names.size() == 1 ? folder.read(*names.begin()) : std::string();
    }

    // The lines of the single log file once they are the expected ones, or
    // as they are when the hang guard gives up.
    std::vector<std::string> waitForFileLines(const std::vector<std::string>& expected) const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < 3000 && lines != expected; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lines = linesWithoutTime(logFileText());
        }
        return lines;
    }

    TempFolder folder;
    TarvocomInstanceConfig config;
};

} // namespace

TEST_F(LogSessionTest, ConsoleShowsInfoAndUpFileHoldsTraceUntilAWarning)
{
    auto& logger = config.getLogger();
    ::testing::internal::CaptureStdout();
    {
        logger.log(1, LogLevel::Critical, "before set-up");
        LogSession session(config.getLogger(), config.logFolderLimitMiB);
        session.setUpLogging(folder.path());
        logger.log(1, LogLevel::Debug, "debug");
        logger.log(1, LogLevel::Trace, "trace");
        logger.log(1, LogLevel::Info, "info");
        logger.log(1, LogLevel::Warning, "warning");
    }
    logger.log(1, LogLevel::Critical, "after stop");
    const std::string console = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(linesWithoutTime(console), (std::vector<std::string>{"    info: info", " warning: warning"}));
    EXPECT_EQ(linesWithoutTime(logFile()), (std::vector<std::string>{"    info: info", " warning: warning",
                                                                     "--------Trace: ", "   trace: trace",
                                                                     "--------End trace: "}));
}

// The platform reports each kind of failure once per process (ctest runs every
// test in a process of its own), so this test passes only as the first of its
// process to make an affinity fail.
TEST_F(LogSessionTest, ThreadSettingFailuresAreLoggedAsWarnings)
{
    if (std::thread::hardware_concurrency() > 31) GTEST_SKIP() << "CPU 31 exists here";
    ::testing::internal::CaptureStdout();
    {
        LogSession session(config.getLogger(), config.logFolderLimitMiB);
        session.setUpLogging(folder.path());
        std::thread([] { platform::applyToCurrentThread({"worker", platform::kPriorityNormal, 1ull << 31}); }).join();
    }
    ::testing::internal::GetCapturedStdout();
    const auto lines = linesWithoutTime(logFile());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(" warning: Cannot set affinity of thread worker: ")) << lines[0];
}

// The file is not left in a buffer while the session runs: what a killed
// process logged is on disk.
TEST_F(LogSessionTest, FileHoldsEachLineWhileTheSessionRuns)
{
    const std::vector<std::string> first = {"    info: info"};
    const std::vector<std::string> second = {"    info: info", "   error: error", "--------Trace: ", "   trace: trace",
                                             "--------End trace: "};
    std::vector<std::string> afterFirst;
    std::vector<std::string> afterSecond;
    ::testing::internal::CaptureStdout();
    {
        auto& logger = config.getLogger();
        LogSession session(logger, config.logFolderLimitMiB);
        session.setUpLogging(folder.path());
        logger.log(1, LogLevel::Info, "info");
        afterFirst = waitForFileLines(first);
        logger.log(1, LogLevel::Trace, "trace");
        logger.log(1, LogLevel::Error, "error");
        afterSecond = waitForFileLines(second);
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(afterFirst, first);
    EXPECT_EQ(afterSecond, second);
}

// Standard output is a pipe whose reader has left: the console says nothing
// more, and the file says once why.
TEST_F(LogSessionTest, ClosedStandardOutputIsReportedOnceInTheFile)
{
    const auto previousPipeAction = std::signal(SIGPIPE, SIG_IGN);
    std::fflush(stdout);
    const int savedStdout = dup(STDOUT_FILENO);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    dup2(ends[1], STDOUT_FILENO);
    close(ends[1]);
    {
        auto& logger = config.getLogger();
        LogSession session(logger, config.logFolderLimitMiB);
        session.setUpLogging(folder.path());
        logger.log(1, LogLevel::Info, "first");
        logger.log(1, LogLevel::Info, "second");
        // The report is logged on the writer thread: it waits for it here, as
        // the end of the session drops what is logged after it.
        for (int i = 0; i < 3000 && logFileText().find("Standard output") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    __fpurge(stdout); // the line that could not be written stays out of the test's own output
    std::clearerr(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    std::signal(SIGPIPE, previousPipeAction);

    // The report joins the queue when the first line fails, so it may come
    // before or after the second.
    auto lines = linesWithoutTime(logFile());
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "    info: first", "    info: second",
                         " warning: Standard output cannot be written (Broken pipe); the log goes on in the log file "
                         "only"}));
}
