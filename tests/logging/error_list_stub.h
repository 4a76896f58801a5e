#pragma once

#include "logging/gui_message_queue.h"

#include <mutex>
#include <string>
#include <vector>

// Stands for the browser's error list: entries with a key, a text and a repeat
// count; the same text again raises the count.
class ErrorListStub : public GuiMessageTarget {
public:
    struct Entry {
        GuiMessageKey key;
        std::string text;
        int count;
    };

    void addMessage(const char* text, GuiMessageKey key) override
    {
        std::lock_guard lock(mutex_);
        addLocked(text, key);
    }

    void replaceKeyed(GuiMessageKey key, const char* text, GuiMessageKey ownKey) override
    {
        std::lock_guard lock(mutex_);
        for (auto& entry : entries_) {
            if (entry.key == key) {
                entry = {ownKey, text, 1};
                return;
            }
        }
        addLocked(text, ownKey);
    }

    std::vector<Entry> entries() const
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }

    // The texts without their time stamps ("Y/MM/DD hh:mm:ss ").
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const auto& entry : entries()) out.push_back(entry.text.substr(kStampLength));
        return out;
    }

    static constexpr std::size_t kStampLength = 20;

private:
    void addLocked(const char* text, GuiMessageKey key)
    {
        for (auto& entry : entries_) {
            if (entry.text == text) {
                ++entry.count;
                return;
            }
        }
        entries_.push_back({key, text, 1});
    }

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};
