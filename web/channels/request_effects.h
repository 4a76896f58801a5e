#pragma once

#include "web/channels/widget_write_effects.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class ActionTurn;
class ParamTree;
class PressRecord;
class TypedKeyRepeats;
class WebActionHost;

// The presses and typed key texts of one request from a peer: a press is a
// copy when the press record has its number for the slot; a new one is
// recorded as its turn to be carried out comes, after every value of its
// request is written, so that no press is recorded whose request the stop
// cut short before it, and a press whose number came twice in one request
// is carried out once. It is recorded before it acts, under the server
// mutex: a key press lets the mutex go while its key is derived, and a copy
// arriving meanwhile is then a copy.
class RequestEffects : public WidgetWriteEffects {
public:
    RequestEffects(ParamTree& tree, PressRecord& record, uint32_t peer, TypedKeyRepeats& keyRepeats,
                   WebActionHost* host)
        : tree_(tree), record_(record), peer_(peer), keyRepeats_(keyRepeats), host_(host)
    {
    }

    bool pressIsCopy(int slot, int32_t press) override;
    bool repeatsEarlierWrite(int slot, int32_t id, std::string_view text, int32_t change) override;
    void pressButton(Param& button, int slot, int32_t press) override;
    bool takeStep(int slot, int32_t step) override;
    void actOnPresses() override;

protected:
    ~RequestEffects() = default;

    // Runs act, which carries out a press, in the press's turn among the
    // requests' presses.
    virtual void inPressTurn(const std::function<void(ActionTurn&)>& act) = 0;

private:
    struct Press {
        Param* button;
        int slot;
        int32_t number;
    };

    ParamTree& tree_;
    PressRecord& record_;
    uint32_t peer_;
    TypedKeyRepeats& keyRepeats_;
    WebActionHost* host_;
    // The request's presses, in the order they came, until its values are written.
    std::vector<Press> presses_;
};
