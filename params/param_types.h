#pragma once

#include <cstdint>

// The kind of a parameter, as the web protocol and the container see it.
// The kinds 9, 12, 13, 19 to 21, 23, 47 and 52 are widgets that the tree's
// own list never registers; a front end adds them with ParamTree::addWidget.
enum class ParamTypeCode : int32_t {
    Bool = 2,
    Float = 3,
    FloatDb = 4,
    Tilt = 7,
    Int = 8,
    Hex = 9,
    Dec = 10,
    Enum = 11,
    EnumList = 12,
    EnumAction = 13,
    SubLevel = 15,
    String = 17,
    DisplayOne = 19,
    DisplayTwo = 20,
    DisplayDbs = 21,
    Wave = 22,
    WaveRepeat = 23,
    Mpx = 24,
    Button = 31,
    Hr = 41,
    Br = 42,
    Link = 44,
    Text = 47,
    ErrorList = 51,
    ReceiverStatus = 52,
};

// Which copy a restore brings back (every kind keeps value, default, reference and saved).
enum class RestoreMode : int32_t {
    ResetSaved = 0,   // saved := default, then value := saved
    Default = 1,      // value := default
    Saved = 2,        // value := saved
    Reference = 3,    // saved := reference, then value := saved
    ReferenceIfSet = 4, // as Reference, unless the reference equals the default
};

// Why a value last changed: 0..4 the restore mode, 2 also a settings-file text, 5 a setter.
namespace ChangeReason {
inline constexpr int32_t FromFile = 2;
inline constexpr int32_t Setter = 5;
} // namespace ChangeReason

inline constexpr int kClientSlots = 31;
inline constexpr int32_t kParamIdLimit = 13263;
inline constexpr int kClientBufferSize = 16386;
inline constexpr int kFormatTextSize = 101;   // a format holds at most 99 characters
inline constexpr int kNameSize = 101;         // a section or key name holds at most 100
inline constexpr int kMaxDisplayFormats = 4;
