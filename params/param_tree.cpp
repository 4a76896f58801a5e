/*
 * Builds the run-time option lists, appends entries to the tree and finds them again by id, slider
 * or group. The constructor marks the ids as unregistered, builds the option lists, then
 * registers. Entries lie flat in registration order: a group is a PSubLevel entry followed by its
 * members, and comparing levels tells where it ends. entries_, descriptors_ and rows_ run in
 * parallel, so add extends them together.
 */
#include "params/param_tree.h"

#include "params/layout_params.h"
#include "params/p_bool.h"
#include "params/p_enum.h"
#include "params/p_int.h"

ParamTree::ParamTree(AppContext* owner, const ParamTreeSources& sources)
    : owner_(owner), clientBuffers_(std::make_unique<ClientTextBuffers>())
{
    // Zero is a valid position: with the zeros of the member's initialiser an unregistered id
    // would resolve to the first entry.
    index_.fill(-1);
    buildOptionLists(sources);
    registerAll(sources);
}

ParamTree::~ParamTree() = default;

void ParamTree::buildOptionLists(const ParamTreeSources& sources)
{
    // A deque does not move its strings when it grows at the end, so the c_str pointers held by
    // the option entries stay valid.
    auto keep = [this](const std::string& text) { return optionTexts_.emplace_back(text).c_str(); };
    adapterEntries_.push_back({-1, "Automatic", "Automatic"});
    for (std::size_t i = 0; i < sources.adapterNames.size(); ++i) {
        const char* name = keep(sources.adapterNames[i]);
        adapterEntries_.push_back({static_cast<int32_t>(i), name, name});
    }
    for (const SoundDeviceOption& device : sources.inputDevices)
        deviceEntries_.push_back({device.index, keep(device.valueText), keep(device.label)});
    constexpr const char* kNoSoundCards = "No sound cards found";
    if (deviceEntries_.empty()) deviceEntries_.push_back({-1, "", kNoSoundCards});
    // Taken after the last push_back, because a growing vector may move its data.
    adapterOptions_ = {adapterEntries_.data(), static_cast<int32_t>(adapterEntries_.size())};
    deviceOptions_ = {deviceEntries_.data(), static_cast<int32_t>(deviceEntries_.size()), kNoSoundCards};
}

void ParamTree::add(std::unique_ptr<Param> entry, const SettingDescriptor* descriptor, int row)
{
    const int32_t id = entry->id();
    const auto position = static_cast<int32_t>(entries_.size());
    // Links and entries with an id such as -1 are reachable only by position; a repeated id would
    // lead to the later entry.
    if (id >= 0 && id < kParamIdLimit && entry->typeCode() != ParamTypeCode::Link) index_[id] = position;
    entries_.push_back(std::move(entry));
    descriptors_.push_back(descriptor);
    rows_.push_back(static_cast<int16_t>(row));
}

bool ParamTree::addWidget(std::unique_ptr<Param> widget)
{
    // The walks find no rule and no settings field in it.
    static constexpr SettingDescriptor kAddedWidget{};
    const int32_t id = widget->id();
    if (id < 0 || id >= kParamIdLimit || findById(id) != nullptr) return false;
    widget->setStored(false);
    add(std::move(widget), &kAddedWidget, -1);
    return true;
}

void ParamTree::cacheWalkEntries()
{
    streamVersion_ = find<PEnum>(6637);
    plusMode_ = find<PBool>(8088);
    variableBitrate_ = find<PBool>(8094);
    webEnabled_ = find<PBool>(524);
    gpsEnabled_ = find<PBool>(6679);
    gpsPort_ = find<PEnum>(6759);
    nmeaSeen_ = find<PBool>(13024);
    tiltEnabled_ = find<PBool>(457);
    outputCount_ = find<PInt>(6998);
}

ParamSlider* ParamTree::findSlider(int32_t id) const { return dynamic_cast<ParamSlider*>(findById(id)); }

void ParamTree::groupRange(int32_t groupId, int32_t& first, int32_t& end) const
{
    first = 0;
    end = entryCount();
    if (groupId == kWholeTreeGroup) return;
    const auto* group = dynamic_cast<const PSubLevel*>(findById(groupId));
    if (!group) {
        end = 0;
        return;
    }
    // With a level 1 group at position 4 and the next level 1 group at 9, the range is [5, 9);
    // level 2 groups in between stay inside.
    first = index_[static_cast<std::size_t>(groupId)] + 1;
    for (int32_t p = first; p < entryCount(); ++p) {
        const auto* next = dynamic_cast<const PSubLevel*>(entry(p));
        if (next && next->level() <= group->level()) {
            end = p;
            return;
        }
    }
}

// Passes over deeper and inactive groups; a group at the parent's level or above ends the search
// with null. The cursor becomes -1 only when a group is found.
Param* ParamTree::findNextChildGroup(int32_t parentId, int32_t startId, int32_t& cursor) const
{
    const auto* parent = dynamic_cast<const PSubLevel*>(findById(parentId));
    if (!parent || !findById(startId)) return nullptr;
    const int32_t start = cursor >= 0 ? cursor : index_[static_cast<std::size_t>(startId)];
    for (int32_t p = start + 1; p < entryCount(); ++p) {
        auto* group = dynamic_cast<PSubLevel*>(entry(p));
        if (!group) continue;
        if (group->level() <= parent->level()) return nullptr;
        if (group->level() == parent->level() + 1 && group->isActive()) {
            cursor = -1;
            return group;
        }
    }
    return nullptr;
}
