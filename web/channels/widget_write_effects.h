#pragma once

#include <cstdint>

class Param;

// What a group's write does beyond its widget: the request's bookkeeping, the
// button presses of the client slots and the report of an unknown widget.
class WidgetWriteEffects {
public:
    // A write was carried (applied or refused): settings dirty, autosave
    // restarted, the request applies the settings after its reply.
    virtual void afterWrite() = 0;
    // Whether a press number is new for the client slot; stores it when it is.
    virtual bool takeButtonPress(int slot, int32_t press) = 0;
    virtual void runAction(Param& button) = 0;
    virtual void unknownWidget(int32_t id) = 0;

protected:
    ~WidgetWriteEffects() = default;
};
