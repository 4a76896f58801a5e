#pragma once

#include <cstdint>

// One symbol's code: the low `length` bits of `code`, the branch taken at the
// root in the most significant of them.
struct HuffmanCode {
    uint64_t code = 0;
    uint32_t length = 0;
};

// A node of a code tree; leaves have no children and carry their symbol and,
// once the codes are given out, their code.
struct HuffmanNode {
    HuffmanNode* left = nullptr;
    HuffmanNode* right = nullptr;
    int32_t symbol = 0;
    uint64_t code = 0;
    uint32_t length = 0;
    bool coded = false;
};

struct SortedListEntry {
    uint32_t weight = 0;
    HuffmanNode* node = nullptr;
    uint32_t sequence = 0;
};
