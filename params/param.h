#pragma once

#include "params/client_flags.h"
#include "params/number_text.h"
#include "params/param_records.h"
#include "params/param_types.h"

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <span>

struct AppContext;

// The 31 per-client display buffers that every entry formats its display texts into.
struct ClientTextBuffers {
    char text[kClientSlots][kClientBufferSize];
};

// What every entry is built with: the owner to report changes to and the shared display buffers.
struct ParamContext {
    AppContext* owner = nullptr;
    ClientTextBuffers* buffers = nullptr;
};

// What an entry is called: its formats, short key, section and key.
struct ParamNames {
    FormatList formats;
    ParamShortKey shortKey;
    NameRecord section;
    NameRecord key;
};

// Base of every setting, read-out, heading, line break and action. Values and
// flags are atomics: setters run on several threads without a lock and a
// reader sees either the old or the new value. Texts are formatted into
// buffers the caller provides (storage and value texts) or into the calling
// client's display buffer, so nothing here allocates after construction.
class Param {
public:
    Param(const ParamContext& context, int32_t id, ParamTypeCode typeCode, const ParamNames& names);
    virtual ~Param() = default;
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    virtual void restore(RestoreMode mode);
    virtual int32_t storedValueCount() const { return 1; }
    virtual int32_t displayValueCount() const { return 1; }
    virtual bool takeDirty(int client) { return valueChanged_.take(client); }
    virtual bool isActive() const { return available_.load(); }
    virtual bool isStored() const { return stored_.load(); }
    virtual bool isEnabled() const { return enabled_.load(); }
    virtual const char* storageKey(int32_t /*index*/) const { return keyName_; }
    virtual const NameRecord& storageKeyRecord(int32_t /*index*/) const { return keyRecord_; }
    // The settings-file text, written into out; null when the entry has none.
    virtual const char* storageText(int32_t index, std::span<char> out) const;
    virtual void setFromText(int32_t index, const char* text);
    // Whether setFromText would take the text other than as it stands (limited
    // or cut): when it would, out says what was given, why, and what is used
    // instead, as in "-5 is outside 0 to 100; 0 is used". A text the entry
    // refuses with a report of its own is not described here.
    virtual bool describeLimitedText(const char* text, std::span<char> out) const;
    virtual float numericValue(int32_t index) const;
    virtual int32_t setNumericValue(int32_t index, float x);
    // The value as a plain text, written into out.
    virtual const char* valueText(std::span<char> out) const;
    // Display format formatIndex with the value, in the client's buffer; null
    // for a format that does not exist or a client slot outside 0..30.
    virtual const char* displayText(int client, int formatIndex);
    virtual bool isAtReference() const { return false; }

    void setAvailable(bool v);
    void setShown(bool v);
    void setEnabled(bool v);
    void unlist();
    // Whether the value, the enabled state or the shown state changed for the client since it last looked.
    bool takeClientChanges(int client);
    // Gives one client back the changes it took for a reply that never showed
    // them: its next takeClientChanges reports a change.
    void markClientChanged(int client) { unshownChanges_.mark(client); }

    bool isListed() const { return listed_.load() && listable_.load(); }
    bool isShownInGui() const { return shown_.load() && guiVisible_.load(); }
    bool isRestorable() const { return restorable_.load(); }
    bool isShown() const { return shown_.load(); }

    void setStored(bool v) { stored_.store(v); }
    void setRestorable(bool v) { restorable_.store(v); }
    void setExcludedFromSave(bool v) { excludedFromSelectiveSave_.store(v); }
    void setEnabledSetsShown(bool v) { enabledSetsShown_.store(v); }
    void setBoxSize(int32_t width, int32_t height);
    void setWidthPercent(int32_t width) { widthPercent_.store(width); }

    int32_t id() const { return id_; }
    ParamTypeCode typeCode() const { return typeCode_; }
    int32_t widthPercent() const { return widthPercent_.load(); }
    int32_t heightPercent() const { return heightPercent_.load(); }
    int32_t changeReason() const { return changeReason_.load(); }
    bool hasReference() const { return hasReference_.load(); }
    const char* sectionName() const { return sectionName_; }
    const NameRecord& sectionRecord() const { return sectionRecord_; }
    const char* keyName() const { return keyName_; }
    const ParamShortKey& shortKey() const { return shortKey_; }
    int32_t displayFormatCount() const { return formatCount_; }
    const char* displayFormat(int index) const { return formats_[index]; }

    bool valueChangedFor(int client) const { return valueChanged_.isSet(client); }
    bool enabledChangedFor(int client) const { return enabledChanged_.isSet(client); }

protected:
    // Every setter that really changes a value: all clients, the owner, reason 5.
    void markChanged();
    // Raises the owner's changed flag once the application is ready and the id is registered.
    void markOwner();
    void setReason(int32_t reason) { changeReason_.store(reason); }
    void recordFileReason()
    {
        if (restorable_.load()) changeReason_.store(ChangeReason::FromFile);
    }
    void setHasReference() { hasReference_.store(true); }
    void overrideTypeCode(ParamTypeCode code) { typeCode_ = code; }

    // The restore shared by the kinds that keep value, default, reference and
    // saved copies; setValue stores a value and marks it when it changed. An
    // ordered comparison decides "differs", so a NaN always differs.
    template <class T, class SetValue>
    void restoreCopies(RestoreMode mode, T defaultValue, T reference, std::atomic<T>& saved, SetValue setValue)
    {
        if (!isRestorable()) return;
        const bool unchanged = mode == RestoreMode::ReferenceIfSet && reference == defaultValue;
        if (!unchanged) {
            if (mode == RestoreMode::ResetSaved) replaceSaved(saved, defaultValue);
            if (mode == RestoreMode::Reference || mode == RestoreMode::ReferenceIfSet) replaceSaved(saved, reference);
            setValue(mode == RestoreMode::Default ? defaultValue : saved.load());
        }
        setReason(static_cast<int32_t>(mode));
    }

    template <class T>
    void replaceSaved(std::atomic<T>& saved, T v)
    {
        if (saved.load() == v) return;
        saved.store(v);
        markChanged();
    }

    // Buttons are enabled only while they are also listable.
    bool listable() const { return listable_.load(); }

    // The client's display buffer, or null for a slot outside 0..30.
    char* clientBuffer(int client);
    bool hasFormat(int formatIndex) const { return formatIndex >= 0 && formatIndex < formatCount_; }

    // Prints display format formatIndex with args into the client's buffer.
    template <class... Args>
    char* printDisplay(int client, int formatIndex, Args... args)
    {
        char* out = clientBuffer(client);
        if (!out || !hasFormat(formatIndex)) return nullptr;
        std::snprintf(out, kClientBufferSize, formats_[formatIndex], args...);
        return out;
    }

    // Prints only the conversion of display format formatIndex (the part from
    // "%" through a character of `ends`) with value; an empty text when the
    // format's conversion ends otherwise.
    template <class Value>
    char* printNumber(int client, int formatIndex, const char* ends, Value value)
    {
        char* out = clientBuffer(client);
        if (!out || !hasFormat(formatIndex)) return nullptr;
        char conversion[32];
        out[0] = '\0';
        if (extractConversion(formats_[formatIndex], ends, conversion))
            std::snprintf(out, kClientBufferSize, conversion, value);
        return out;
    }

private:
    AppContext* owner_;
    ClientTextBuffers* buffers_;
    int32_t id_;
    ParamTypeCode typeCode_;
    std::atomic<bool> available_{true};
    std::atomic<bool> guiVisible_{true};
    std::atomic<bool> listable_{true};
    std::atomic<bool> stored_{true};
    std::atomic<bool> restorable_{true};
    std::atomic<bool> enabled_{true};
    int32_t formatCount_ = 0;
    char formats_[kMaxDisplayFormats][kFormatTextSize] = {};
    char sectionName_[kNameSize] = {};
    NameRecord sectionRecord_;
    char keyName_[kNameSize] = {};
    NameRecord keyRecord_;
    ParamShortKey shortKey_;
    std::atomic<bool> excludedFromSelectiveSave_{false};
    ClientFlags valueChanged_;
    ClientFlags enabledChanged_;
    ClientFlags shownChanged_;
    ClientFlags unshownChanges_;
    std::atomic<int32_t> widthPercent_{100};
    std::atomic<int32_t> heightPercent_{50};
    std::atomic<bool> listed_{true};
    std::atomic<bool> shown_{true};
    std::atomic<bool> enabledSetsShown_{false};
    std::atomic<bool> hasReference_{false};
    std::atomic<int32_t> changeReason_{0};
};
