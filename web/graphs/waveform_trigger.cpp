/*
 * Works out how far a client's waveform window is shifted back from its position in the sample
 * ring. A linked wave supplies its own shift; otherwise a window of at most 0.1 s is searched for
 * the peak of the smoothed level, and a longer one stays at 0. The search leaves its end and its
 * level in OldSamples, so the next call carries on from there. Either way the movement of the
 * trigger is recorded afterwards.
 */
#include "web/graphs/waveform_trigger.h"

#include "params/p_wave.h"

#include <algorithm>

namespace {

constexpr float kLongWindowSeconds = 0.1f;
constexpr int32_t kNewestSkipped = 256;

// The second remainder brings a negative x into 0..size-1: -3 with size 10 gives 7. size must be
// above 0, which findTrigger checks.
int32_t wrap(int64_t x, int32_t size) { return static_cast<int32_t>(((x % size) + size) % size); }

// The smoothed level's highest point between the client's previous search end
// and the newest searchable sample; returns the window offset that centres it.
int32_t searchPeak(PWave& wave, OldSamples& h, int idx, int32_t n, float rate)
{
    const int32_t size = h.ringLength();
    const int32_t position = h.positionSnapshot[idx].load();
    // Samples before start only feed the smoothing and cannot become the peak.
    int32_t start = wrap(int64_t{h.triggerSearchIndex[idx].load()} + n / 4, size);
    int32_t lookBack = n;
    if (wave.wideTriggerSearch()) lookBack = std::max(n, static_cast<int32_t>(kLongWindowSeconds * rate));
    const int32_t end = wrap(int64_t{position} - lookBack - kNewestSkipped * h.interpolationFactor, size);
    // Longer windows smooth more: 2400 samples give about 0.023, while 225 or fewer reach the 0.25
    // cap.
    const float a = std::min(0.25f, (2400.0f / static_cast<float>(n)) * 0.0234375f);
    int32_t from = h.triggerSearchIndex[idx].load();
    float level = h.triggerLevel[idx].load();
    // A forward distance above half the ring means start already lies past end; both loops are
    // then empty and the peak falls on end.
    if (wrap(int64_t{end} - start, size) > size / 2) from = start = end;
    int32_t peak = from;
    if (PWave::kTriggerSpanLimit > wave.ownTimeSpan()) {
        for (int32_t p = from; p != start; p = (p + 1 == size) ? 0 : p + 1)
            level = level * (1.0f - a) + h.sampleAt(p) * a;
        float best = 0.0f;
        for (int32_t p = start; p != end; p = (p + 1 == size) ? 0 : p + 1) {
            level = level * (1.0f - a) + h.sampleAt(p) * a;
            // On equal levels the later sample wins; if the level stays negative, the peak remains
            // at from.
            if (level >= best) {
                best = level;
                peak = p;
            }
        }
    }
    h.triggerSearchIndex[idx].store(end);
    h.triggerLevel[idx].store(level);
    return wrap(int64_t{position} - (int64_t{peak} + n / 2), size);
}

// How far the trigger moved since the last drawing; -1 once that is unknown.
void noteTrigger(OldSamples& h, int idx, int32_t offset)
{
    const int32_t size = h.ringLength();
    const int32_t writeIndex = h.writeIndex.load();
    const int64_t written = int64_t{writeIndex} - h.lastSeenWriteIndex.load() + int64_t{h.wrapCount.exchange(0)} * size;
    h.lastSeenWriteIndex.store(writeIndex);
    if (written > size / 2) {
        h.lastTriggerOffset[idx].store(-1);
        h.samplesSinceTrigger[idx].store(-1);
        return;
    }
    const int32_t trigger = h.positionSnapshot[idx].load() - offset;
    int32_t d = trigger - h.lastTriggerOffset[idx].load();
    h.lastTriggerOffset[idx].store(trigger);
    // The trigger passed the ring's end: from 4000 to 100 in a ring of 4096 is an advance of 196.
    if (d < 0) d += size;
    const int32_t advance = h.samplesSinceTrigger[idx].load();
    // Once the count is -1, this line keeps it at -1.
    h.samplesSinceTrigger[idx].store((trigger < 0 || d < 0 || advance < 0) ? -1 : advance + d);
}

} // namespace

void findTrigger(PWave& wave, int slot, int32_t n)
{
    const int idx = slot + wave.clientOffset();
    OldSamples* h = wave.source();
    if (idx < 0 || idx >= kClientSlots || h == nullptr || h->ringLength() <= 0 || n <= 0) return;
    const float rate = std::max(1.0f, h->historyRate());
    int32_t offset = 0;
    if (PWave* linked = wave.link()) {
        const int linkedIdx = slot + linked->clientOffset();
        const float phase = (linkedIdx >= 0 && linkedIdx < kClientSlots) ? linked->triggerOffset[linkedIdx].load() : 0.0f;
        wave.triggerOffset[idx].store(phase);
        offset = static_cast<int32_t>(phase * rate);
        noteTrigger(*h, idx, offset);
        return;
    }
    wave.triggerOffset[idx].store(0.0f);
    if (static_cast<float>(n) / rate > kLongWindowSeconds) h->triggerLevel[idx].store(0.0f);
    else offset = searchPeak(wave, *h, idx, n, rate);
    noteTrigger(*h, idx, offset);
    wave.triggerOffset[idx].store(static_cast<float>(offset) / rate);
}
