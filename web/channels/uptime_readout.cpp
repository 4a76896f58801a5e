/*
 * Keeps the first reading of an injectable clock as the zero point and writes the time since then
 * as days, hours, minutes and seconds.
 */
#include "web/channels/uptime_readout.h"

#include "params/p_string.h"
#include "params/param_tree.h"
#include "platform/clock.h"

#include <cstdio>
#include <utility>

namespace {

constexpr int32_t kUptime = 12262;
constexpr std::size_t kMaxLength = 23;

} // namespace

UptimeReadout::UptimeReadout() : UptimeReadout(platform::monotonicNanoseconds) {}

UptimeReadout::UptimeReadout(Clock clock) : clock_(std::move(clock)) {}

void UptimeReadout::refresh(ParamTree& tree)
{
    auto* readout = tree.find<PString>(kUptime);
    if (readout == nullptr) return;
    const int64_t now = clock_();
    if (!started_) {
        start_ = now;
        started_ = true;
    }
    // Whole seconds, the fraction dropped: 183845 s gives 2 days, then 3 hours, 4 minutes and 5
    // seconds, shown as "2 days, 3:04:05".
    const auto s = static_cast<int64_t>(static_cast<double>(now - start_) / 1e9);
    const auto days = static_cast<int>(s / 86400);
    char text[kMaxLength + 1];
    std::snprintf(text, sizeof(text), "%d day%s, %d:%02d:%02d", days, days == 1 ? "" : "s",
                  static_cast<int>((s / 3600) % 24), static_cast<int>((s / 60) % 60), static_cast<int>(s % 60));
    readout->setValue(text);
}
