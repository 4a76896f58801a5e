#include "logging/logger.h"
#include "platform/clock.h"
#include "tests/logging/capture_sinks.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace TarvoLogger;

namespace {

// A logger whose records are captured. The writer is started only when a test
// asks for it, so that records can wait in the queue meanwhile.
class LoggerTest : public ::testing::Test {
protected:
    LoggerTest()
    {
        logger->addSink(capture);
        logger->enable();
    }

    // Starts the writer, lets it write everything queued so far and stops it.
    std::vector<std::string> drain()
    {
        logger->start();
        logger->stop();
        return capture->texts();
    }

    std::unique_ptr<Logger> logger = std::make_unique<Logger>();
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
};

} // namespace

TEST_F(LoggerTest, MessageIsCutTo510CharactersAndANewline)
{
    const std::string exact(510, 'a');
    const std::string longer = std::string(510, 'b') + "c";
    logger->log(1, LogLevel::Info, "{}", exact);
    logger->log(1, LogLevel::Info, "{}", longer);
    logger->log(1, LogLevel::Info, "{}", std::string(2000, 'd'));
    logger->log(1, LogLevel::Info, "ends in a newline\n");

    EXPECT_EQ(drain(), (std::vector<std::string>{exact + "\n", std::string(510, 'b') + "\n",
                                                 std::string(510, 'd') + "\n", "ends in a newline\\x0a\n"}));
}

// A value typed into a browser or read from a file must not forge a log line
// of its own nor drive the terminal that shows the log.
TEST_F(LoggerTest, ControlCharactersAreShownEscapedAndNeverCutInHalf)
{
    const char* forged = "eth9\r\n2026-12-13 15:00:00.000 c-- FAKE\x1b[31m\t\x7f\\x0d";
    logger->log(1, LogLevel::Warning, "Setting has no option \"{}\"", forged);
    logger->log(1, LogLevel::Info, "{}", std::string(508, 'a') + "\n");
    logger->log(1, LogLevel::Info, "{}", std::string(506, 'a') + "\x1b");

    EXPECT_EQ(drain(), (std::vector<std::string>{
                           "Setting has no option \"eth9\\x0d\\x0a2026-12-13 15:00:00.000 c-- FAKE\\x1b[31m\\x09\\x7f"
                           "\\x0d\"\n",
                           std::string(508, 'a') + "\n", std::string(506, 'a') + "\\x1b\n"}));
}

TEST_F(LoggerTest, RecordsBeyond256WaitingAreDropped)
{
    for (int i = 0; i < 300; ++i) logger->log(1, LogLevel::Info, "{}", i);

    std::vector<std::string> expected;
    expected.reserve(256);
    for (int i = 0; i < 256; ++i) expected.push_back(std::to_string(i) + "\n");
    EXPECT_EQ(drain(), expected);
}

TEST_F(LoggerTest, CallsBeforeEnablingAndAfterStoppingLeaveNoTrace)
{
    Logger fresh;
    fresh.addSink(capture);
    fresh.log(1, LogLevel::Critical, "before");
    fresh.enable();
    fresh.log(1, LogLevel::Critical, "{} {:.2f} {}", "kept", 1.5, 7u);
    fresh.start();
    fresh.stop();
    fresh.log(1, LogLevel::Critical, "after");
    fresh.stop();
    EXPECT_EQ(capture->texts(), (std::vector<std::string>{"kept 1.50 7\n"}));
}

TEST_F(LoggerTest, RecordCarriesLevelAndTheTimeOfTheCall)
{
    const int64_t before = platform::wallClock100ns();
    logger->logWarning("Failed to join thread: {}", "busy");
    const int64_t after = platform::wallClock100ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    drain();

    const auto records = capture->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(std::string(records[0].text), "Failed to join thread: busy\n");
    EXPECT_EQ(records[0].level, LogLevel::Warning);
    EXPECT_EQ(records[0].valid, 1);
    EXPECT_GE(records[0].time, before);
    EXPECT_LE(records[0].time, after);
}

// 8 threads log 31 records each (248, below the drop limit) at once, while the
// writer runs: every record arrives whole, once, in its thread's order.
TEST_F(LoggerTest, ConcurrentLoggingLosesAndTearsNothing)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 31;
    logger->start();
    std::latch go(kThreads);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            go.arrive_and_wait();
            for (int i = 0; i < kPerThread; ++i)
                logger->log(1, LogLevel::Info, "{} {:03d} {}", t, i, std::string(400, static_cast<char>('a' + t)));
        });
    }
    for (auto& thread : threads) thread.join();
    logger->stop();

    const auto texts = capture->texts();
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(kThreads * kPerThread));
    std::vector<int> next(kThreads, 0);
    for (const auto& text : texts) {
        const int t = text[0] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << text;
        char expected[8];
        std::snprintf(expected, sizeof expected, "%03d", next[t]++);
        EXPECT_EQ(text, std::to_string(t) + " " + expected + " " + std::string(400, static_cast<char>('a' + t)) + "\n");
    }
}
