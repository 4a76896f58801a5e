/*
 * Gathers a request's presses and carries them out together, in the order they came. pressButton
 * only queues a press; its number is recorded in actOnPresses, while pressIsCopy merely asks the
 * record.
 */
#include "web/channels/request_effects.h"

#include "web/actions/typed_key_repeats.h"
#include "web/actions/web_actions.h"
#include "web/server/press_record.h"

bool RequestEffects::pressIsCopy(int slot, int32_t press) { return record_.isCopy(slot, peer_, press); }

bool RequestEffects::repeatsEarlierWrite(int slot, int32_t id, std::string_view text, int32_t change)
{
    // An update request's new presses were all taken before its first value.
    return keyRepeats_.repeats(slot, id, text, change, tree_, !presses_.empty());
}

void RequestEffects::pressButton(Param& button, int slot, int32_t press)
{
    presses_.push_back({&button, slot, press});
}

bool RequestEffects::takeStep(int slot, int32_t step) { return record_.take(slot, peer_, step); }

void RequestEffects::actOnPresses()
{
    for (const Press& press : presses_) {
        // take refuses a number already recorded, and that press is skipped. Presses numbered 0
        // bypass the record and always act.
        if (press.number > 0 && !record_.take(press.slot, peer_, press.number)) continue;
        inPressTurn([this, &press](ActionTurn& turn) {
            keyRepeats_.carryOutPress(tree_, [&] { applyWebAction(*press.button, tree_, host_, turn); });
        });
    }
    // Leaves nothing for a second call to repeat.
    presses_.clear();
}
