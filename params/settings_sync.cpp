/*
 * Walks the registered entries in order, copying their values into the engine, web and GPS
 * structures in Sync mode, setting enabled states in Widgets mode and shown states in every mode.
 * Each sync or refresh starts a fresh Walk and sends it through walk() to walkEntry(), which
 * applies the descriptor's rule and hands special roles on. The Walk carries the output count and
 * row visibility from one entry to the next, so the descriptor order is part of the logic. The
 * rules read cached entries, so the tree must be fully registered first.
 */
#include "params/blank_text.h"
#include "params/layout_params.h"
#include "params/p_bool.h"
#include "params/p_enum.h"
#include "params/p_float.h"
#include "params/p_int.h"
#include "params/p_string.h"
#include "params/param_tree.h"
#include "params/settings_host.h"

#include <cstring>

// A new stream key is handed over once every setting is copied: the host
// applies the settings then, and an apply from the middle of the walk would
// act on a mix of old and new settings (at a start, the stream switched on
// with the default sound card before the settings' own card is copied).
void ParamTree::syncSettings(SettingsHost& host)
{
    Walk w{WalkMode::Sync, &host.encoderSettings(), &host.webInterfaceSettings(), &host};
    walk(w);
    if (!w.keyChanged) return;
    EncoderSettings& engine = host.encoderSettings();
    host.setStreamKey(engine.streamKey);
    // The host's call works on the same settings block, so the terminator is put back afterwards
    // whatever that call wrote.
    engine.streamKey[sizeof engine.streamKey - 1] = '\0';
}

void ParamTree::applySettings(SettingsHost& host)
{
    syncSettings(host);
    host.applyRuntimeSettings();
}

void ParamTree::refreshLayout(SettingsHost& host)
{
    Walk w{WalkMode::Layout, &host.encoderSettings(), &host.webInterfaceSettings(), &host};
    walk(w);
}

void ParamTree::refreshWidgetStates(SettingsHost& host)
{
    Walk w{WalkMode::Widgets, &host.encoderSettings(), &host.webInterfaceSettings(), &host};
    walk(w);
}

void ParamTree::refreshAllWidgetStates(SettingsHost& host)
{
    // One pass may not settle everything: GpsPortEnabled reads another entry's enabled state,
    // which is still the previous pass's if that entry comes later, and a raised output count
    // reaches earlier rows only on the next pass.
    for (int pass = 0; pass < 3; ++pass) refreshWidgetStates(host);
}

void ParamTree::walk(Walk& w)
{
    for (std::size_t position = 0; position < entries_.size(); ++position) walkEntry(w, position);
}

int32_t ParamTree::streamFormat() const { return streamVersion_->currentValue(); }

bool ParamTree::plusOn() const { return plusMode_->isOn(); }

bool ParamTree::enabledBy(EnableRule rule, const Walk& w) const
{
    switch (rule) {
    case EnableRule::Keep:
    case EnableRule::Always: return true;
    case EnableRule::Never: return false;
    case EnableRule::WebOn: return webEnabled_->isOn();
    case EnableRule::FormatAbove2: return streamFormat() > 2;
    case EnableRule::PlusOn: return plusOn();
    case EnableRule::VbrOn: return variableBitrate_->isOn();
    case EnableRule::GpsOn: return gpsEnabled_->isOn();
    case EnableRule::GpsPortEnabled: return gpsPort_->isEnabled();
    case EnableRule::GpsOtherInput: return gpsPort_->isEnabled() && gpsPort_->currentValue() == -1;
    case EnableRule::NmeaSeen: return nmeaSeen_->isOn();
    case EnableRule::KeyAvailable: return w.engine->keyAvailable != 0;
    case EnableRule::PasswordTyped: return !isBlankText(w.engine->password);
    case EnableRule::KeyTyped: return !isBlankText(w.engine->typedKey);
    case EnableRule::TiltOn: return tiltEnabled_->isOn();
    }
    return true;
}

bool ParamTree::shownBy(ShownRule rule) const
{
    switch (rule) {
    case ShownRule::Keep:
    case ShownRule::Always: return true;
    case ShownRule::FormatZero: return streamFormat() == 0;
    case ShownRule::PlusOffFormatAbove0: return !plusOn() && streamFormat() > 0;
    case ShownRule::PlusOn: return plusOn();
    }
    return true;
}

void ParamTree::walkEntry(Walk& w, std::size_t position)
{
    const SettingDescriptor& d = *descriptors_[position];
    const int row = rows_[position];
    Param& entry = *entries_[position];
    const WalkRule& rule = d.walk;

    // Keep must not reach enabledBy, whose true would enable an entry that is meant to keep its
    // state.
    if (w.mode == WalkMode::Widgets && rule.enable != EnableRule::Keep) entry.setEnabled(enabledBy(rule.enable, w));
    if (rule.shown != ShownRule::Keep) entry.setShown(shownBy(rule.shown));
    if (rule.clears & EntryFlag::NotExcluded) entry.setExcludedFromSave(false);
    if (rule.clears & EntryFlag::NotRestorable) entry.setRestorable(false);
    if (rule.clears & EntryFlag::NotStored) entry.setStored(false);
    if (rule.clears & EntryFlag::Unlisted) entry.unlist();
    if (rule.width) entry.setWidthPercent(rule.width);
    if (rule.height) entry.setBoxSize(entry.widthPercent(), rule.height);

    switch (rule.role) {
    case WalkRole::RateLimit: static_cast<PInt&>(entry).setDisplayOffset(w.engine->streamBitrate); break;
    // Returns before copyValue, because syncStreamKey writes the field itself and has to save the
    // old text first to compare.
    case WalkRole::StreamKey: syncStreamKey(w, entry); return;
    case WalkRole::OutputCount:
        w.outputs = static_cast<int32_t>(outputCount_->value());
        // A count of 0 or less is taken as 1 for this walk, so row 0 is visible; the entry keeps
        // its value.
        if (w.outputs <= 0) w.outputs = 1;
        w.previousVisible = true;
        break;
    case WalkRole::None: break;
    default: walkRow(w, entry, d, row); break;
    }
    if (w.mode == WalkMode::Sync && d.field.owner != FieldOwner::None) copyValue(w, entry, d.field, row);
}

void ParamTree::walkRow(Walk& w, Param& entry, const SettingDescriptor& d, int row)
{
    const bool widgets = w.mode == WalkMode::Widgets;
    switch (d.walk.role) {
    case WalkRole::RowEnabled: {
        w.rowOn = static_cast<PBool&>(entry).value();
        // With a count of 2 and row 4 enabled, the count becomes 5 and row 4 is shown, but rows 2
        // and 3 were already hidden in this pass and appear only in the next.
        if (w.rowOn && row >= w.outputs) {
            w.outputs = row + 1;
            outputCount_->setValue(row + 1);
        }
        w.visible = row < w.outputs;
        if (widgets) entry.setEnabled(true);
        entry.setShown(w.visible);
        break;
    }
    case WalkRole::RowHost:
    case WalkRole::RowPort:
    case WalkRole::RowInterface:
        if (widgets) entry.setEnabled(w.rowOn);
        entry.setShown(w.visible);
        break;
    case WalkRole::RowAdd:
        // Goes by the row before: with 2 outputs, rows 0 and 1 are visible and the add entry also
        // shows in row 2. It must be walked before RowRemove, which overwrites previousVisible
        // with this row's state.
        if (widgets) entry.setEnabled(w.previousVisible);
        entry.setShown(w.previousVisible);
        break;
    case WalkRole::RowRemove:
        if (widgets) entry.setEnabled(w.visible);
        entry.setShown(w.visible);
        w.previousVisible = w.visible;
        break;
    default: break;
    }
}

void ParamTree::syncStreamKey(Walk& w, const Param& entry)
{
    char* key = w.engine->streamKey;
    const std::size_t length = sizeof w.engine->streamKey - 1;
    // Outside a sync, or without a host, the key text stays as it is and only its terminator is
    // ensured.
    if (w.mode != WalkMode::Sync || !w.host) {
        key[length] = '\0';
        return;
    }
    char old[sizeof w.engine->streamKey];
    std::memcpy(old, key, length);
    old[length] = '\0';
    static_cast<const PString&>(entry).valueText({key, sizeof w.engine->streamKey});
    key[length] = '\0';
    w.keyChanged = std::strncmp(old, key, length) != 0;
}

void ParamTree::copyValue(const Walk& w, const Param& entry, const FieldRef& field, int row)
{
    char* base = nullptr;
    std::unique_lock<std::mutex> gpsLock;
    if (field.owner == FieldOwner::Engine) base = reinterpret_cast<char*>(w.engine);
    if (field.owner == FieldOwner::Web) base = reinterpret_cast<char*>(w.web);
    if (field.owner == FieldOwner::Gps) {
        // The lock is held until the method returns, so it covers the write below as well.
        gpsLock = std::unique_lock(gpsStatusMutex);
        base = reinterpret_cast<char*>(&gpsStatus);
    }
    // Entries outside the rows have row -1 and, like row 0, use the plain offset. With offset 100
    // and stride 64, row 3 is written at 292.
    char* address = base + field.offset + (row > 0 ? static_cast<std::size_t>(row) * field.stride : 0);
    // The entry's type, not field.type, decides how many bytes are written, so the bound member
    // must match it: one byte for Bool, four for Enum, Int and Float.
    switch (entry.typeCode()) {
    case ParamTypeCode::Bool: *reinterpret_cast<uint8_t*>(address) = static_cast<const PBool&>(entry).value(); break;
    case ParamTypeCode::Enum:
        *reinterpret_cast<int32_t*>(address) = static_cast<const PEnum&>(entry).currentValue();
        break;
    case ParamTypeCode::Int:
    case ParamTypeCode::Dec:
        *reinterpret_cast<int32_t*>(address) = static_cast<int32_t>(static_cast<const PInt&>(entry).value());
        break;
    case ParamTypeCode::Float:
    case ParamTypeCode::FloatDb:
    case ParamTypeCode::Tilt:
        *reinterpret_cast<float*>(address) = static_cast<const PFloat&>(entry).engineValue();
        break;
    case ParamTypeCode::String: entry.valueText({address, field.capacity}); break;
    default: break;
    }
}
