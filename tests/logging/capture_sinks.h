#pragma once

#include "logging/log_sink.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// Collects what reaches a sink, as records or as finished lines. The writer
// thread fills it; the test thread reads it, so every access is locked.
class CaptureSink : public TarvoLogger::LogSink {
public:
    explicit CaptureSink(bool text = false, TarvoLogger::LogLevel minimum = TarvoLogger::LogLevel::Debug)
        : LogSink(minimum), text_(text)
    {
    }

    void write(const char* text, std::size_t length) override { add(nullptr, std::string(text, length)); }
    void writeRecord(const TarvoLogger::LogRecord& record) override { add(&record, record.text); }
    bool wantsText() const override { return text_; }

    std::vector<std::string> texts() const
    {
        std::lock_guard lock(mutex_);
        return texts_;
    }

    std::vector<TarvoLogger::LogRecord> records() const
    {
        std::lock_guard lock(mutex_);
        return records_;
    }

    // Waits (generously) until count entries have arrived.
    bool waitForCount(std::size_t count, std::chrono::seconds timeout = std::chrono::seconds(30)) const
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return texts_.size() >= count; });
    }

private:
    void add(const TarvoLogger::LogRecord* record, std::string text)
    {
        std::lock_guard lock(mutex_);
        if (record) records_.push_back(*record);
        texts_.push_back(std::move(text));
        changed_.notify_all();
    }

    bool text_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> texts_;
    std::vector<TarvoLogger::LogRecord> records_;
};
