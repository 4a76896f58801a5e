#pragma once

#include "web/channels/update_group_parser.h"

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

    // Takes the button presses and numbered zoom steps of an update path,
    // before any of its groups is written; each new press is handed on to be
    // carried out once the path's values are written, and a new zoom step is
    // done by its group. A page sends a request whose answer was lost again
    // whole, so a path that carries a copy of a press or step already done
    // was served before: its values were written and its steps done then,
    // and done again they would zoom twice, or, after its presses acted,
    // undo or move what the presses did (put back the key a button used, or
    // a removed row's change into the row that moved up). Its groups then
    // write no value and zoom no step, only their records.
    // firstSlot as for writeGroup.
    void takePresses(const char* groups, int firstSlot);

    // firstSlot: the session's first client slot (29 for the remote-control
    // session, whose every group is forced).
    void writeGroup(const UpdateGroup& group, int firstSlot, RecordWords& words);

private:
    ParamTree& tree_;
    GraphWorkspace& graphs_;
    WidgetWriteEffects& effects_;
    // Whether the path that takePresses read last writes its values.
    bool writesValues_ = true;
};
