#pragma once

#include "config/instance_config.h"
#include "logging/log_sink.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Collects the log lines of a configuration so that a test can check what was
// reported. Records travel through the logger's writer thread, so checks wait
// for a line (or for a marker logged after the lines of interest).
class LogCapture : public TarvoLogger::LogSink {
public:
    LogCapture() : LogSink(TarvoLogger::LogLevel::Debug) {}

    bool wantsText() const override { return false; }

    void writeRecord(const TarvoLogger::LogRecord& record) override
    {
        std::string text(record.text);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::lock_guard lock(mutex_);
        lines_.push_back(text);
        changed_.notify_all();
    }

    // Waits until a line containing part has arrived.
    bool waitFor(const std::string& part, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return waitForCount(part, 1, timeout);
    }

    // Waits until that many lines containing part have arrived.
    bool waitForCount(const std::string& part, int times, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return countLocked(part) >= times; });
    }

    int count(const std::string& part)
    {
        std::lock_guard lock(mutex_);
        return countLocked(part);
    }

    std::vector<std::string> lines()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    void clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    int countLocked(const std::string& part) const
    {
        int n = 0;
        for (const auto& line : lines_) n += line.find(part) != std::string::npos;
        return n;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// A configuration whose log lines a test can read.
struct CapturedConfig {
    CapturedConfig()
    {
        config.getLogger().addSink(capture);
        config.getLogger().enable();
    }

    // Logs a marker and waits for it: every line logged before is then captured.
    void flushLog()
    {
        const std::string marker = "-- flush " + std::to_string(++flushes);
        config.getLogger().log(1, TarvoLogger::LogLevel::Debug, "{}", marker);
        capture->waitFor(marker);
    }

    std::shared_ptr<LogCapture> capture = std::make_shared<LogCapture>();
    TarvocomInstanceConfig config;
    int flushes = 0;
};
