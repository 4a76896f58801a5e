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

    // firstSlot: the session's first client slot (29 for the remote-control
    // session, whose every group is forced).
    void writeGroup(const UpdateGroup& group, int firstSlot, RecordWords& words);

private:
    ParamTree& tree_;
    GraphWorkspace& graphs_;
    WidgetWriteEffects& effects_;
};
