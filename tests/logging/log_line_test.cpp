/*
 * Checks how LogSinker turns a record into a line of text and hands records to its sinks. The
 * fixture pins the time zone and a fixed moment, so the expected lines can be written out in full.
 * Two tests call formatLine directly, for the layout and for the length limit; the third goes
 * through dispatch and reads back what three capturing sinks received.
 */
#include "logging/log_sinker.h"
#include "tests/logging/capture_sinks.h"
#include "tests/logging/time_zone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace TarvoLogger;

namespace {

LogRecord makeRecord(LogLevel level, const std::string& text, int64_t time)
{
    LogRecord record;
    record.level = level;
    // Leaves the last byte of the array alone; strncpy fills the rest with zeros after a shorter
    // text.
    std::strncpy(record.text, text.c_str(), sizeof record.text - 1);
    record.time = time;
    return record;
}

class LogLineTest : public ::testing::Test {
protected:
    // Lines show local time, so the zone is set to UTC to make them equal the UTC moment below on
    // any machine.
    ScopedTimeZone zone{"UTC0"};
    LogSinker sinker;
    // 2021-03-02 14:05:09.047
    const int64_t moment = utcMoment(2021, 3, 2, 14, 5, 9) + 47 * 10'000;
};

} // namespace

TEST_F(LogLineTest, LineHasLocalTimeMillisecondsAndPaddedLevelName)
{
    struct Case {
        LogLevel level;
        std::string text;
        // Added to the moment, with 10'000 units to a millisecond: -40 * 10'000 turns .047 into
        // .007, which shows that milliseconds keep their leading zeros.
        int64_t offset;
        std::string line;
    };
    const Case cases[] = {
        {LogLevel::Warning, "Overload\n", 0, "2021-03-02 14:05:09.047  warning: Overload\n"},
        {LogLevel::Debug, "d\n", 0, "2021-03-02 14:05:09.047    debug: d\n"},
        {LogLevel::Trace, "t\n", 0, "2021-03-02 14:05:09.047    trace: t\n"},
        {LogLevel::Info, "i\n", -40 * 10'000, "2021-03-02 14:05:09.007     info: i\n"},
        {LogLevel::Error, "e\n", 0, "2021-03-02 14:05:09.047    error: e\n"},
        {LogLevel::Critical, "c\n", 0, "2021-03-02 14:05:09.047 critical: c\n"},
        {LogLevel::TraceBegin, "", 0, "2021-03-02 14:05:09.047 --------Trace: \n"},
        {LogLevel::TraceEnd, "", 0, "2021-03-02 14:05:09.047 --------End trace: \n"},
        {LogLevel::Info, "two\n\n", 0, "2021-03-02 14:05:09.047     info: two\n\n"},
    };
    for (const auto& c : cases) {
        std::size_t length = 0;
        // The record is a temporary that is gone after this statement, so the returned line must
        // not point into it.
        const char* line = sinker.formatLine(makeRecord(c.level, c.text, moment + c.offset), length);
        EXPECT_EQ(std::string(line, length), c.line);
        EXPECT_EQ(line[length], '\0');
    }
}

TEST_F(LogLineTest, LongLineIsCutTo510CharactersAndANewline)
{
    std::size_t length = 0;
    const std::string text(510, 'x');
    const char* line = sinker.formatLine(makeRecord(LogLevel::Info, text + "\n", moment), length);
    ASSERT_EQ(length, 511u);
    const std::string prefix = "2021-03-02 14:05:09.047     info: ";
    // The prefix takes 34 characters, which leaves room for 476 of the 510 x; the newline is kept
    // on top, giving 511.
    EXPECT_EQ(std::string(line, length), prefix + std::string(510 - prefix.size(), 'x') + "\n");
}

TEST_F(LogLineTest, DispatchHonoursMinimumLevelsAndSinkOrder)
{
    auto console = std::make_shared<CaptureSink>(true, LogLevel::Info);
    // Gets the bare record text, unlike the two text sinks around it, which get the formatted
    // line.
    auto records = std::make_shared<CaptureSink>(false, LogLevel::Debug);
    auto secondText = std::make_shared<CaptureSink>(true, LogLevel::Trace);
    sinker.addSink(console);
    sinker.addSink(records);
    sinker.addSink(secondText);

    sinker.dispatch(makeRecord(LogLevel::Debug, "debug\n", moment));
    sinker.dispatch(makeRecord(LogLevel::Trace, "trace\n", moment));
    sinker.dispatch(makeRecord(LogLevel::Info, "info\n", moment));

    EXPECT_EQ(console->texts(), (std::vector<std::string>{"2021-03-02 14:05:09.047     info: info\n"}));
    EXPECT_EQ(records->texts(), (std::vector<std::string>{"debug\n", "trace\n", "info\n"}));
    EXPECT_EQ(secondText->texts(), (std::vector<std::string>{"2021-03-02 14:05:09.047    trace: trace\n",
                                                            "2021-03-02 14:05:09.047     info: info\n"}));
}
