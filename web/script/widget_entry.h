#pragma once

#include "web/script/script_text.h"

#include <cstdint>

class Param;

// The text of one HTTP worker's widget script collected between two sends.
using WidgetScriptBuffer = BoundedText<65536>;

// What every entry line of a parameter shares: the head arguments (id,
// enabled word, active word) and the labels and value-texts lists, four
// double-quoted strings each, one per display format.
struct EntryHead {
    static constexpr std::size_t kListCapacity = 803;

    char idText[48] = {};
    BoundedText<kListCapacity> labels;
    BoundedText<kListCapacity> values;

    // Builds all three from the parameter, asking its display texts for the client slot.
    void build(Param& param, int client);
};

// Appends the entry line (or block) of the parameter's kind to out.
void writeWidgetEntry(Param& param, int client, const EntryHead& head, WidgetScriptBuffer& out);
