#pragma once

#include <cstdint>

// The two text fields whose text a button takes into use and then empties:
// the typed password ("Password to hash") and the typed key ("Activate hash").
namespace KeyFields {
inline constexpr int32_t kTypedPassword = 11284;
inline constexpr int32_t kTypedKey = 11286;
// The stream key their buttons put in use.
inline constexpr int32_t kStreamKey = 5350;
} // namespace KeyFields
