#pragma once

#include "params/param_types.h"
#include "web/channels/record_words.h"
#include "web/channels/update_group_parser.h"
#include "web/channels/widget_write_effects.h"
#include "web/script/widget_type.h"

#include <cstddef>
#include <cstdint>

class GraphWorkspace;
class Param;

// One group handed to its kind's code: in the value phase (before the
// request's presses act) it writes the value the group carries and has no
// words, so that a record put then fails at once; in the record phase it
// writes the group's record into words.
struct GroupCall {
    Param& param;
    const UpdateGroup& group;
    int slot;
    bool forced;
    bool changed;
    RecordWords* words;
    GraphWorkspace& graphs;
    WidgetWriteEffects& effects;

    static GroupCall value(Param& param, const UpdateGroup& group, int slot, GraphWorkspace& graphs,
                           WidgetWriteEffects& effects)
    {
        return {param, group, slot, false, false, nullptr, graphs, effects};
    }
    static GroupCall record(Param& param, const UpdateGroup& group, int slot, bool forced, bool changed,
                            RecordWords& words, GraphWorkspace& graphs, WidgetWriteEffects& effects)
    {
        return {param, group, slot, forced, changed, &words, graphs, effects};
    }

    // Numbers 1 to 4 are read whatever the group's length: those a short
    // group leaves out are the previous group's. Value numbers it leaves out read 0.
    static constexpr int kLastHeadNumber = 4;
    // Whether the group carries a value.
    bool carriesWrite() const { return group.last > kLastHeadNumber; }
    // Whether the value it carries is written now.
    bool writes() const { return words == nullptr && carriesWrite(); }
    int32_t g(int i) const { return (i <= kLastHeadNumber || i <= group.last) ? group.g[i] : 0; }
    // Whether a record is written now because it is forced or changed.
    bool due() const { return words != nullptr && (forced || changed); }
    // Whether a record is written now: always for a group that carries a value.
    bool shown() const { return words != nullptr && (carriesWrite() || forced || changed); }
};

// The typed text of a group: one character (its low 8 bits) per number from
// number 6 on, at most 2047, ended early by a 0.
struct TypedText {
    static constexpr std::size_t kMax = 2047;
    char text[kMax + 1];
    explicit TypedText(const GroupCall& call);
};

// Record words 0 to 3, with word 1 filled in by finishRecord.
int32_t beginRecord(const GroupCall& call, WidgetType type);
void finishRecord(const GroupCall& call, int32_t start);
// Words 4 to 7 of the display form: the size echoed (or as the kind limits it), enabled and shown.
void putDisplayState(const GroupCall& call, int64_t width, int64_t height);

using KindWriter = void (*)(const GroupCall&);
// The code of a widget kind; null for a kind with no group code.
KindWriter writerFor(ParamTypeCode code);

// The kinds, one per type code group.
void writeSliderGroup(const GroupCall& call);
void writeMpxGroup(const GroupCall& call);
void writeWaveGroup(const GroupCall& call);
void writeDisplayOneGroup(const GroupCall& call);
void writeDisplayTwoGroup(const GroupCall& call);
void writeReceiverStatusGroup(const GroupCall& call);
