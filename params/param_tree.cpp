#include "params/param_tree.h"

#include "params/error_list.h"
#include "params/layout_params.h"
#include "params/p_bool.h"
#include "params/p_enum.h"
#include "params/p_float.h"
#include "params/p_int.h"
#include "params/p_string.h"
#include "params/p_wave.h"

#include <cstdio>

namespace {
const EncoderSettings& defaultEngineSettings()
{
    static const EncoderSettings settings;
    return settings;
}

const WebInterfaceSettings& defaultWebSettings()
{
    static const WebInterfaceSettings settings;
    return settings;
}

// A key or short key of the table, printed with the destination row where it has one.
void rowText(char (&out)[kNameSize], const char* format, int row)
{
    if (!format) {
        out[0] = '\0';
        return;
    }
    if (row < 0) std::snprintf(out, sizeof out, "%s", format);
    else std::snprintf(out, sizeof out, format, row);
}
} // namespace

struct ParamTree::RegistrationState {
    const ParamTreeSources& sources;
    const EncoderSettings& engine;
    const WebInterfaceSettings& web;
    ParamContext context;
    NameRecord section;
    int sectionBlock = -1;
};

ParamTree::ParamTree(AppContext* owner, const ParamTreeSources& sources)
    : owner_(owner), clientBuffers_(std::make_unique<ClientTextBuffers>())
{
    index_.fill(-1);
    buildOptionLists(sources);
    registerAll(sources);
}

ParamTree::~ParamTree() = default;

void ParamTree::buildOptionLists(const ParamTreeSources& sources)
{
    auto keep = [this](const std::string& text) { return optionTexts_.emplace_back(text).c_str(); };
    adapterEntries_.push_back({-1, "Automatic", "Automatic"});
    for (std::size_t i = 0; i < sources.adapterNames.size(); ++i) {
        const char* name = keep(sources.adapterNames[i]);
        adapterEntries_.push_back({static_cast<int32_t>(i), name, name});
    }
    for (const SoundDeviceOption& device : sources.inputDevices)
        deviceEntries_.push_back({device.index, keep(device.valueText), keep(device.label)});
    if (deviceEntries_.empty()) deviceEntries_.push_back({-1, "No sound cards found", "No sound cards found"});
    adapterOptions_ = {adapterEntries_.data(), static_cast<int32_t>(adapterEntries_.size())};
    deviceOptions_ = {deviceEntries_.data(), static_cast<int32_t>(deviceEntries_.size())};
}

void ParamTree::registerAll(const ParamTreeSources& sources)
{
    RegistrationState state{sources, sources.engine ? *sources.engine : defaultEngineSettings(),
                            sources.web ? *sources.web : defaultWebSettings(),
                            ParamContext{owner_, clientBuffers_.get()}, {}, -1};
    state.section.set("FAKE DUMMY");
    entries_.reserve(kSettingCount);
    for (const SettingDescriptor& d : settingsBeforeRows()) registerEntry(d, -1, state);
    for (int row = 0; row < kDestinationRows; ++row)
        for (const SettingDescriptor& d : destinationRow()) registerEntry(d, row, state);
    for (const SettingDescriptor& d : settingsAfterRows()) registerEntry(d, -1, state);
    cacheWalkEntries();

    // The shown states that depend on values, the rows and the rate offset, as
    // the values are now. An enabled destination raises the output count only
    // when the walk reaches it; the second pass shows the rows before it.
    EncoderSettings engine = state.engine;
    WebInterfaceSettings web = state.web;
    for (int pass = 0; pass < 2; ++pass) {
        Walk initial{WalkMode::Layout, &engine, &web, nullptr};
        walk(initial);
    }
}

namespace {
const char* fieldAddress(const FieldRef& field, int row, const char* base)
{
    return base + field.offset + (row > 0 ? static_cast<std::size_t>(row) * field.stride : 0);
}

double numberAt(const FieldRef& field, const char* address)
{
    switch (field.type) {
    case FieldType::Byte: return *reinterpret_cast<const uint8_t*>(address);
    case FieldType::Int32: return *reinterpret_cast<const int32_t*>(address);
    case FieldType::Float: return *reinterpret_cast<const float*>(address);
    case FieldType::Text: break;
    }
    return 0.0;
}
} // namespace

std::unique_ptr<Param> ParamTree::makeEntry(const SettingDescriptor& d, int row, RegistrationState& state)
{
    const int32_t id = row < 0 ? d.id : d.id + row;
    const ParamContext& context = state.context;
    ParamNames names;
    names.formats.set({d.formats[0], d.formats[1], d.formats[2]});
    if (d.shortKey) {
        char text[kNameSize];
        rowText(text, d.shortKey, row);
        names.shortKey.set(text);
        rowText(text, d.key, row);
        names.key.set(text);
        names.section = state.section;
    }

    const char* base = nullptr;
    if (d.field.owner == FieldOwner::Engine) base = reinterpret_cast<const char*>(&state.engine);
    if (d.field.owner == FieldOwner::Web) base = reinterpret_cast<const char*>(&state.web);
    if (d.field.owner == FieldOwner::Gps) base = reinterpret_cast<const char*>(&gpsStatus);
    const char* address = base ? fieldAddress(d.field, row, base) : nullptr;
    const double number = address ? numberAt(d.field, address) : d.defaultNumber;
    const char* text = address && d.field.type == FieldType::Text ? address : (d.defaultText ? d.defaultText : "");

    FloatLimits limits{static_cast<float>(d.minValue), static_cast<float>(d.maxValue), static_cast<float>(d.scale),
                       static_cast<float>(number),     d.decimals,                     1.0f,
                       d.displayFactor};
    switch (d.kind) {
    case ParamTypeCode::Hr: return std::make_unique<PHr>(context, id, d.key, d.size);
    case ParamTypeCode::Br: return std::make_unique<PBr>(context, d.size);
    case ParamTypeCode::SubLevel: {
        FormatList caption;
        caption.set({d.key});
        return std::make_unique<PSubLevel>(context, id, d.size, caption);
    }
    case ParamTypeCode::Bool: return std::make_unique<PBool>(context, id, number != 0.0, d.size, names);
    case ParamTypeCode::Int:
        return std::make_unique<PInt>(context, id, static_cast<int64_t>(d.minValue), static_cast<int64_t>(d.maxValue),
                                      static_cast<uint64_t>(d.scale), static_cast<int64_t>(number), names);
    case ParamTypeCode::Dec:
        return std::make_unique<PDec>(context, id, d.size, static_cast<int64_t>(d.minValue),
                                      static_cast<int64_t>(d.maxValue), static_cast<int32_t>(number), names);
    case ParamTypeCode::Float: return std::make_unique<PFloat>(context, id, limits, names);
    case ParamTypeCode::FloatDb: return std::make_unique<PFloatDb>(context, id, static_cast<float>(number), names);
    case ParamTypeCode::Tilt: return std::make_unique<PTilt>(context, id, limits, names);
    case ParamTypeCode::Enum: {
        const OptionTable& options = d.options ? *d.options
                                     : d.runtimeOptions == RuntimeOptions::Devices ? deviceOptions_
                                                                                    : adapterOptions_;
        return std::make_unique<PEnum>(context, id, options, d.options == nullptr, static_cast<int32_t>(d.scale),
                                       static_cast<int32_t>(number), names, state.sources.logger);
    }
    case ParamTypeCode::String: {
        auto entry = std::make_unique<PString>(context, id, d.size, text, "", names);
        entry->setPassword((d.flags & EntryFlag::Password) != 0);
        return entry;
    }
    case ParamTypeCode::Button: return std::make_unique<PButton>(context, id, names.formats);
    case ParamTypeCode::Wave:
    case ParamTypeCode::Mpx: {
        WaveSpec spec;
        spec.source = d.history == HistoryRef::Wave ? state.sources.waveHistory : state.sources.mpxHistory;
        spec.link = d.linkId != 0 ? find<PWave>(d.linkId) : nullptr;
        spec.timeSpan = d.timeSpan;
        spec.wideTriggerSearch = d.wideTriggerSearch;
        spec.clientOffset = d.clientOffset;
        if (d.kind == ParamTypeCode::Mpx) return std::make_unique<PMpx>(context, id, spec, names);
        return std::make_unique<PWave>(context, id, spec, names);
    }
    case ParamTypeCode::ErrorList: return std::make_unique<POrvaneKoekError>(context, id);
    default: return nullptr;
    }
}

void ParamTree::registerEntry(const SettingDescriptor& d, int row, RegistrationState& state)
{
    if (d.shortKey && d.block != state.sectionBlock) {
        state.section.set(kSectionNames[d.block]);
        state.sectionBlock = d.block;
    }
    std::unique_ptr<Param> entry = makeEntry(d, row, state);
    if (!entry) return;
    Param& p = *entry;
    add(std::move(entry), &d, row);
    if (d.flags & EntryFlag::NotStored) p.setStored(false);
    if (d.flags & EntryFlag::NotRestorable) p.setRestorable(false);
    if (d.flags & EntryFlag::Unlisted) p.unlist();
    if (d.flags & EntryFlag::EnabledSetsShown) p.setEnabledSetsShown(true);
    if (d.flags & EntryFlag::ReferenceZero) static_cast<PEnum&>(p).setReference(0);
    p.setBoxSize(d.width ? d.width : p.widthPercent(), d.height ? d.height : p.heightPercent());
}

void ParamTree::add(std::unique_ptr<Param> entry, const SettingDescriptor* descriptor, int row)
{
    const int32_t id = entry->id();
    const auto position = static_cast<int32_t>(entries_.size());
    if (id >= 0 && id < kParamIdLimit && entry->typeCode() != ParamTypeCode::Link) index_[id] = position;
    entries_.push_back(std::move(entry));
    descriptors_.push_back(descriptor);
    rows_.push_back(static_cast<int16_t>(row));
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
    first = index_[static_cast<std::size_t>(groupId)] + 1;
    for (int32_t p = first; p < entryCount(); ++p) {
        const auto* next = dynamic_cast<const PSubLevel*>(entry(p));
        if (next && next->level() <= group->level()) {
            end = p;
            return;
        }
    }
}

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
