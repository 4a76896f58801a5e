#include "web/channels/update_path_writer.h"

#include "params/param_tree.h"
#include "web/channels/widget_kinds.h"

#include <algorithm>

namespace {

// A session owns its first slot and the next. A view index outside them
// reads slot 0, which no client owns, so that one session cannot take the
// changes meant for another.
int groupSlot(const UpdateGroup& group, int firstSlot)
{
    const bool owned = (group.g[1] == 0 || group.g[1] == 1) && firstSlot >= 0 &&
                       firstSlot + group.g[1] <= UpdatePathWriter::kOverflowSlot;
    return owned ? firstSlot + group.g[1] : UpdatePathWriter::kUnownedSlot;
}

// The number that makes a group's action a press: a button's number 5, or a
// zoom step's number 6 (after its step count); 0 when it carries none.
int32_t pressNumber(const Param& param, const UpdateGroup& group)
{
    const ParamTypeCode code = param.typeCode();
    int at = 0;
    if (code == ParamTypeCode::Button) at = GroupCall::kLastHeadNumber + 1;
    if (code == ParamTypeCode::Wave || code == ParamTypeCode::WaveRepeat) at = GroupCall::kLastHeadNumber + 2;
    return at > 0 && group.last >= at ? group.g[at] : 0;
}

} // namespace

void UpdatePathWriter::readPath(const char* groups)
{
    numbers_.clear();
    groups_.clear();
    UpdateGroupParser parser;
    parser.parse(groups, [&](const UpdateGroup& group) {
        // The head numbers are read whatever the group's length (see GroupCall).
        const int kept = std::max(group.last, GroupCall::kLastHeadNumber) + 1;
        groups_.push_back({numbers_.size(), group.last, groupSlot(group, firstSlot_), false});
        numbers_.insert(numbers_.end(), group.g, group.g + kept);
        return true;
    });
}

bool UpdatePathWriter::takePresses()
{
    bool writesValues = true;
    for (const ReadGroup& read : groups_) {
        const UpdateGroup g = group(read);
        Param* param = tree_.findById(g.g[0]);
        const int32_t press = param == nullptr ? 0 : pressNumber(*param, g);
        if (press <= 0) continue;
        if (effects_.pressIsCopy(read.slot, press)) writesValues = false;
        else if (param->typeCode() == ParamTypeCode::Button) effects_.pressButton(*param, read.slot, press);
    }
    return writesValues;
}

void UpdatePathWriter::writeValue(ReadGroup& read, bool writesValues)
{
    const UpdateGroup g = group(read);
    Param* param = tree_.findById(g.g[0]);
    // The widget's changes for the client are taken before its own write,
    // which marks every client's copy: the next request shows it again.
    read.changed = param != nullptr && param->takeClientChanges(read.slot);
    const KindWriter write = param == nullptr ? nullptr : writerFor(param->typeCode());
    if (write == nullptr || !writesValues) return;
    write(GroupCall::value(*param, g, read.slot, graphs_, effects_));
}

void UpdatePathWriter::applyPath(const char* groups, int firstSlot)
{
    firstSlot_ = firstSlot;
    readPath(groups);
    const bool writesValues = takePresses();
    for (ReadGroup& read : groups_) writeValue(read, writesValues);
    effects_.actOnPresses();
}

void UpdatePathWriter::writeGroup(std::size_t index, RecordWords& words)
{
    const ReadGroup& read = groups_[index];
    const UpdateGroup g = group(read);
    const bool forced = g.g[4] != 0 || firstSlot_ == kRemoteControlSlot;
    Param* param = tree_.findById(g.g[0]);
    if (param == nullptr) {
        effects_.unknownWidget(g.g[0]);
        return;
    }
    const KindWriter write = writerFor(param->typeCode());
    if (write == nullptr) return;
    write(GroupCall::record(*param, g, read.slot, forced, read.changed, words, graphs_, effects_));
}

void UpdatePathWriter::keepUnshownChanges(std::size_t index)
{
    for (; index < groups_.size(); ++index) {
        if (!groups_[index].changed) continue;
        Param* param = tree_.findById(numbers_[groups_[index].first]);
        if (param != nullptr) param->markClientChanged(groups_[index].slot);
    }
}
