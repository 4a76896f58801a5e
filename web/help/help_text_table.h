#pragma once

#include <array>
#include <cstdint>

// The help text and shown flag of every parameter id from 0 to 11999. The
// widget script attaches a text to its widget only where the flag is set and
// the text is not empty. The texts are compiled-in constants; the table only
// points to them and never changes after construction, so readers need no lock.
class HelpTextTable {
public:
    static constexpr int32_t kIdLimit = 12000;

    HelpTextTable();

    // Whether the id lies in 0..11999 and its text is to be written.
    bool isShown(int32_t id) const
    {
        return static_cast<uint32_t>(id) < static_cast<uint32_t>(kIdLimit) && shown_[static_cast<std::size_t>(id)];
    }
    // The id's help text; the empty text for an id outside 0..11999 or without one. Never null.
    const char* text(int32_t id) const
    {
        if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(kIdLimit)) return "";
        return texts_[static_cast<std::size_t>(id)];
    }

private:
    std::array<const char*, kIdLimit> texts_;
    std::array<bool, kIdLimit> shown_;
};
