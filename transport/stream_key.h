#pragma once

#include <cstdint>
#include <string>

class TarvocomInstanceConfig;

// The salt of the password derivation: one fixed value of the system, the same
// in every installation, so that the same password gives the same key on the
// encoder and on every receiver. It is the 16 ASCII bytes "tarvocom-stream1".
inline constexpr uint8_t kStreamKeySalt[16] = {'t', 'a', 'r', 'v', 'o', 'c', 'o', 'm',
                                               '-', 's', 't', 'r', 'e', 'a', 'm', '1'};

// Argon2i (version 1.3, 4 passes, 32 MiB, one lane) of the password's bytes
// into 16 key bytes, as 32 lower-case hexadecimal digits. On failure the
// failure is reported and the result is empty. It reads and changes no
// setting: it may run without any lock, and it takes long (a few hundred
// milliseconds).
std::string deriveAuthenticationKey(const std::string& password, TarvocomInstanceConfig* config);
// The derived key becomes the pending stream key text. Without a config
// nothing is set.
void setPendingKey(const std::string& key, TarvocomInstanceConfig* config);

// Tells the interface's error list the key the stream is protected with from
// now on, so that its newest key line names the key in use. The list is the
// only place that shows the key: the log never holds it. Without a config
// nothing is shown.
void reportKeyInUse(const std::string& key, TarvocomInstanceConfig* config);
