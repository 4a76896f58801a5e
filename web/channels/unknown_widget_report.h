#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// The last diagnostic of the channels: an update group named a widget id that
// no parameter has. Kept (with a count) for the crash and status reports;
// nothing is logged, so a page with a stale widget cannot flood the log.
class UnknownWidgetReport {
public:
    static constexpr int32_t kKind = 2;

    void report(int32_t id);
    std::string text() const;
    uint32_t count() const;

private:
    mutable std::mutex mutex_;
    char text_[1024] = {};
    uint32_t count_ = 0;
};
