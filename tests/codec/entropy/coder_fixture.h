#pragma once

#include "config/instance_config.h"
#include "logging/gui_message_queue.h"
#include "tests/audio/log_capture.h"

#include <mutex>
#include <string>
#include <vector>

// Collects the messages that reach the browser's error list.
class CollectedMessages : public GuiMessageTarget {
public:
    void addMessage(const char* text, GuiMessageKey) override
    {
        std::lock_guard lock(mutex_);
        texts_.emplace_back(text);
    }
    void replaceKeyed(GuiMessageKey, const char* text, GuiMessageKey) override { addMessage(text, GuiMessageKey::None); }

    int count(const std::string& part)
    {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& t : texts_) n += t.find(part) != std::string::npos;
        return n;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

// A configuration whose log lines and interface messages a test can read.
struct CoderFixture : CapturedConfig {
    CoderFixture() { config.guiMessages.switchToForwarding(&messages); }
    CollectedMessages messages;
};
