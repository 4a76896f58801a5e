/*
 * Hooks two collectors into an instance configuration, one as a log sink and one as the target of
 * interface messages, and lets a test search the texts they gather. Both share a mutex-guarded
 * list, so messages may come in from other threads while the test reads. Construct it before the
 * action under test, since earlier messages are not gathered, and keep it alive while the
 * configuration can still post.
 */
#pragma once

#include "config/instance_config.h"
#include "logging/log_sink.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Collects what a configuration logs and posts to the interface, so that tests
// can look for a message text.
class CapturedMessages {
public:
    explicit CapturedMessages(TarvocomInstanceConfig& config)
        : log_(std::make_shared<LogCollector>()), gui_(std::make_shared<GuiCollector>())
    {
        config.getLogger().addSink(log_);
        config.getLogger().enable();
        // The forwarding gets a raw pointer, so the collector's lifetime rests on this object.
        config.guiMessages.switchToForwarding(gui_.get());
    }

    // Waits up to timeout for a log line that contains text.
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        // Looks before it sleeps, so a text that is already there returns at once, even with a
        // timeout of zero.
        do {
            if (logCount(text) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    std::size_t logCount(const std::string& text) const { return log_->count(text); }
    std::vector<std::string> logTexts() const { return log_->all(); }
    std::size_t guiCount(const std::string& text) const { return gui_->count(text); }

private:
    class Texts {
    public:
        void add(const std::string& text)
        {
            std::lock_guard lock(mutex_);
            texts_.push_back(text);
        }
        // Returns a copy, so the caller can walk through it without the lock.
        std::vector<std::string> all() const
        {
            std::lock_guard lock(mutex_);
            return texts_;
        }
        // Counts messages that contain the text anywhere, each message once.
        std::size_t count(const std::string& text) const
        {
            std::lock_guard lock(mutex_);
            return std::count_if(texts_.begin(), texts_.end(),
                                 [&](const std::string& t) { return t.find(text) != std::string::npos; });
        }

    private:
        mutable std::mutex mutex_;
        std::vector<std::string> texts_;
    };

    class LogCollector : public TarvoLogger::LogSink, public Texts {
    public:
        LogCollector() : LogSink(TarvoLogger::LogLevel::Debug) {}
        bool wantsText() const override { return false; }
        void writeRecord(const TarvoLogger::LogRecord& record) override { add(record.text); }
    };

    class GuiCollector : public GuiMessageTarget, public Texts {
    public:
        void addMessage(const char* text, GuiMessageKey) override { add(text); }
        // A replacement is added like a new message; the replaced text stays in the list and is
        // still counted.
        void replaceKeyed(GuiMessageKey, const char* text, GuiMessageKey) override { add(text); }
    };

    std::shared_ptr<LogCollector> log_;
    std::shared_ptr<GuiCollector> gui_;
};
