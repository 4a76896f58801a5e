/*
 * Builds the parameter tree from the descriptor tables: the entries before the destination rows,
 * then the row entries once per row, then the rest. For each descriptor registerEntry() keeps the
 * section name current, makeEntry() turns the kind into an object with its names and starting
 * value, and flags and box size follow once the tree holds it. RegistrationState carries the
 * sources and the current section through these calls and lives only as long as registerAll(). Two
 * layout walks at the end bring the shown states in line with the starting values.
 */
#include "params/error_list.h"
#include "params/layout_params.h"
#include "params/p_bool.h"
#include "params/p_enum.h"
#include "params/p_float.h"
#include "params/p_int.h"
#include "params/p_string.h"
#include "params/p_wave.h"
#include "params/param_tree.h"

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
    // Outside the rows the text goes through "%s", so a percent sign in it is printed as it
    // stands. In a row the text is itself the format: "Host%d" with row 3 gives "Host3". Either
    // way it is cut to kNameSize, terminator included.
    if (row < 0) std::snprintf(out, sizeof out, "%s", format);
    else std::snprintf(out, sizeof out, format, row);
}

ParamNames entryNames(const SettingDescriptor& d, int row, const NameRecord& section)
{
    ParamNames names;
    names.formats.set({d.formats[0], d.formats[1], d.formats[2]});
    // Without a short key the entry gets its formats only, no key and no section. With one, d.key
    // must be set too, since it is printed below.
    if (!d.shortKey) return names;
    char text[kNameSize];
    rowText(text, d.shortKey, row);
    names.shortKey.set(text);
    rowText(text, d.key, row);
    names.key.set(text);
    names.section = section;
    return names;
}

// What an entry starts with: the bound settings field as it is now, or the table's own default.
struct EntryDefault {
    double number = 0.0;
    const char* text = "";
};

// The text is a pointer into the bound field or the table, not a copy, so it is valid only as long
// as that storage is.
EntryDefault defaultFrom(const SettingDescriptor& d, int row, const char* base)
{
    EntryDefault value{d.defaultNumber, d.defaultText ? d.defaultText : ""};
    if (!base) return value;
    const char* address = base + d.field.offset + (row > 0 ? static_cast<std::size_t>(row) * d.field.stride : 0);
    switch (d.field.type) {
    case FieldType::Byte: value.number = *reinterpret_cast<const uint8_t*>(address); break;
    case FieldType::Int32: value.number = *reinterpret_cast<const int32_t*>(address); break;
    case FieldType::Float: value.number = *reinterpret_cast<const float*>(address); break;
    case FieldType::Text: value.text = address; break;
    }
    return value;
}

FloatLimits floatLimits(const SettingDescriptor& d, double defaultValue)
{
    FloatLimits limits;
    limits.minValue = static_cast<float>(d.minValue);
    limits.maxValue = static_cast<float>(d.maxValue);
    limits.scale = static_cast<float>(d.scale);
    limits.defaultValue = static_cast<float>(defaultValue);
    limits.decimals = d.decimals;
    limits.displayFactor = d.displayFactor;
    return limits;
}
} // namespace

struct ParamTree::RegistrationState {
    const ParamTreeSources& sources;
    const EncoderSettings& engine;
    const WebInterfaceSettings& web;
    ParamContext context;
    NameRecord section;
    // No block has this number, so the first entry with a short key sets the section name.
    int sectionBlock = -1;

    const char* fieldBase(FieldOwner owner, const GpsStatusArea& gps) const
    {
        switch (owner) {
        case FieldOwner::Engine: return reinterpret_cast<const char*>(&engine);
        case FieldOwner::Web: return reinterpret_cast<const char*>(&web);
        case FieldOwner::Gps: return reinterpret_cast<const char*>(&gps);
        case FieldOwner::None: break;
        }
        return nullptr;
    }
};

void ParamTree::registerAll(const ParamTreeSources& sources)
{
    RegistrationState state{sources, sources.engine ? *sources.engine : defaultEngineSettings(),
                            sources.web ? *sources.web : defaultWebSettings(),
                            ParamContext{owner_, clientBuffers_.get()}, {}, -1};
    // Reaches no entry's names: they take the section only with a short key, and such an entry
    // first has this text replaced by its block's name.
    state.section.set("FAKE DUMMY");
    entries_.reserve(kSettingCount);
    for (const SettingDescriptor& d : settingsBeforeRows()) registerEntry(d, -1, state);
    for (int row = 0; row < kDestinationRows; ++row)
        for (const SettingDescriptor& d : destinationRow()) registerEntry(d, row, state);
    for (const SettingDescriptor& d : settingsAfterRows()) registerEntry(d, -1, state);
    // Must follow the last registration and precede the walks, whose rules use the cached entries
    // without a null check.
    cacheWalkEntries();

    // The shown states that depend on values, the rows and the rate offset, as
    // the values are now. An enabled destination raises the output count only
    // when the walk reaches it; the second pass shows the rows before it.
    EncoderSettings engine = state.engine;
    // The walk gets copies because it takes writable settings and writes the stream key's
    // terminator even in Layout mode.
    WebInterfaceSettings web = state.web;
    for (int pass = 0; pass < 2; ++pass) {
        Walk initial{WalkMode::Layout, &engine, &web, nullptr};
        walk(initial);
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
    // Taken before the move, after which entry no longer holds the object; the object itself stays
    // at its address.
    Param& p = *entry;
    add(std::move(entry), &d, row);
    if (d.flags & EntryFlag::NotStored) p.setStored(false);
    if (d.flags & EntryFlag::NotRestorable) p.setRestorable(false);
    if (d.flags & EntryFlag::Unlisted) p.unlist();
    if (d.flags & EntryFlag::EnabledSetsShown) p.setEnabledSetsShown(true);
    // The cast is unchecked, so only an Enum descriptor may carry this flag.
    if (d.flags & EntryFlag::ReferenceZero) static_cast<PEnum&>(p).setReference(0);
    // Each side falls back on its own: width 50 with height 0 sets 50 and keeps the present
    // height.
    p.setBoxSize(d.width ? d.width : p.widthPercent(), d.height ? d.height : p.heightPercent());
}

std::unique_ptr<Param> ParamTree::makeEntry(const SettingDescriptor& d, int row, RegistrationState& state)
{
    // Row 7 of a descriptor with id 500 gets 507, so each row descriptor takes up a run of
    // kDestinationRows ids.
    const int32_t id = row < 0 ? d.id : d.id + row;
    const ParamContext& context = state.context;
    const ParamNames names = entryNames(d, row, state.section);
    // The descriptor's kind and field.type have to agree: a String entry bound to a number field
    // would start from the table's text, not from the field.
    const EntryDefault start = defaultFrom(d, row, state.fieldBase(d.field.owner, gpsStatus));
    const auto minValue = static_cast<int64_t>(d.minValue);
    const auto maxValue = static_cast<int64_t>(d.maxValue);

    switch (d.kind) {
    case ParamTypeCode::Hr: return std::make_unique<PHr>(context, id, d.key, d.size);
    case ParamTypeCode::Br: return std::make_unique<PBr>(context, d.size);
    case ParamTypeCode::SubLevel: {
        FormatList caption;
        caption.set({d.key});
        return std::make_unique<PSubLevel>(context, id, d.size, caption);
    }
    case ParamTypeCode::Bool: return std::make_unique<PBool>(context, id, start.number != 0.0, d.size, names);
    case ParamTypeCode::Int:
        return std::make_unique<PInt>(context, id, minValue, maxValue, static_cast<uint64_t>(d.scale),
                                      static_cast<int64_t>(start.number), names);
    case ParamTypeCode::Dec:
        return std::make_unique<PDec>(context, id, d.size, minValue, maxValue, static_cast<int32_t>(start.number),
                                      names);
    case ParamTypeCode::Float: return std::make_unique<PFloat>(context, id, floatLimits(d, start.number), names);
    case ParamTypeCode::FloatDb:
        return std::make_unique<PFloatDb>(context, id, static_cast<float>(start.number), names);
    case ParamTypeCode::Tilt: return std::make_unique<PTilt>(context, id, floatLimits(d, start.number), names);
    case ParamTypeCode::Enum: return makeEnum(d, id, start.number, names, state);
    case ParamTypeCode::String: {
        auto entry = std::make_unique<PString>(context, id, d.size, start.text, "", names);
        entry->setPassword((d.flags & EntryFlag::Password) != 0);
        // A password counts as a secret even without the Secret flag.
        entry->setSecret((d.flags & (EntryFlag::Password | EntryFlag::Secret)) != 0);
        entry->setEntryList((d.flags & EntryFlag::EntryList) != 0);
        return entry;
    }
    case ParamTypeCode::Button: return std::make_unique<PButton>(context, id, names.formats);
    case ParamTypeCode::Wave:
    case ParamTypeCode::Mpx: return makeWave(d, id, names, state);
    case ParamTypeCode::ErrorList: return std::make_unique<POrvaneKoekError>(context, id);
    // On null registerEntry adds nothing, so a new kind needs a case here to appear in the tree.
    default: return nullptr;
    }
}

// Without a table, anything other than Devices uses the adapter list, RuntimeOptions::None
// included.
std::unique_ptr<Param> ParamTree::makeEnum(const SettingDescriptor& d, int32_t id, double defaultValue,
                                           const ParamNames& names, RegistrationState& state)
{
    // A fixed table, or one of the lists built from what this machine has (custom values allowed).
    const OptionTable& options = d.options                                     ? *d.options
                                 : d.runtimeOptions == RuntimeOptions::Devices ? deviceOptions_
                                                                               : adapterOptions_;
    return std::make_unique<PEnum>(state.context, id, options, d.options == nullptr, static_cast<int32_t>(d.scale),
                                   static_cast<int32_t>(defaultValue), names, state.sources.logger);
}

std::unique_ptr<Param> ParamTree::makeWave(const SettingDescriptor& d, int32_t id, const ParamNames& names,
                                           RegistrationState& state)
{
    WaveSpec spec;
    // The choice goes by d.history, not by the kind: whatever is not Wave reads the mpx history.
    spec.source = d.history == HistoryRef::Wave ? state.sources.waveHistory : state.sources.mpxHistory;
    // The search finds only what is already registered, so the scope to follow must come earlier
    // in the table.
    spec.link = d.linkId != 0 ? find<PWave>(d.linkId) : nullptr;
    spec.timeSpan = d.timeSpan;
    spec.wideTriggerSearch = d.wideTriggerSearch;
    spec.clientOffset = d.clientOffset;
    if (d.kind == ParamTypeCode::Mpx) return std::make_unique<PMpx>(state.context, id, spec, names);
    return std::make_unique<PWave>(state.context, id, spec, names);
}
