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
    // Whether a press number, above 0, is a copy for the client slot of a
    // press carried out; records nothing.
    virtual bool pressIsCopy(int slot, int32_t press) = 0;
    // Whether a typed text, numbered change by its page (0: not numbered),
    // is the client's repeat of a change already applied, which must not be
    // taken again (see TypedKeyRepeats).
    virtual bool repeatsEarlierWrite(int slot, int32_t id, std::string_view text, int32_t change) = 0;
    // A press of the button for the client slot, numbered press (0: a press
    // with no number, which acts each time it comes); it is carried out by
    // actOnPresses.
    virtual void pressButton(Param& button, int slot, int32_t press) = 0;
    // Records a zoom step numbered by its page (above 0) for the client slot
    // as it is done; false when one of that number was done already (in
    // this request too), and the step is then not done again.
    virtual bool takeStep(int slot, int32_t step) = 0;
    // Carries out the request's presses, in the order they came, once every
    // value of the request is written, and before its reply is made.
    virtual void actOnPresses() = 0;
    virtual void unknownWidget(int32_t id) = 0;

protected:
    ~WidgetWriteEffects() = default;
};
