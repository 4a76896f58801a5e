/*
 * Reads the levels of one-bar and two-bar meters for a client slot and prepares them for sending.
 * Bad values are first set to 0 and noted in a process-wide list; then, if the meter has a range
 * other than 0, the values go onto its logarithmic scale, while negative ones pass through
 * untouched. meterLevelWord turns a finished level into a record word, so it must come after the
 * conversion.
 */
#include "web/channels/meter_readouts.h"

#include "config/error_report.h"
#include "params/p_display_meters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr float kSaneLimit = 4e11f;
// Keeps the logarithm's argument above 0; the lowest result is 20 log10(1e-11) = -220 dB.
constexpr float kLogFloor = 1e-11f;
constexpr float kLn10 = 2.3025851f;
constexpr float kFullScale = 16384.0f;
constexpr std::size_t kListSize = 192;
constexpr std::size_t kReportLength = 254;
constexpr char kNanMessage[] = "GUI: Saw NAN.\n\nThis is not a serious problem but it should not happen.\n\n";

// The items of every bad value seen so far, per meter kind: grows up to 191
// characters, never cleared, so the record shows which meters went wrong.
struct NanList {
    std::mutex mutex;
    char text[kListSize] = {};
};

// The static is built once, on the first call, and shared by all threads. Two-bar meters have a
// list of their own, so neither kind uses up the other's space.
NanList& oneBarList()
{
    static NanList list;
    return list;
}

NanList& twoBarList()
{
    static NanList list;
    return list;
}

// Comparisons with NaN are false, so this rejects NaN as well as infinities and values at or
// beyond the limit.
bool sane(float v) { return v > -kSaneLimit && v < kSaneLimit; }

void reportBadValue(NanList& list, const char* tag, int32_t id)
{
    // Held through the report as well, so the reports of one list go out in the order it grew.
    std::lock_guard lock(list.mutex);
    const std::string item = std::string(tag) + std::to_string(id) + " ";
    const std::size_t used = std::strlen(list.text);
    // The last item may be cut short, and once the list is full nothing more is added. A meter
    // that stays bad adds its item on each read, for example "1a57 " for id 57.
    const std::size_t taken = std::min(item.size(), kListSize - 1 - used);
    std::memcpy(list.text + used, item.data(), taken);
    list.text[used + taken] = '\0';
    // The message takes 72 of the 254 characters, so at most 182 of the list's 191 are reported.
    const std::string report = (std::string(kNanMessage) + list.text).substr(0, kReportLength);
    ErrorReport::report(report.c_str(), ErrorReport::NotANumber);
}

// 20 log10(v) over the scale, plus 1: 1.0 at the top, 0.0 one scale below.
float onScale(float v, float k) { return 20.0f * k * std::log(std::max(v, kLogFloor)) + 1.0f; }

float floored(float v) { return std::max(v, 0.0f); }

} // namespace

std::array<float, 5> readDisplayOneValues(const PDisplayOne& meter, int slot)
{
    const MeterLevels l = meter.levels(slot);
    std::array<float, 5> v{l.main, l.extra, l.overlay, l.gate, l.median};
    static constexpr const char* kTags[5] = {"1a", "1g", "1bl", "1bg", "1m"};
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (sane(v[i])) continue;
        v[i] = 0.0f;
        reportBadValue(oneBarList(), kTags[i], meter.id());
    }
    // The range's sign says nothing about the scale's size. A range of 0 leaves the values linear
    // and must return before the division below.
    const float range = std::fabs(meter.range());
    if (range == 0.0f) return v;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] < 0.0f) continue;
        // With a range of 60, a level of 0.1 is -20 dB and becomes 1 - 20/60 = 0.667.
        v[i] = 20.0f * std::log(std::max(v[i], kLogFloor)) / kLn10 / range + 1.0f;
        // Only main and extra stop at 0. The others may fall below it, and meterLevelWord then
        // sends them as no value.
        if (i < 2) v[i] = floored(v[i]);
    }
    return v;
}

std::array<float, 10> readDisplayTwoValues(const PDisplayTwo& meter, int slot)
{
    const MeterLevels a = meter.levels(slot, 0);
    const MeterLevels b = meter.levels(slot, 1);
    std::array<float, 10> v{a.main, b.main, a.extra, b.extra, a.overlay, b.overlay, a.gate, b.gate, a.median, b.median};
    static constexpr const char* kTags[5] = {"2a", "2g", "2bl", "2bg", "2m"};
    for (std::size_t pair = 0; pair < 5; ++pair) {
        // One bad bar sets both bars of its pair to 0, with a single report for the two.
        if (sane(v[2 * pair]) && sane(v[2 * pair + 1])) continue;
        v[2 * pair] = v[2 * pair + 1] = 0.0f;
        reportBadValue(twoBarList(), kTags[pair], meter.id());
    }
    if (meter.range() == 0.0f) return v;
    const float k = meter.logFactor();
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] < 0.0f) continue;
        const std::size_t array = i / 2;
        const bool secondBar = (i % 2) == 1;
        // The gate pair matches none of these branches and stays as read, as does a linear second
        // overlay. For the overlay, 0.9 leaves 0.1 and gives about 46 k; from 1.0 up the floor
        // applies.
        if (array < 2) v[i] = floored(onScale(v[i], k));
        else if (array == 2 && !(secondBar && meter.secondOverlayLinear()))
            v[i] = -20.0f * k * std::log(std::max(1.0f - v[i], kLogFloor)); // the headroom, sign turned
        else if (array == 4) v[i] = onScale(v[i], k);
    }
    return v;
}

int32_t readDisplayTwoColour(PDisplayTwo& meter, int bar)
{
    const MeterColours& c = meter.colours();
    // Reading has a side effect, so call this once per bar and record; another call would shorten
    // the hold.
    if (meter.takeHoldStep(bar) > 0.0f) return c.hold;
    return c.fixedSet ? c.fixed : c.base;
}

int32_t meterLevelWord(float level)
{
    if (level < 0.0f) return 65535;
    // The 0.5 rounds to the nearest word: level 0.5 gives 8192. The comparison comes before the
    // cast, so a level too large for an integer gives 16384.
    const float word = kFullScale * level + 0.5f;
    return word < kFullScale ? static_cast<int32_t>(word) : static_cast<int32_t>(kFullScale);
}
