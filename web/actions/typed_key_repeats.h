#pragma once

#include "params/param_types.h"
#include "platform/recent_numbers.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

class ParamTree;

// The update channel's clients send a changed text again with every request
// until two replies have come back, and send a request whose reply was lost
// again whole. A key field's text is used and emptied by its button; a repeat
// arriving after that press would put the used text back, arm the button on
// every client and let a later stray click take the old text into use again.
// Two rules tell such repeats:
// - A write of the very text a press last took from the field, while the key
//   that press made is still in use, is not taken, whichever page sends it:
//   tabs of one session share their client slots and their requests
//   interleave, so only the text tells a repeat there. Typed anew it would
//   ask for the key in use, which changes nothing; once another key is in
//   use it is taken.
// - A page numbers each change of a text it sends (the sixth number of the
//   text's group) from its press counter, which counts on from the page's
//   own random start, so that no two pages of a session number alike; every
//   request that sends the change again carries its number. A numbered write
//   is taken once: a repeat of its number for the slot is not taken,
//   whatever other pages of the session sent between, so that a tab whose
//   network failed never puts back a key another tab has replaced since.
//   Typing anew is a new number, and taken.
// - A client that numbers none (a script): a client slot's write that
//   repeats what the same slot wrote in its previous request is not taken,
//   so that a repeat never undoes what another session typed meanwhile.
//   Typing the same text anew is taken: the client's requests in between
//   carry no write of the field.
// Only fingerprints of the texts are kept, so that no secret is. Used only
// with the server mutex held.
class TypedKeyRepeats {
public:
    // Whether this write of field id by the slot, numbered change (0: not
    // numbered), is a repeat by the rules; records it. Always false for
    // other fields and in a request that carries a new press (withNewPress):
    // the page built that request anew, and its press acts on the text sent
    // with it. The number and slot rules hold for client slots only, not
    // slot 0, which no client owns.
    bool repeats(int slot, int32_t id, std::string_view text, int32_t change, ParamTree& tree, bool withNewPress);

    // Carries out a press (act), noting the text it took into use: that of
    // a key field the press emptied.
    void carryOutPress(ParamTree& tree, const std::function<void()>& act);

    // Ends an update request of the session whose slots begin at firstSlot:
    // what its two slots wrote now is what they wrote last.
    void endRequest(int firstSlot);

    // A new session took the slots from firstSlot on: its first write of a
    // text repeats nothing that the slots' former session wrote.
    void forgetSession(int firstSlot);

private:
    static constexpr std::size_t kFields = 2;
    // A fingerprint of a text; 0: none.
    using Writes = std::array<std::size_t, kFields>;
    struct TakenIntoUse {
        std::size_t text = 0;
        std::size_t key = 0;
    };

    // The numbers of a slot's last numbered writes: far more changes than
    // a page sends again before its answers come.
    static constexpr std::size_t kKeptChanges = 16;
    using Changes = RecentNumbers<kKeptChanges>;
    static bool seenBefore(Changes& kept, int32_t change);

    std::array<Changes, kClientSlots> changes_{};
    std::array<Writes, kClientSlots> previous_{};
    std::array<Writes, kClientSlots> current_{};
    std::array<TakenIntoUse, kFields> taken_{};
};
