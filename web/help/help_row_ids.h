#pragma once

#include <cstdint>
#include <span>

// The ids first..last, both included.
struct HelpIdRange {
    int32_t first;
    int32_t last;
};

// The help table's rows by id. Every row sets a text and a shown flag; an id
// without a row keeps the empty text, not shown. Which ids have a row, and
// which of those are shown, is fixed data; only the texts of the settings the
// tree registers are ever read.
std::span<const HelpIdRange> helpIdsWithText();    // rows with a text
std::span<const HelpIdRange> helpIdsShown();       // those of them shown
std::span<const HelpIdRange> helpIdsShownEmpty();  // shown rows with the empty text
