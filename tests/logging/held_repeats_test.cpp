#include "logging/logger.h"
#include "logging/repeat_limiter.h"
#include "tests/logging/capture_sinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

using namespace TarvoLogger;

namespace {

// The writer reads this clock on its own thread.
std::atomic<int64_t> fakeNowNs{0};
int64_t fakeClock() { return fakeNowNs.load(); }

std::size_t countOf(const std::vector<std::string>& texts, const std::string& part)
{
    return static_cast<std::size_t>(
        std::ranges::count_if(texts, [&](const std::string& text) { return text.find(part) != std::string::npos; }));
}

// A logger on the fake clock, and a limiter of one report a minute.
class HeldRepeatsTest : public ::testing::Test {
protected:
    HeldRepeatsTest()
    {
        fakeNowNs = 1'000 * RepeatLimiter::kSecondNs;
        logger.setClock(&fakeClock);
        logger.addSink(capture);
        logger.enable();
    }

    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    Logger logger;
    RepeatLimiter limiter{RepeatLimiter::kMinuteNs, 1};
};

// A loss reported once and then held back: its count is told when the minute
// in which the next report would have come ends, although no loss follows,
// and it is told once.
TEST_F(HeldRepeatsTest, CountIsToldWhenTheIntervalEndsWithoutALaterOccurrence)
{
    logger.start();
    for (int i = 0; i < 4; ++i) {
        logLimited(limiter, logger, LogLevel::Critical, "Sound card \"{}\" was lost", "card");
        fakeNowNs += 10 * RepeatLimiter::kSecondNs;
    }
    logger.log(1, LogLevel::Info, "marker");
    ASSERT_TRUE(capture->waitForCount(2));
    EXPECT_EQ(countOf(capture->texts(), "held back"), 0u) << "within the minute nothing is told";

    fakeNowNs += 30 * RepeatLimiter::kSecondNs; // 70 s after the report
    ASSERT_TRUE(capture->waitForCount(3));
    fakeNowNs += 5 * RepeatLimiter::kMinuteNs;
    logger.log(1, LogLevel::Info, "second marker");
    ASSERT_TRUE(capture->waitForCount(4));
    logger.stop();

    const std::vector<std::string> texts = capture->texts();
    EXPECT_EQ(texts[2], "3 repeats of this message were held back: Sound card \"card\" was lost\n");
    EXPECT_EQ(capture->records()[2].level, LogLevel::Critical);
    EXPECT_EQ(countOf(texts, "held back"), 1u);
    EXPECT_EQ(countOf(texts, "was lost"), 2u);
}

// When the next occurrence comes first, it carries the count, and the
// writer has nothing left to tell; a tally's next report carries the units
// held before it with its own.
TEST_F(HeldRepeatsTest, ALaterReportCarriesTheCountInstead)
{
    RepeatLimiter tallied{RepeatLimiter::kMinuteNs, 1};
    const auto drop = [&](int64_t count) { tallied.logTally(logger, LogLevel::Info, "dropped {} packets", count); };
    for (int i = 0; i < 3; ++i) logLimited(limiter, logger, LogLevel::Warning, "lost");
    drop(5);
    drop(3);
    drop(4);
    fakeNowNs += RepeatLimiter::kMinuteNs;
    logLimited(limiter, logger, LogLevel::Warning, "lost");
    drop(2);
    fakeNowNs += 5 * RepeatLimiter::kMinuteNs;
    logger.start(); // the writer checks the limiters before it writes anything
    logger.log(1, LogLevel::Info, "marker");
    ASSERT_TRUE(capture->waitForCount(6));
    logger.stop();

    EXPECT_EQ(capture->texts(),
              (std::vector<std::string>{"lost\n", "dropped 5 packets\n", "2 repeats of the next message were held back\n",
                                        "lost\n", "dropped 9 packets\n", "marker\n"}));
}

} // namespace

namespace {

// The minute before a stop is the one an operator reads: a count held back
// is told when the logger stops, and when its limiter goes before that, even
// though its minute has not ended; a limiter that goes after its logger
// reaches nothing.
TEST_F(HeldRepeatsTest, CountsHeldBackAreToldAtTheStopAndWhenTheirLimiterGoes)
{
    auto going = std::make_unique<RepeatLimiter>(RepeatLimiter::kMinuteNs, 1);
    for (int i = 0; i < 3; ++i) logLimited(*going, logger, LogLevel::Warning, "overflow {}", i);
    for (int i = 0; i < 5; ++i) logLimited(limiter, logger, LogLevel::Critical, "offset {}", i);
    logger.start();
    going.reset();
    ASSERT_TRUE(capture->waitForCount(3));
    logger.stop();

    EXPECT_EQ(capture->texts(),
              (std::vector<std::string>{"overflow 0\n", "offset 0\n", "2 repeats of this message were held back: overflow 0\n",
                                        "4 repeats of this message were held back: offset 0\n"}));
    EXPECT_EQ(capture->records()[3].level, LogLevel::Critical);

    // A site that only counts (the web server's workers) may go on after the
    // logger it reports to has gone.
    auto outliving = std::make_unique<RepeatLimiter>(RepeatLimiter::kMinuteNs, 1);
    auto shortLived = std::make_unique<Logger>();
    outliving->reportTo(*shortLived, LogLevel::Warning);
    shortLived.reset();
    for (int i = 0; i < 3; ++i) outliving->admit(fakeNowNs);
    outliving.reset(); // would reach the freed logger
}

// A message that carries a count of its own (packets dropped): whichever way
// its tally is told (a report let through, the end of the minute, the stop,
// the limiter's end), every unit added is told once.
TEST_F(HeldRepeatsTest, EveryUnitOfATallyIsToldOnce)
{
    const auto add = [this](RepeatLimiter& to, int64_t count) {
        to.logTally(logger, LogLevel::Info, "dropped {} packets", count);
    };
    logger.start();
    add(limiter, 5);                             // let through
    add(limiter, 3);                             // held
    add(limiter, 4);                             // held
    fakeNowNs += 70 * RepeatLimiter::kSecondNs;  // the writer tells 7
    ASSERT_TRUE(capture->waitForCount(2));
    add(limiter, 2);                             // a new minute: let through
    add(limiter, 6);                             // held until the stop
    auto going = std::make_unique<RepeatLimiter>(RepeatLimiter::kMinuteNs, 1);
    add(*going, 1);
    add(*going, 8); // held until the limiter goes
    going.reset();
    ASSERT_TRUE(capture->waitForCount(5));
    logger.stop();

    EXPECT_EQ(capture->texts(), (std::vector<std::string>{"dropped 5 packets\n", "dropped 7 packets\n",
                                                          "dropped 2 packets\n", "dropped 1 packets\n",
                                                          "dropped 8 packets\n", "dropped 6 packets\n"}));
}

} // namespace
