#include "audio/device/delivery_judge.h"

namespace {

// Below this share of the rate a window starts an episode.
constexpr double kStarvedShare = 0.5;
// At or above this share a window counts towards the end of an episode: the
// gap between the two keeps a rate that wavers around one half from ending
// and starting episodes in turn.
constexpr double kRecoveredShare = 0.75;

} // namespace

DeliveryJudge::DeliveryJudge(double rate, double windowSeconds, double recoverySeconds)
    : rate_(rate), windowNs_(static_cast<int64_t>(windowSeconds * 1e9)), recoverySeconds_(recoverySeconds)
{
}

DeliveryJudge::Verdict DeliveryJudge::observe(int64_t nowNs, uint64_t frames)
{
    if (!windowOpen_) {
        windowOpen_ = true;
        windowStartNs_ = nowNs;
        windowFrames_ = frames;
        return Verdict::None;
    }
    const int64_t elapsedNs = nowNs - windowStartNs_;
    if (elapsedNs < windowNs_) return Verdict::None;
    const double seconds = static_cast<double>(elapsedNs) / 1e9;
    const double share = static_cast<double>(frames - windowFrames_) / (seconds * rate_);
    windowStartNs_ = nowNs;
    windowFrames_ = frames;
    const bool wasStarved = starved_;
    judge(share, seconds);
    if (starved_ == wasStarved) return Verdict::None;
    return starved_ ? Verdict::Starved : Verdict::Recovered;
}

void DeliveryJudge::judge(double share, double seconds)
{
    if (!starved_) {
        if (share < kStarvedShare) starve();
        return;
    }
    if (share < kRecoveredShare) {
        recoveredSeconds_ = 0.0;
        return;
    }
    recoveredSeconds_ += seconds;
    if (recoveredSeconds_ >= recoverySeconds_) starved_ = false;
}

void DeliveryJudge::endStream()
{
    windowOpen_ = false;
    recoveredSeconds_ = 0.0;
}

bool DeliveryJudge::starve()
{
    recoveredSeconds_ = 0.0;
    const bool started = !starved_;
    starved_ = true;
    return started;
}

void DeliveryJudge::withdraw()
{
    starved_ = false;
    recoveredSeconds_ = 0.0;
}
