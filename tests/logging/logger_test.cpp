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

// A request path can also carry the 8-bit controls a terminal obeys (CSI as
// U+009B or as a raw byte) and the marks that reverse what an editor shows of
// the rest of a line. Accented letters and other characters stay as they are.
TEST_F(LoggerTest, EightBitAndBidirectionalControlsAreShownEscaped)
{
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"/a\xc2\x9b" "31m", "/a\\u009b31m"},           // U+009B CSI
        {"/a\x9b" "31m", "/a\\x9b31m"},                   // CSI as a raw byte, not UTF-8
        {"\xc2\x80\xc2\x85\xc2\x9f", "\\u0080\\u0085\\u009f"},
        {"x\xe2\x80\xaey", "x\\u202ey"},                   // right-to-left override
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202a\\u202b\\u202c\\u202d"},
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
        {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u200e\\u200f\\u061c"},
        {"Caf\xc3\xa9 M\xc3\xbcnchen \xe2\x82\xac \xf0\x9f\x93\xbb \xe2\x80\x8d", "Caf\xc3\xa9 M\xc3\xbcnchen \xe2\x82\xac \xf0\x9f\x93\xbb \xe2\x80\x8d"},
        {"\xc3" "a\xe2\x80" "b\xc0\xaf\xed\xa0\x80\xff", "\\xc3a\\xe2\\x80b\\xc0\\xaf\\xed\\xa0\\x80\\xff"}, // cut, overlong, surrogate
    };
    for (const auto& c : cases) logger->log(1, LogLevel::Warning, "{}", c.text);
    // An escape that would not fit whole is left out, as a character is.
    logger->log(1, LogLevel::Info, "{}", std::string(505, 'a') + "\xe2\x80\xae");
    logger->log(1, LogLevel::Info, "{}", std::string(508, 'a') + "\xc3\xa9" + "\xc3\xa9");

    const std::vector<std::string> texts = drain();
    ASSERT_EQ(texts.size(), std::size(cases) + 2);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(texts[i], cases[i].shown + "\n") << i;
    EXPECT_EQ(texts[std::size(cases)], std::string(505, 'a') + "\n");
    EXPECT_EQ(texts[std::size(cases) + 1], std::string(508, 'a') + "\xc3\xa9\n");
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
