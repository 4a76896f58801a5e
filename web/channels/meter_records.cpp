#include "params/p_display_meters.h"
#include "web/channels/meter_readouts.h"
#include "web/channels/widget_kinds.h"
#include "web/script/widget_type.h"

#include <cmath>

namespace {

constexpr int32_t kHoldColour = 16;

// The sized head, then the scale's span in whole dB and whether the bars are aligned to the right.
int32_t beginMeterRecord(const GroupCall& call, WidgetType type, float range)
{
    const int32_t start = beginRecord(call, type);
    putDisplayState(call, call.g(2), call.g(3));
    call.words->put(static_cast<int64_t>(std::lround(std::fabs(range))));
    call.words->put(range > 0.0f ? 1 : 0);
    return start;
}

void putLevels(const GroupCall& call, float first, float second)
{
    call.words->put(meterLevelWord(first));
    call.words->put(meterLevelWord(second));
}

// A meter without a colour of its own takes it from its main value: 0 to -5 give 0 to 5.
int32_t derivedColour(float main)
{
    for (int32_t code = 0; code <= 5; ++code)
        if (main == -static_cast<float>(code)) return code;
    return -1;
}

} // namespace

void writeDisplayOneGroup(const GroupCall& call)
{
    if (!call.due()) return;
    const auto& meter = static_cast<const PDisplayOne&>(call.param);
    const auto v = readDisplayOneValues(meter, call.slot);
    const int32_t start = beginMeterRecord(call, WidgetType::DisplayOne, meter.range());
    putLevels(call, v[0], v[1]);
    putLevels(call, v[2], v[4]);
    call.words->put(meter.colour() != -1 ? meter.colour() : derivedColour(v[0]));
    call.words->put(0); // no error text
    finishRecord(call, start);
}

void writeDisplayTwoGroup(const GroupCall& call)
{
    if (!call.due()) return;
    auto& meter = static_cast<PDisplayTwo&>(call.param);
    const auto v = readDisplayTwoValues(meter, call.slot);
    const int32_t start = beginMeterRecord(call, WidgetType::DisplayTwo, meter.range());
    putLevels(call, v[0], v[1]);
    putLevels(call, v[2], v[3]);
    // The gate pair takes the overlay's place when it reaches further.
    const bool gate = v[6] + v[7] > v[4] + v[5];
    putLevels(call, gate ? v[6] : v[4], gate ? v[7] : v[5]);
    putLevels(call, v[8], v[9]);
    call.words->put(gate ? 1 : 0);
    call.words->put(readDisplayTwoColour(meter, 0) == kHoldColour ? 1 : 0);
    call.words->put(readDisplayTwoColour(meter, 1) == kHoldColour ? 1 : 0);
    finishRecord(call, start);
}
