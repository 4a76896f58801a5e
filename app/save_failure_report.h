#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

class GuiMessageQueue;
namespace TarvoLogger {
class Logger;
}

// What the log and the error list say of the settings file's saves that
// fail. An episode begins with the first failure after a save that worked
// (or at the start: what keeps saves from working then) and ends with the
// next save that works. The error list holds one entry per episode, which
// says why saves fail and that changes will not be kept, and follows the
// latest reason; the save that works again puts in its place an entry that
// says so, so that nothing in the list still says that changes will not be
// kept, and that entry takes the place of the one an earlier episode left.
// The log has each sentence of an episode once: the save tried again every
// 30 s while the disk stays full adds no line. A new episode's entry takes
// the place of the "saved again" entry, so that the list never says both.
// Any thread.
class SaveFailureReport {
public:
    SaveFailureReport(TarvoLogger::Logger& logger, GuiMessageQueue& messages);

    // A save failed, or the start found what keeps saves from working.
    // said: what, why and that changes will not be kept, then the path.
    void failed(const std::string& said);
    // A save of the file at path worked.
    void saved(const std::string& path);
    // Whether an episode is open: saves fail, or the start found them kept from working.
    bool failing();
    // When the open episode's last failure was said (or found at the start).
    std::chrono::steady_clock::time_point lastFailure();

private:
    // Sentences an episode remembers having logged; one that keeps changing
    // is logged again once this many others came after it.
    static constexpr std::size_t kSentencesKept = 16;

    TarvoLogger::Logger& logger_;
    GuiMessageQueue& messages_;
    std::mutex mutex_;
    // What the episode has logged, and what its error-list entry says;
    // both empty between episodes.
    std::vector<std::string> logged_;
    std::string shown_;
    std::chrono::steady_clock::time_point lastFailure_;
};
