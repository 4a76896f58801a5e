#pragma once

#include "params/param_types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The update channel's clients send a changed text again with every request
// until two replies have come back, and send a request whose reply was lost
// again whole. A key field's text is used and emptied by its button; a repeat
// arriving after that press would put the used text back, arm the button on
// every client and let a later stray click take the old text into use again.
// So a client slot's write of a key field that repeats what the same slot
// wrote there in its previous update request is known as the repeat of a
// change already applied, and is not taken again. Typing the same text anew
// is taken: the client's requests in between carry no write of the field.
// Used only with the server mutex held.
class TypedKeyRepeats {
public:
    // Whether this write of field id by the slot repeats the slot's write of
    // it in the previous request; records it for the slot's next request.
    // Always false for other fields and for slot 0, which no client owns.
    bool repeats(int slot, int32_t id, std::string_view text);

    // Ends an update request of the session whose slots begin at firstSlot:
    // what its two slots wrote now is what they wrote last.
    void endRequest(int firstSlot);

    // A new session took the slots from firstSlot on: its first write of a
    // text repeats nothing, whatever the slots' former session wrote.
    void forgetSession(int firstSlot);

private:
    static constexpr std::size_t kFields = 2;
    // A fingerprint of a written text, so that no secret is kept; 0: no write.
    using Writes = std::array<std::size_t, kFields>;

    std::array<Writes, kClientSlots> previous_{};
    std::array<Writes, kClientSlots> current_{};
};
