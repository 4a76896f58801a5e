#pragma once

#include <cstdint>
#include <string_view>

class Param;

// What a group's write does beyond its widget: the request's bookkeeping, the
// button presses of the client slots, the repeats of typed texts and the
// report of an unknown widget.
class WidgetWriteEffects {
public:
    // A write was carried (applied or refused): settings dirty, autosave
    // restarted, the request applies the settings after its reply.
    virtual void afterWrite() = 0;
    // Whether a press number is a new press for the client slot, not a copy
    // of one carried out; records it when it is.
    virtual bool takeButtonPress(int slot, int32_t press) = 0;
    // Whether a typed text is the client's repeat of a change already
    // applied, which must not be taken again (see TypedKeyRepeats).
    virtual bool repeatsEarlierWrite(int slot, int32_t id, std::string_view text) = 0;
    // A press of the button to carry out; the channel carries it out once
    // every value of its request is written.
    virtual void runAction(Param& button) = 0;
    virtual void unknownWidget(int32_t id) = 0;

protected:
    ~WidgetWriteEffects() = default;
};
