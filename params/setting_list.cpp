/*
 * Holds the constant tables that describe the tree's entries: id, kind, keys, display formats,
 * limits, the place of the value in a settings structure and the rule for the walks. One table
 * covers what precedes the destination rows, one is the template of a single row, and one covers
 * what follows. The helpers at the top turn a member offset into a FieldRef, so the tables need no
 * pointer to a live settings object. Table order matters, because the tree finds a group's members
 * by their position after its heading. Static checks tie the table lengths to the declared count,
 * and three accessors hand the tables out.
 */
#include "params/setting_list.h"

#include "config/encoder_settings.h"
#include "params/gps_status_area.h"
#include "params/web_interface_settings.h"

#include <cstddef>
#include <iterator>

namespace {

using K = ParamTypeCode;
using E = EnableRule;
using S = ShownRule;
using R = WalkRole;
namespace F = EntryFlag;

// Describes where a value lives without touching an object: which structure, how its bytes are to
// be read, and how far from the start it lies. Capacity is given for texts and stays 0 for
// numbers. Stride is given for the destination rows and is the distance between the elements of
// two neighbouring rows: the ports use sizeof(int32_t), so row 3 lies 12 bytes after row 0, while
// the enabled bytes use 1, so row 3 lies 3 bytes after it.
constexpr FieldRef field(FieldOwner owner, FieldType type, std::size_t offset, std::size_t capacity = 0,
                         std::size_t stride = 0)
{
    // The three sizes are narrowed to 16 bits, so a member used here must start below byte 65536
    // of its structure, and its capacity and stride must stay below that too. The casts silence
    // the compiler about larger values: an offset of 65544 would be stored as 8 and point to
    // another member. Keep this in mind when a large array is placed ahead of existing members.
    return {owner, type, static_cast<uint16_t>(offset), static_cast<uint16_t>(capacity),
            static_cast<uint16_t>(stride)};
}

// An offset carries no type, so the compiler does not compare the member with the field type named
// here. Use this one for the one-byte on/off members behind the Bool entries; when a member
// changes its type, its helper must change with it.
constexpr FieldRef engineByte(std::size_t offset) { return field(FieldOwner::Engine, FieldType::Byte, offset); }
// For 32-bit integer members. Enum entries use it as well as Int entries: 6637 is tied to
// streamFormat and 9051 to inputDevice in this way.
constexpr FieldRef engineInt(std::size_t offset) { return field(FieldOwner::Engine, FieldType::Int32, offset); }
// For single-precision members, used by the kinds Float, FloatDb and Tilt. The limits in the
// table, such as 0.25 for 7776, are separate from the field and do not widen it.
constexpr FieldRef engineFloat(std::size_t offset) { return field(FieldOwner::Engine, FieldType::Float, offset); }
// Pass sizeof of the member itself as the capacity, as the tables do, so that the capacity follows
// when the array is resized. It is separate from .size in the same entry, which is written by
// hand: changing the array does not change .size, and both have to be checked together.
constexpr FieldRef engineText(std::size_t offset, std::size_t capacity)
{
    return field(FieldOwner::Engine, FieldType::Text, offset, capacity);
}
// GPS fields are read-outs rather than settings: the entries that use them are marked NotStored
// and Unlisted, and the values lie in the tree's own gpsStatus, which gpsStatusMutex guards. An
// entry added for another status value needs the same two flags to stay out of the settings file.
constexpr FieldRef gpsByte(std::size_t offset) { return field(FieldOwner::Gps, FieldType::Byte, offset); }
constexpr FieldRef gpsText(std::size_t offset) { return field(FieldOwner::Gps, FieldType::Text, offset, 65); }

using ES = EncoderSettings;
using GA = GpsStatusArea;
using WS = WebInterfaceSettings;

// The rule shared by entries that are enabled at all times and need nothing else; the members not
// named here keep their defaults. An entry that also clears flags, has a role or sets a width or
// height spells out its own rule, as 542 does for its width of 60. Headings of kind SubLevel, the
// Br entries and the ErrorList leave .walk out and so keep the default rule. In the tables the
// designated initialisers must follow the declaration order of the members, or the code does not
// compile.
constexpr WalkRule kShowAlways = {.enable = E::Always};

// Block 1, section "Web interface", and block 2, section "Orvane Tarvocom Encoder", up to the outputs.
constexpr SettingDescriptor kBeforeRows[] = {
    {.id = 13232, .kind = K::Hr, .key = "Output", .size = 1, .walk = {.enable = E::Always, .shown = S::Always}},
    {.id = 10264, .kind = K::Hr, .key = "Output signal", .size = 1, .walk = kShowAlways},
    {.id = 11078, .kind = K::String, .key = "Software version", .shortKey = "SWVER",
     .formats = {"Software version|%s"}, .defaultText = "4.0.1", .size = 16, .flags = F::NotStored | F::Unlisted,
     .walk = kShowAlways},
    {.id = 10178, .kind = K::SubLevel, .key = "Main", .size = 0},
    {.id = 10184, .kind = K::SubLevel, .key = "Web interface", .size = 1},
    {.id = 10051, .kind = K::Hr, .key = "Web", .size = 1, .walk = kShowAlways},
    {.id = 524, .kind = K::Bool, .key = "Enable web interface", .shortKey = "WebEnab",
     .formats = {"Enable web interface|%s"}, .field = field(FieldOwner::Web, FieldType::Byte, offsetof(WS, webEnabled)),
     .size = 1, .walk = {.enable = E::Always, .clears = F::NotExcluded}},
    {.id = 525, .kind = K::Dec, .key = "Port", .shortKey = "WebPort", .formats = {"Port|%d"},
     .field = field(FieldOwner::Web, FieldType::Int32, offsetof(WS, webPort)), .minValue = 0, .maxValue = 65535,
     .size = 5, .flags = F::NotRestorable, .walk = {.enable = E::WebOn, .clears = F::NotRestorable | F::NotExcluded}},
    {.id = 4121, .kind = K::String, .key = "Whitelist", .shortKey = "WebWhite", .formats = {"Whitelist|%s"},
     .field = field(FieldOwner::Web, FieldType::Text, offsetof(WS, webWhitelist), sizeof(WS::webWhitelist)),
     .size = 1024, .flags = F::NotRestorable | F::EntryList,
     .walk = {.enable = E::WebOn, .clears = F::NotRestorable | F::NotExcluded}},

    {.id = 11030, .kind = K::SubLevel, .block = 1, .key = "TRVC", .size = 1},
    {.id = 11797, .kind = K::Hr, .block = 1, .key = "Stream", .size = 1, .walk = kShowAlways},
    {.id = 11801, .kind = K::Hr, .block = 1, .key = "Stream", .size = 1, .walk = kShowAlways},
    {.id = 11160, .kind = K::Hr, .block = 1, .key = "Quality settings", .size = 1, .walk = kShowAlways},
    {.id = 6637, .kind = K::Enum, .block = 1, .key = "Orvane Tarvocom  version", .shortKey = "TRVCVers",
     .formats = {"Version|%s"}, .field = engineInt(offsetof(ES, streamFormat)), .scale = 1024,
     .options = &streamVersionOptions, .flags = F::ReferenceZero, .walk = kShowAlways},
    {.id = 8088, .kind = K::Bool, .block = 1, .key = "Use Orvane Tarvocom Plus", .shortKey = "TRVCPlus",
     .formats = {"Encode in Tarvocom+ (very low bitrates)|%s"}, .field = engineByte(offsetof(ES, plusMode)),
     .flags = F::EnabledSetsShown, .walk = {.enable = E::FormatAbove2}},
    {.id = 4016, .kind = K::Enum, .block = 1, .key = "Orvane Tarvocom Bitrate", .shortKey = "TRVCBaud",
     .formats = {"Bitrate (V1)|%s"}, .field = engineInt(offsetof(ES, bitrate)), .scale = 4096,
     .options = &bitRateOptionsV1, .walk = {.enable = E::Always, .shown = S::FormatZero}},
    {.id = 6682, .kind = K::Enum, .block = 1, .key = "Orvane Tarvocom Bitrate V2", .shortKey = "TRVCBau1",
     .formats = {"Bitrate|%s"}, .field = engineInt(offsetof(ES, bitrateV2)), .scale = 4096,
     .options = &bitRateOptionsV2, .walk = {.enable = E::Always, .shown = S::PlusOffFormatAbove0}},
    {.id = 8089, .kind = K::Enum, .block = 1, .key = "Orvane Tarvocom Bitrate Tarvocom Plus", .shortKey = "TRVCBa4P",
     .formats = {"Bitrate|%s"}, .field = engineInt(offsetof(ES, bitratePlus)), .scale = 4096,
     .options = &bitRateOptionsPlus, .walk = {.enable = E::Always, .shown = S::PlusOn}},
    {.id = 8094, .kind = K::Bool, .block = 1, .key = "Use Orvane Tarvocom Plus variable bitrate",
     .shortKey = "TRVCVBR", .formats = {"Variable bitrate|%s"}, .field = engineByte(offsetof(ES, variableBitrate)),
     .flags = F::EnabledSetsShown, .walk = {.enable = E::PlusOn}},
    {.id = 8095, .kind = K::Enum, .block = 1, .key = "Use Orvane Tarvocom Plus variable bitrate - Noise level",
     .shortKey = "TRVCVBRB", .formats = {"VBR noise level|%s"}, .field = engineInt(offsetof(ES, vbrNoiseLevel)),
     .scale = 32768, .options = &vbrNoiseLevelOptions, .flags = F::EnabledSetsShown, .walk = {.enable = E::VbrOn}},
    {.id = 8096, .kind = K::Enum, .block = 1, .key = "Use Orvane Tarvocom Plus variable bitrate - Maximum bitrate",
     .shortKey = "TRVCVBRM", .formats = {"VBR maximum bitrate|%s", "VBR max|%s", "Max|%s"},
     .field = engineInt(offsetof(ES, vbrMaxBitrate)), .scale = 4096, .options = &vbrMaximumOptions,
     .flags = F::EnabledSetsShown, .walk = {.enable = E::VbrOn}},
    {.id = 11803, .kind = K::Hr, .block = 1, .key = "Error recovery", .size = 1, .walk = kShowAlways},
    {.id = 4169, .kind = K::Float, .block = 1, .key = "Orvane Tarvocom Reset packet interval", .shortKey = "TRVCRInt",
     .formats = {"Keyframe interval|%.1f sec", "Keyframe|%.1f sec"}, .field = engineFloat(offsetof(ES, resetInterval)),
     .minValue = 0.0, .maxValue = 5.0, .scale = 3600, .decimals = 1, .walk = kShowAlways},
    {.id = 4588, .kind = K::Int, .block = 1, .key = "Orvane Tarvocom Redundancy packet delay", .shortKey = "TRVCRPD",
     .formats = {"Error correction size / Delay|%d packets", "Error correction|%d packets"},
     .field = engineInt(offsetof(ES, redundancyDelay)), .minValue = 0, .maxValue = 255, .scale = 4096,
     .walk = kShowAlways},
    {.id = 4589, .kind = K::Int, .block = 1, .key = "Orvane Tarvocom Redundancy packet overhead",
     .shortKey = "TRVCRPO", .formats = {"Error correction overhead|%d packets", "Overhead|%d packets"},
     .field = engineInt(offsetof(ES, redundancyOverhead)), .minValue = 0, .maxValue = 255, .scale = 4096,
     .walk = kShowAlways},
    {.id = 4590, .kind = K::Int, .block = 1, .key = "Orvane Tarvocom Rate limiter", .shortKey = "TRVCTMBS",
     .formats = {"Limit rate below|%d kbit/s"}, .field = engineInt(offsetof(ES, rateLimitMargin)), .minValue = 0,
     .maxValue = 512, .scale = 16384, .walk = {.enable = E::Always, .role = R::RateLimit}},
    {.id = 11796, .kind = K::SubLevel, .block = 1, .key = "GPS", .size = 2},
    {.id = 11795, .kind = K::Hr, .block = 1, .key = "GPS SFN", .size = 1, .walk = kShowAlways},
    {.id = 11498, .kind = K::Hr, .block = 1, .key = "GPS synchronization", .size = 1, .walk = kShowAlways},
    {.id = 11733, .kind = K::Hr, .block = 1, .key = "GPS synchronization", .size = 1, .walk = kShowAlways},
    {.id = 6679, .kind = K::Bool, .block = 1, .key = "Enable GPS time encoding", .shortKey = "TRVCGPEn",
     .formats = {"Enable GPS time encoding|%s"}, .field = engineByte(offsetof(ES, gpsEnabled)), .walk = kShowAlways},
    {.id = 11794, .kind = K::Hr, .block = 1, .key = "NMEA", .size = 1, .walk = kShowAlways},
    {.id = 6759, .kind = K::Enum, .block = 1, .key = "Orvane Tarvocom GPS NMEA device", .shortKey = "TRVGPSSe",
     .formats = {"GPS NMEA device|%s", "NMEA device|%s"}, .field = engineInt(offsetof(ES, gpsPort)), .scale = 256,
     .options = &nmeaDeviceOptions, .flags = F::NotRestorable, .walk = {.enable = E::GpsOn}},
    {.id = 6760, .kind = K::String, .block = 1, .key = "Orvane Tarvocom GPS NMEA device name", .shortKey = "TRVGPSDe",
     .formats = {"Name|%s"}, .field = engineText(offsetof(ES, gpsDeviceName), sizeof(ES::gpsDeviceName)),
     .size = 256, .flags = F::NotRestorable, .walk = {.enable = E::GpsOtherInput}},
    {.id = 7776, .kind = K::Float, .block = 1, .key = "Orvane Tarvocom GPS NMEA USB timestamp reception delay",
     .shortKey = "TRVGPSSO", .formats = {"USB reception delay|%.3f s"}, .field = engineFloat(offsetof(ES, gpsDelay)),
     .minValue = -0.0, .maxValue = 0.25, .scale = 10, .decimals = 3, .walk = {.enable = E::GpsPortEnabled}},
    {.id = 13023, .kind = K::Hr, .block = 1, .key = "Status", .size = 1, .walk = {.enable = E::GpsOn}},
    {.id = 11771, .kind = K::Bool, .block = 1, .formats = {"GPS lock|%s"}, .field = gpsByte(offsetof(GA, gpsLockStatus)),
     .flags = F::NotStored | F::Unlisted, .walk = {.enable = E::GpsOn}},
    {.id = 13024, .kind = K::Bool, .block = 1, .formats = {"NMEA data|%s"}, .field = gpsByte(offsetof(GA, nmeaDataSeen)),
     .flags = F::NotStored | F::Unlisted, .width = 50, .walk = {.enable = E::GpsOn}},
    {.id = 13025, .kind = K::String, .block = 1, .formats = {"GPS NMEA data|%s"}, .field = gpsText(offsetof(GA, nmeaText)),
     .size = 64, .flags = F::NotStored | F::Unlisted, .width = 50, .walk = {.enable = E::NmeaSeen}},
    {.id = 13037, .kind = K::String, .block = 1, .formats = {"Remaining offset to be compensated|%s"},
     .field = gpsText(offsetof(GA, remainingOffsetText)), .size = 64, .flags = F::NotStored | F::Unlisted,
     .walk = {.enable = E::NmeaSeen}},
    {.id = 13041, .kind = K::String, .block = 1, .formats = {"Average samples between NMEA|%s"},
     .field = gpsText(offsetof(GA, averageSamplesText)), .size = 64, .flags = F::NotStored | F::Unlisted,
     .walk = {.enable = E::NmeaSeen}},
    {.id = 11792, .kind = K::SubLevel, .block = 1, .key = "Security", .size = 2},
    {.id = 11791, .kind = K::Hr, .block = 1, .key = "Password Protected Stream", .size = 1, .walk = kShowAlways},
    {.id = 11283, .kind = K::Hr, .block = 1, .key = "Security", .size = 1, .walk = kShowAlways},
    {.id = 5349, .kind = K::Bool, .block = 1, .key = "Password protect stream", .shortKey = "TRVCPWP",
     .formats = {"Password protect stream|%s", "Protect stream|%s"}, .field = engineByte(offsetof(ES, protectStream)),
     .walk = {.enable = E::KeyAvailable}},
    {.id = 5350, .kind = K::String, .block = 1, .key = "Stream hash key", .shortKey = "TRVCPWKe",
     .formats = {"Active hash|%s", "Active|%s"}, .field = engineText(offsetof(ES, streamKey), sizeof(ES::streamKey)),
     .size = 32, .flags = F::NotRestorable | F::Unlisted | F::Secret,
     .walk = {.enable = E::Never, .clears = F::Unlisted | F::NotRestorable, .role = R::StreamKey}},
    {.id = 11284, .kind = K::String, .block = 1, .key = "Password (unsaved)", .shortKey = "TRVCPW",
     .formats = {"New password|%s", "Password|%s", "Pwd|%s"},
     .field = engineText(offsetof(ES, password), sizeof(ES::password)), .size = 128,
     .flags = F::NotStored | F::NotRestorable | F::Password,
     .walk = {.enable = E::Always, .clears = F::NotRestorable | F::NotStored}},
    {.id = 11285, .kind = K::Button, .block = 1, .formats = {"Password to hash|"}, .walk = {.enable = E::PasswordTyped}},
    {.id = 11286, .kind = K::String, .block = 1, .key = "Hash key (unsaved)", .shortKey = "TRVCKE",
     .formats = {"New hash|%s", "Hash|%s"}, .field = engineText(offsetof(ES, typedKey), sizeof(ES::typedKey)),
     .size = 32, .flags = F::NotStored | F::NotRestorable | F::Password,
     .walk = {.enable = E::Always, .clears = F::NotRestorable | F::NotStored}},
    {.id = 11287, .kind = K::Button, .block = 1, .formats = {"Activate hash|"}, .walk = {.enable = E::KeyTyped}},
    {.id = -1, .kind = K::Br, .block = 1, .size = 4},
    {.id = 11031, .kind = K::Hr, .block = 1, .key = "Destinations", .size = 4, .walk = kShowAlways},
    {.id = 6998, .kind = K::Int, .block = 1, .key = "Number of active outputs", .shortKey = "trvcNofO",
     .formats = {"Number of active outputs|%d"}, .defaultNumber = 1, .minValue = 0, .maxValue = 100, .scale = 1000,
     .walk = {.enable = E::Never, .role = R::OutputCount}},
};

// One destination row; registered for n = 0..99 with id + n and the keys printed with n.
constexpr SettingDescriptor kDestinationRow[] = {
    {.id = 4217, .kind = K::Bool, .block = 1, .key = "Orvane Tarvocom Enabled %d", .shortKey = "TROn%03d",
     .formats = {"On|%s"}, .field = field(FieldOwner::Engine, FieldType::Byte, offsetof(ES, outputEnabled), 0, 1),
     .size = 1, .walk = {.role = R::RowEnabled}},
    {.id = 4317, .kind = K::String, .block = 1, .key = "Orvane Tarvocom IP %d", .shortKey = "TRIP%03d",
     .formats = {"IP|%s"},
     .field = field(FieldOwner::Engine, FieldType::Text, offsetof(ES, outputHost), sizeof(ES::outputHost[0]),
                    sizeof(ES::outputHost[0])),
     .size = 64, .flags = F::NotRestorable, .walk = {.clears = F::NotRestorable, .role = R::RowHost}},
    {.id = 4417, .kind = K::Dec, .block = 1, .key = "Orvane Tarvocom Port %d", .shortKey = "TRPo%03d",
     .formats = {"Port|%d"},
     .field = field(FieldOwner::Engine, FieldType::Int32, offsetof(ES, outputPort), 0, sizeof(int32_t)),
     .minValue = 1, .maxValue = 65535, .size = 5, .flags = F::NotRestorable,
     .walk = {.clears = F::NotRestorable, .role = R::RowPort}},
    {.id = 4653, .kind = K::Enum, .block = 1, .key = "Orvane Tarvocom Interface %d", .shortKey = "TRIf%03d",
     .formats = {"NIC|%s"},
     .field = field(FieldOwner::Engine, FieldType::Int32, offsetof(ES, outputInterface), 0, sizeof(int32_t)),
     .scale = 256, .runtimeOptions = RuntimeOptions::Adapters, .walk = {.role = R::RowInterface}},
    {.id = 11815, .kind = K::Button, .block = 1, .formats = {"+|"}, .walk = {.role = R::RowAdd}},
    {.id = 11915, .kind = K::Button, .block = 1, .formats = {"-|"}, .walk = {.role = R::RowRemove}},
};

// Block 3, section "Input sound card".
constexpr SettingDescriptor kAfterRows[] = {
    {.id = 10188, .kind = K::SubLevel, .block = 2, .key = "Input", .size = 1},
    {.id = 11804, .kind = K::Hr, .block = 2, .key = "Input", .size = 1, .walk = kShowAlways},
    {.id = 10053, .kind = K::Hr, .block = 2, .key = "Input sound card", .size = 1, .walk = kShowAlways},
    {.id = 9051, .kind = K::Enum, .block = 2, .key = "Device ID", .shortKey = "ScInDevi",
     .formats = {"Input Device ID|%s"}, .field = engineInt(offsetof(ES, inputDevice)), .scale = 64,
     .runtimeOptions = RuntimeOptions::Devices, .flags = F::NotRestorable,
     .walk = {.enable = E::Always, .clears = F::NotRestorable}},
    {.id = 10441, .kind = K::Hr, .block = 2, .key = "Low input level correction", .size = 1, .walk = kShowAlways},
    {.id = 542, .kind = K::FloatDb, .block = 2, .key = "Gain", .shortKey = "ScInGain",
     .formats = {"Input gain|%+.2f dB (%.1f%%)"}, .field = engineFloat(offsetof(ES, inputGain)), .width = 60,
     .walk = {.enable = E::Always, .width = 60}},
    {.id = -1, .kind = K::Br, .block = 2, .size = 1},
    {.id = 10168, .kind = K::Hr, .block = 2, .key = "Input tilt", .size = 1, .walk = kShowAlways},
    {.id = 457, .kind = K::Bool, .block = 2, .key = "Tilt correction - Enabled", .shortKey = "ScInTiEn",
     .formats = {"Correction enabled|%s"}, .field = engineByte(offsetof(ES, tiltEnabled)), .walk = kShowAlways},
    {.id = 458, .kind = K::Tilt, .block = 2, .key = "Tilt correction - RC", .shortKey = "ScInRc", .formats = {"RC|%s"},
     .field = engineFloat(offsetof(ES, tiltRc)), .minValue = -5.0, .maxValue = 5.0, .scale = 50, .decimals = 6,
     .flags = F::NotRestorable, .walk = {.enable = E::TiltOn, .clears = F::NotRestorable, .width = 100}},
    {.id = 10252, .kind = K::Wave, .block = 2, .history = HistoryRef::Wave, .timeSpan = 0.025f, .walk = kShowAlways},
    {.id = 10251, .kind = K::Mpx, .block = 2, .history = HistoryRef::Mpx, .timeSpan = -8192.0f, .height = 100,
     .walk = {.enable = E::Always, .height = 100}},
    {.id = 10169, .kind = K::Hr, .block = 2, .key = "Input & detilted input", .size = 1, .walk = kShowAlways},
    {.id = 10389, .kind = K::Wave, .block = 2, .key = "Tilt correction - waveform display", .shortKey = "ScInTilt",
     .history = HistoryRef::Mpx, .timeSpan = 0.2f, .wideTriggerSearch = true, .flags = F::NotStored, .width = 50,
     .height = 300, .walk = {.enable = E::Always, .clears = F::NotStored, .width = 50, .height = 300}},
    {.id = 10390, .kind = K::Wave, .block = 2, .history = HistoryRef::Wave, .timeSpan = 0.2f,
     .wideTriggerSearch = true, .linkId = 10389, .clientOffset = 1, .width = 50, .height = 300,
     .walk = {.enable = E::Always, .width = 50, .height = 300}},
    {.id = 11086, .kind = K::ErrorList, .block = 2},
};

// Counts the entries that exist once: 53 before the rows and 16 after them. Adding or removing one
// stops the build until this number is changed. Moving an entry from one table to the other keeps
// the sum, so the check does not notice it, although the entry's position in the tree changes.
static_assert(std::size(kBeforeRows) + std::size(kAfterRows) == 69);
// The row template counts once per destination: with rows 0 to 99 that makes 69 + 6 * 100 = 669. A
// new line in the template therefore raises the total by the number of rows, not by one. The row
// count is also bound by the ids: 4217 + 99 = 4316 is the last id before the hosts begin at 4317,
// so a row 100 would take an id that is already in use.
static_assert(std::size(kBeforeRows) + std::size(kDestinationRow) * kDestinationRows + std::size(kAfterRows) ==
              kSettingCount);

} // namespace

// Indexed by .block, which counts from 0 although the comments above number the blocks from 1:
// .block = 2 selects "Input sound card". The order must therefore match the tables. Section and
// key together identify a stored entry in the settings file, so a changed name, or even a changed
// space such as the double one in the key of 6637, makes older files miss the entry, which then
// keeps its value.
const char* const kSectionNames[kSettingBlocks] = {"Web interface", "Orvane Tarvocom Encoder", "Input sound card"};

std::span<const SettingDescriptor> settingsBeforeRows() { return kBeforeRows; }
// These are patterns, not finished entries: the caller adds the row number to the id and prints it
// into the keys. For row 7 the port entry gets id 4417 + 7 = 4424, the short key "TRPo007" and a
// key ending in "Port 7". The short keys have four letters and three digits, which fits the limit
// of 8 characters; a longer prefix would lose digits and make rows share a key. The buttons have
// no keys, only ids.
std::span<const SettingDescriptor> destinationRow() { return kDestinationRow; }
// Belongs after the last row: the row template holds no SubLevel, so the rows fall into the group
// still open before them, and 10188 at the start of this table opens the next one. The two scopes
// 10389 and 10390 belong together: the second names the first in .linkId and has the same time
// span, width and height, but draws from the Wave history instead of Mpx.
// ParamTree::inputTiltScope relies on the id 10389.
std::span<const SettingDescriptor> settingsAfterRows() { return kAfterRows; }
