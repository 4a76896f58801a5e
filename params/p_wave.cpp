/*
 * Holds the time span of a scope display and decides, per client, when a new picture is due.
 * takeNewSamples compares the history's write position with the one the client was last served
 * from, and also reports a span the client has not seen yet. A linked display takes its span from
 * the end of the link chain and its verdict from the display it follows, so that display has to be
 * asked first for the same client. Zooming and typed values both change the span, but just the
 * latter goes through markChanged.
 */
#include "params/p_wave.h"

#include "params/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr float kNewSamplesSpan = 0.03333f;
constexpr float kSmallestZoomedSpan = 0.0025f;
constexpr float kLargestSpan = 10.0f;
constexpr float kSmallestTypedSpan = 0.00125f;
constexpr float kTriggerWindowSeconds = 0.1f;
constexpr int32_t kWindowMargin = 65536;

ParamNames withoutFormats(const ParamNames& names)
{
    ParamNames copy = names;
    copy.formats = FormatList{};
    return copy;
}
} // namespace

PWave::PWave(const ParamContext& context, int32_t id, const WaveSpec& spec, const ParamNames& names)
    : Param(context, id, ParamTypeCode::Wave, withoutFormats(names)), source_(spec.source), link_(spec.link),
      timeSpan_(spec.timeSpan), trigger_(spec.trigger), wideTriggerSearch_(spec.wideTriggerSearch),
      clientOffset_(spec.clientOffset)
{
    for (int slot = 0; slot < kClientSlots; ++slot) {
        lastReadPosition_[slot].store(-1);
        // No span in seconds equals -1, so a client's first query reports a new picture.
        lastSeenSpan_[slot].store(-1.0f);
    }
    const bool keyed = keyName()[0] != '\0';
    setStored(keyed);
    setExcludedFromSave(keyed);
    setBoxSize(widthPercent(), 100);
}

int PWave::indexOf(int slot) const
{
    const int index = slot + clientOffset_;
    return index >= 0 && index < kClientSlots ? index : -1;
}

platform::TimedMutex* PWave::displayMutex(int slot)
{
    const int index = indexOf(slot);
    return index < 0 ? nullptr : &displayMutexes_[index];
}

float PWave::timeSpan() const
{
    const PWave* wave = this;
    while (wave->link_) wave = wave->link_;
    return wave->timeSpan_.load();
}

bool PWave::scaleTimeSpan(float factor)
{
    if (link_) {
        const bool changed = link_->scaleTimeSpan(factor);
        if (changed) viewChanged.store(true);
        return changed;
    }
    const float a = timeSpan_.load();
    float b = std::min(kLargestSpan, factor * a);
    // Keeps repeated zooming on round steps: halving 10 gives 5, which becomes 6.4, and then 3.2,
    // 1.6, 0.8 and so on down to 0.1. Doubling 6.4 ends at the cap of 10.
    if (b > 4.9f && b < 5.1f) b = 6.4f;
    bool changed = false;
    if (b < kSmallestZoomedSpan) {
        // A negative span, meaning a number of samples, also lands here; the spectrum keeps its
        // window instead of turning it into seconds.
        if (typeCode() == ParamTypeCode::Mpx) return false;
        timeSpan_.store(kSmallestZoomedSpan);
        changed = true;
    } else if (b < 12.5f && b != a) {
        timeSpan_.store(b);
        changed = true;
    }
    if (changed) viewChanged.store(true);
    return changed;
}

bool PWave::storeSpan(float span)
{
    if (timeSpan_.exchange(span) == span) return false;
    markChanged();
    return true;
}

void PWave::setTimeSpanText(const char* text)
{
    if (!text || !*text) return;
    const double number = readDouble(text);
    // NaN has to be caught before the clamp, which would pass it through. Numbers are limited to
    // the range, so 60 becomes 10 and a negative number becomes 0.00125: a window in samples
    // cannot be set by text.
    const float span = std::isnan(number) ? kSmallestTypedSpan
                                          : std::clamp(static_cast<float>(number), kSmallestTypedSpan, kLargestSpan);
    storeSpan(span);
    recordFileReason();
}

int32_t PWave::setNumericValue(int32_t, float x)
{
    // Undoes the division by 1024 in numericValue: 0.5 s is read as about 0.000488 and comes back
    // as 0.5 s.
    const float span = x * 1024.0f;
    if (std::isnan(span)) return 0;
    return storeSpan(std::clamp(span, kSmallestTypedSpan, kLargestSpan)) ? 1 : 0;
}

bool PWave::takeNewSamples(int slot)
{
    const int index = indexOf(slot);
    if (index < 0) return false;
    bool verdict = false;
    if (link_) {
        const int linked = link_->indexOf(slot);
        verdict = linked >= 0 && link_->newSamples_[linked].load();
    } else {
        const int32_t snapshot = source_ ? source_->positionSnapshot[index].load() : 0;
        int32_t advance = snapshot - lastReadPosition_[index].load();
        // The position wraps at the ring's end: with a length of 1000, going from 990 to 10 gives
        // -980, corrected to 20.
        if (advance < 0 && source_) advance += source_->ringLength();
        const float rate = source_ ? source_->historyRate() : 0.0f;
        // At 48000 samples a second, a span of 1 s needs an advance of more than 1599 samples,
        // while shorter spans need just their own length. fabs lets a negative span count as a
        // long one.
        const auto threshold = static_cast<int32_t>(std::min(std::fabs(timeSpan_.load()), kNewSamplesSpan) * rate);
        verdict = advance > threshold;
        // The position moves on with a positive verdict alone, so small advances add up over
        // several calls.
        if (verdict) lastReadPosition_[index].store(snapshot);
        newSamples_[index].store(verdict);
    }
    const float span = timeSpan();
    if (lastSeenSpan_[index].exchange(span) != span) {
        viewChanged.store(true);
        return true;
    }
    return verdict;
}

int32_t PWave::sampleCount() const
{
    const float span = timeSpan();
    if (span < 0.0f) return static_cast<int32_t>(-span);
    const float rate = source_ ? source_->historyRate() : 0.0f;
    return static_cast<int32_t>(span * rate);
}

bool PWave::requestWindow(int, float extraSeconds, int32_t windowSamples)
{
    if (!source_) return false;
    const float rate = source_->historyRate();
    int64_t need = windowSamples;
    // Short windows, up to 0.1 s, also need room for the trigger search. At 48000 samples a
    // second, 2400 samples with 0.5 s extra and a factor of 1 need 2400 + 24000 + 65536 = 91936.
    if (static_cast<float>(windowSamples) / std::max(1.0f, rate) <= kTriggerWindowSeconds)
        need += static_cast<int64_t>(extraSeconds * rate);
    need += int64_t{kWindowMargin} * source_->interpolationFactor;
    const auto bounded = static_cast<int32_t>(std::min<int64_t>(need, 1 << 23));
    source_->requireLength(bounded);
    return bounded <= source_->ringLength();
}

bool PWave::windowReady() const
{
    if (link_) return link_->windowReady();
    if (!trigger_) return false;
    const float rate = source_ ? source_->historyRate() : 0.0f;
    const float span = timeSpan_.load();
    const int32_t window = span < 0.0f ? static_cast<int32_t>(-span) : static_cast<int32_t>(span * rate);
    // This is the limit that matters for a negative span, which always passes the test below: 9600
    // samples at 48000 a second last 0.2 s and are not drawn triggered.
    if (static_cast<float>(window) / std::max(1.0f, rate) > kTriggerWindowSeconds) return false;
    return span <= kTriggerSpanLimit;
}

const char* PWave::storageText(int32_t, std::span<char> out) const
{
    if (!isStored()) return nullptr;
    std::snprintf(out.data(), out.size(), "%f", static_cast<double>(timeSpan_.load()));
    return out.data();
}

const char* PWave::valueText(std::span<char> out) const
{
    std::snprintf(out.data(), out.size(), "%.5f", static_cast<double>(timeSpan_.load()));
    return out.data();
}

PMpx::PMpx(const ParamContext& context, int32_t id, const WaveSpec& spec, const ParamNames& names)
    : PWave(context, id, spec, names)
{
    // The base constructor has set the Wave code; the new code is what makes scaleTimeSpan leave a
    // negative span alone.
    becomeSpectrum();
}
