#include "params/p_float.h"
#include "params/p_int.h"
#include "web/channels/widget_kinds.h"
#include "web/script/widget_type.h"

#include <cstring>

namespace {

constexpr std::size_t kValueTextMax = 255;

bool isInteger(const Param& p) { return p.typeCode() == ParamTypeCode::Int; }

// The write of a slider group: 1 a slider position, 2 a typed number.
void applySliderWrite(const GroupCall& call, ParamSlider& slider)
{
    const bool listed = call.param.isListed();
    if (call.g(5) == 1 && listed) {
        // Integer sliders send the position in one number, float sliders in two halves.
        const int32_t position = isInteger(call.param)
                                     ? call.g(6)
                                     : static_cast<int32_t>(static_cast<uint32_t>(call.g(6)) +
                                                            (static_cast<uint32_t>(call.g(7)) << 16));
        slider.setFromSlider(static_cast<float>(position) / slider.stepCount());
    } else if (call.g(5) == 2 && listed && call.param.typeCode() != ParamTypeCode::Tilt) {
        const TypedText typed(call);
        slider.setFromTypedText(typed.text);
    }
    call.effects.afterWrite();
}

// A step count or position as two words, the high half 0 for integer sliders.
void putNumber(const GroupCall& call, int32_t value)
{
    call.words->put(value & 0xFFFF);
    call.words->put(isInteger(call.param) ? 0 : (static_cast<uint32_t>(value) >> 16));
}

int32_t positionSteps(float position, float steps) { return static_cast<int32_t>(position * steps + 0.5f); }

} // namespace

void writeSliderGroup(const GroupCall& call)
{
    auto* slider = dynamic_cast<ParamSlider*>(&call.param);
    if (slider == nullptr) return;
    if (call.writes()) applySliderWrite(call, *slider);
    if (!call.shown()) return;

    const float steps = slider->stepCount();
    const int32_t start = beginRecord(call, WidgetType::Slider);
    putDisplayState(call, call.g(2), call.g(3));
    putNumber(call, static_cast<int32_t>(steps));
    putNumber(call, positionSteps(slider->sliderPosition(), steps));
    putNumber(call, positionSteps(slider->savedPosition(), steps));

    // The value text (after the display text's first "|") is copied out before
    // the number text reuses the client's display buffer.
    char valueText[kValueTextMax + 1] = {};
    const char* shown = call.param.displayText(call.slot, 0);
    const char* bar = shown ? std::strchr(shown, '|') : nullptr;
    if (bar) std::strncpy(valueText, bar + 1, kValueTextMax);
    const std::size_t valueLength = std::strlen(valueText);
    call.words->put(static_cast<int32_t>(valueLength));
    call.words->putText(valueText, valueLength);

    const char* number = slider->numberText(call.slot, 0);
    const std::size_t numberLength = number ? std::strlen(number) : 0;
    call.words->put(static_cast<int32_t>(numberLength));
    call.words->putText(number ? number : "", numberLength);
    finishRecord(call, start);
}
