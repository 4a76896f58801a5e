/*
 * Turns the results of saves into log lines and a single error-list entry. An empty shown_ is what
 * marks that no episode is open, and one mutex covers both this state and the posts, so entries
 * follow the order of the results.
 */
#include "app/save_failure_report.h"

#include "logging/gui_message_queue.h"
#include "logging/logger.h"

#include <algorithm>

using TarvoLogger::LogLevel;

SaveFailureReport::SaveFailureReport(TarvoLogger::Logger& logger, GuiMessageQueue& messages)
    : logger_(logger), messages_(messages)
{
}

void SaveFailureReport::failed(const std::string& said)
{
    std::lock_guard lock(mutex_);
    // Renewed by repeats too, which log nothing.
    lastFailure_ = std::chrono::steady_clock::now();
    if (std::find(logged_.begin(), logged_.end(), said) == logged_.end()) {
        if (logged_.size() == kSentencesKept) logged_.erase(logged_.begin());
        logged_.push_back(said);
        logger_.log(1, LogLevel::Error, "{}", said);
    }
    // Reasons A, B, A log two lines but change the entry three times.
    if (said == shown_) return;
    // The episode's one entry: the first failure puts it in the place of the
    // entry that said the last episode ended, a new reason in its own.
    const GuiMessageKey replaced = shown_.empty() ? GuiMessageKey::SettingsSavedAgain : GuiMessageKey::SettingsUnsaved;
    // Set only after the choice above, which needs the old value.
    shown_ = said;
    messages_.postReplacing(replaced, GuiMessageKind::Error, GuiMessageKey::SettingsUnsaved, "{}", said);
}

void SaveFailureReport::saved(const std::string& path)
{
    std::lock_guard lock(mutex_);
    // Ordinary saves stay silent.
    if (shown_.empty()) return;
    logged_.clear();
    shown_.clear();
    constexpr const char* kSavedAgain = "Settings are saved again after saves that failed; changes are kept";
    logger_.log(1, LogLevel::Info, "{}: {}", kSavedAgain, path);
    messages_.postReplacing(GuiMessageKey::SettingsUnsaved, GuiMessageKind::Ok, GuiMessageKey::SettingsSavedAgain,
                            "{}: {}", kSavedAgain, path);
}

bool SaveFailureReport::failing()
{
    std::lock_guard lock(mutex_);
    return !shown_.empty();
}

// Meaningful only during an episode: saved() leaves the old time, and before any failure it is the
// clock's epoch.
std::chrono::steady_clock::time_point SaveFailureReport::lastFailure()
{
    std::lock_guard lock(mutex_);
    return lastFailure_;
}
