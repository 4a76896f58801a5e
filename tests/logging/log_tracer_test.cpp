/*
 * Feeds records to a LogTracer with one capturing sink and checks when held trace records come
 * out. Trace records are kept back until one of Warning or above arrives; that record is written
 * first, then the held ones between a begin and an end marker. The tests cover this order, the
 * kept times, the emptying after a dump and the limit on how many are held.
 */
#include "logging/log_tracer.h"
#include "tests/logging/capture_sinks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace TarvoLogger;

namespace {

class LogTracerTest : public ::testing::Test {
protected:
    // The sink is declared after the tracer but is already built here, as the member initializers
    // run before this body.
    LogTracerTest() { tracer.addSink(file); }

    void send(LogLevel level, const std::string& text, int64_t time = 0)
    {
        LogRecord record;
        record.level = level;
        text.copy(record.text, sizeof record.text - 1);
        record.time = time;
        tracer.writeRecord(record);
    }

    std::vector<LogLevel> levels() const
    {
        std::vector<LogLevel> out;
        for (const auto& record : file->records()) out.push_back(record.level);
        return out;
    }

    LogTracer tracer;
    // Stands for the file sink: records of Trace and up.
    std::shared_ptr<CaptureSink> file = std::make_shared<CaptureSink>(false, LogLevel::Trace);
};

} // namespace

TEST_F(LogTracerTest, TraceRecordsFollowTheNextWarningBetweenMarkers)
{
    send(LogLevel::Trace, "t1\n", 11);
    send(LogLevel::Debug, "debug\n");
    send(LogLevel::Trace, "t2\n", 22);
    send(LogLevel::Info, "info\n");
    EXPECT_EQ(file->texts(), (std::vector<std::string>{"info\n"})) << "Info dumps nothing, Debug is not written";

    send(LogLevel::Warning, "warning\n");
    // The two empty texts are the TraceBegin and TraceEnd markers.
    EXPECT_EQ(file->texts(), (std::vector<std::string>{"info\n", "warning\n", "", "t1\n", "t2\n", ""}));
    EXPECT_EQ(levels(), (std::vector<LogLevel>{LogLevel::Info, LogLevel::Warning, LogLevel::TraceBegin,
                                               LogLevel::Trace, LogLevel::Trace, LogLevel::TraceEnd}));
    EXPECT_EQ(file->records()[3].time, 11) << "held records keep the time of their own log call";
    EXPECT_EQ(file->records()[4].time, 22);

    send(LogLevel::Error, "error\n");
    // With nothing held, not even markers follow; a second dump would leave the empty text of
    // TraceEnd last.
    EXPECT_EQ(file->texts().back(), "error\n") << "the dump emptied the ring";
}

TEST_F(LogTracerTest, OnlyTheNewest512AreDumped)
{
    for (int i = 0; i < 600; ++i) send(LogLevel::Trace, std::to_string(i) + "\n");
    send(LogLevel::Critical, "critical\n");

    const auto texts = file->texts();
    ASSERT_EQ(texts.size(), 1u + 1 + 512 + 1);
    // Of 0 to 599 the newest 512 start at 600 - 512 = 88. They fill indexes 2 to 513, after the
    // critical record and the begin marker.
    EXPECT_EQ(texts[2], "88\n");
    EXPECT_EQ(texts[513], "599\n");
    EXPECT_EQ(texts.back(), "");
}
