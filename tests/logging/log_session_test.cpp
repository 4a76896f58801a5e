#include "config/instance_config.h"
#include "logging/log_session.h"
#include "platform/thread.h"
#include "tests/logging/digit_pattern.h"
#include "tests/logging/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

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
