#pragma once

#include "web/channels/update_group_parser.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class GraphWorkspace;
class Param;
class ParamTree;
class RecordWords;
class WidgetWriteEffects;

// Carries out an update path and writes its groups' records: reads the path
// once, applies its presses and values, then, group by group, finds the
// widget, works out whether its record is forced or due and writes it (at
// most one) into the words.
class UpdatePathWriter {
public:
    static constexpr int kRemoteControlSlot = 29;
    static constexpr int kOverflowSlot = 30;
    static constexpr int kUnownedSlot = 0;

    UpdatePathWriter(ParamTree& tree, GraphWorkspace& graphs, WidgetWriteEffects& effects)
        : tree_(tree), graphs_(graphs), effects_(effects)
    {
    }

    // Carries out what an update path asks, before any record is written:
    // takes its button presses, writes its values (a numbered zoom step is
    // done with its group), then carries out its new presses, so that a
    // button acts on what was sent with it whatever order the groups come
    // in, and every record shows the state after them all. A page sends a
    // request whose answer was lost again whole, so a path that carries a
    // copy of a press or zoom step already done was served before: its
    // values were written and its steps done then, and done again they would
    // zoom twice, or, after its presses acted, undo or move what the presses
    // did (put back the key a button used, or a removed row's change into the
    // row that moved up). Its groups then write no value and zoom no step.
    // firstSlot: the session's first client slot (29 for the remote-control
    // session, whose every group is forced).
    void applyPath(const char* groups, int firstSlot);

    // The groups of the path applyPath read, at most UpdateGroupParser::kMaxGroups.
    std::size_t groupCount() const { return groups_.size(); }

    // Writes the record of the path's group at index, when one is due: one
    // forced, one that carries a value, or one whose widget had changed for
    // the client before the path's writes.
    void writeGroup(std::size_t index, RecordWords& words);

    // Gives the client back the changes applyPath took for the groups from
    // index on, whose records no reply showed: the next request shows them.
    void keepUnshownChanges(std::size_t index);

private:
    // One group as the path gave it: its numbers (those a short group keeps
    // from the one before included) from first on in numbers_, its client
    // slot, and whether its widget had changed for that client before the
    // path's writes.
    struct ReadGroup {
        std::size_t first;
        int last;
        int slot;
        bool changed;
    };

    ParamTree& tree_;
    GraphWorkspace& graphs_;
    WidgetWriteEffects& effects_;
    int firstSlot_ = kUnownedSlot;
    std::vector<int32_t> numbers_;
    std::vector<ReadGroup> groups_;

    void readPath(const char* groups);
    UpdateGroup group(const ReadGroup& read) const { return {numbers_.data() + read.first, read.last}; }
    // Whether the path carries no copy of a press done: its values are written.
    bool takePresses();
    void writeValue(ReadGroup& read, bool writesValues);
};
