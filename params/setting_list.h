#pragma once

#include "params/option_tables.h"
#include "params/param_types.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The setting list as data: one descriptor per registered entry, walked by the
// registration and by the settings synchronisation.

// Where an entry's default comes from and where the synchronisation copies its value.
enum class FieldOwner : uint8_t { None, Engine, Web, Gps };
enum class FieldType : uint8_t { Byte, Int32, Float, Text };

struct FieldRef {
    FieldOwner owner = FieldOwner::None;
    FieldType type = FieldType::Byte;
    uint16_t offset = 0;
    uint16_t capacity = 0;  // bytes of a text field, terminator included
    uint16_t stride = 0;    // bytes from one destination row to the next
};

// When the widget-state walk enables an entry.
enum class EnableRule : uint8_t {
    Keep,
    Always,
    Never,
    WebOn,          // the web interface switch is on
    FormatAbove2,   // stream format 3 (Plus needs it)
    PlusOn,
    VbrOn,
    GpsOn,
    GpsPortEnabled,
    GpsOtherInput,  // the port entry is enabled and set to the device name
    NmeaSeen,
    KeyAvailable,
    PasswordTyped,
    KeyTyped,
    TiltOn,
};

// When the layout walks show an entry.
enum class ShownRule : uint8_t { Keep, Always, FormatZero, PlusOffFormatAbove0, PlusOn };

// What the walks do besides enabling and showing.
enum class WalkRole : uint8_t {
    None,
    RateLimit,      // display offset := the stream bit rate
    StreamKey,      // the stream key text, handed to the engine when it changes
    OutputCount,    // the number of active outputs
    RowEnabled,     // the destination rows
    RowHost,
    RowPort,
    RowInterface,
    RowAdd,
    RowRemove,
};

// Flags the walks clear on an entry (and the registration, where marked).
namespace EntryFlag {
inline constexpr uint16_t NotStored = 1;
inline constexpr uint16_t NotRestorable = 2;
inline constexpr uint16_t Unlisted = 4;
inline constexpr uint16_t NotExcluded = 8;      // excludedFromSelectiveSave cleared
inline constexpr uint16_t EnabledSetsShown = 16;
inline constexpr uint16_t ReferenceZero = 32;   // the enumeration's reference value := 0
inline constexpr uint16_t Password = 64;        // never sent to a browser
inline constexpr uint16_t Secret = 128;         // never logged (passwords neither)
inline constexpr uint16_t EntryList = 256;      // a text of entries between blanks (see PString::setEntryList)
} // namespace EntryFlag

// Which run-time option list an enumeration uses when it has no static table.
enum class RuntimeOptions : uint8_t { None, Adapters, Devices };

// Which sample history a scope shows.
enum class HistoryRef : uint8_t { None, Wave, Mpx };

struct WalkRule {
    EnableRule enable = EnableRule::Keep;
    ShownRule shown = ShownRule::Keep;
    uint8_t clears = 0;      // EntryFlag bits cleared on every pass
    int16_t width = 0;       // box size set on every pass; 0 keeps it
    int16_t height = 0;
    WalkRole role = WalkRole::None;
};

struct SettingDescriptor {
    int32_t id = -1;
    ParamTypeCode kind = ParamTypeCode::Hr;
    uint8_t block = 0;            // its section: 0 "Web interface", 1 the encoder, 2 the input
    const char* key = nullptr;    // the settings-file key ("%d" for a row), or a caption
    const char* shortKey = nullptr;
    const char* formats[3] = {};
    FieldRef field = {};
    const char* defaultText = nullptr;  // a default that no settings field holds
    double defaultNumber = 0.0;
    double minValue = 0.0;
    double maxValue = 0.0;
    double scale = 1.0;
    int32_t decimals = 0;
    float displayFactor = 1.0f;
    int32_t size = 0;  // group level, switch style, heading/break columns, text length, port digits
    const OptionTable* options = nullptr;
    RuntimeOptions runtimeOptions = RuntimeOptions::None;
    HistoryRef history = HistoryRef::None;
    float timeSpan = 0.0f;
    bool wideTriggerSearch = false;
    int32_t linkId = 0;          // the scope this one follows, 0 for none
    int32_t clientOffset = 0;
    uint16_t flags = 0;          // EntryFlag bits applied at registration
    int16_t width = 0;           // box size at registration; 0 keeps the default
    int16_t height = 0;
    WalkRule walk = {};
};

inline constexpr int kSettingBlocks = 3;
extern const char* const kSectionNames[kSettingBlocks];

// Block 1 and block 2 up to the number of active outputs.
std::span<const SettingDescriptor> settingsBeforeRows();
// The six entries of destination row n, ids and keys offset by n.
std::span<const SettingDescriptor> destinationRow();
// Block 3.
std::span<const SettingDescriptor> settingsAfterRows();

inline constexpr int kDestinationRows = 100;
inline constexpr int kSettingCount = 669;
