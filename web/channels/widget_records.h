#pragma once

#include "web/channels/update_group_parser.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class GraphWorkspace;
class ParamTree;
class RecordWords;
class WidgetWriteEffects;

// The update channel's step for one group: finds the widget, works out its
// client slot and whether its record is forced or due, applies the group's
// write and writes the widget's record (at most one) into the words.
class WidgetRecordWriter {
public:
    static constexpr int kRemoteControlSlot = 29;
    static constexpr int kOverflowSlot = 30;
    static constexpr int kUnownedSlot = 0;

    WidgetRecordWriter(ParamTree& tree, GraphWorkspace& graphs, WidgetWriteEffects& effects)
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
    // firstSlot as for writeGroup.
    void applyPath(const char* groups, int firstSlot);

    // Writes the record of the path's next group, when one is due, after
    // applyPath: one forced, one that carries a value, or one whose widget
    // had changed for the client before the path's writes.
    // firstSlot: the session's first client slot (29 for the remote-control
    // session, whose every group is forced).
    void writeGroup(const UpdateGroup& group, int firstSlot, RecordWords& words);

private:
    ParamTree& tree_;
    GraphWorkspace& graphs_;
    WidgetWriteEffects& effects_;

    // Whether the path carries no copy of a press done: its values are written.
    bool takePresses(const char* groups, int firstSlot);
    void writeValue(const UpdateGroup& group, int firstSlot, bool writesValues);

    // Whether each group's widget had changed for its client before the
    // path's writes, in the path's order, and the next group's place.
    std::vector<uint8_t> changed_;
    std::size_t nextGroup_ = 0;
};
