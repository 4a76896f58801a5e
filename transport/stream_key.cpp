/*
 * Turns a password into the hexadecimal key text of the stream and passes such a text on. A text
 * stored by setPendingKey waits in the configuration until StreamEncryptor::protect moves it to
 * the current key.
 */
#include "transport/stream_key.h"

#include "config/instance_config.h"
#include "transport/sodium_library.h"

#include <sodium.h>

using TarvoLogger::LogLevel;

namespace {

// Key size, passes and memory all enter the hash: changing one gives another key for the same
// password, and receivers would no longer match.
constexpr std::size_t kKeyBytes = 16;
constexpr unsigned long long kOpsLimit = 4;
constexpr std::size_t kMemLimit = 33554432;

} // namespace

std::string deriveAuthenticationKey(const std::string& password, TarvocomInstanceConfig* config)
{
    initializeSodium(config);
    unsigned char key[kKeyBytes];
    // Besides bad parameters, this fails when the 32 MiB of working memory cannot be had.
    if (crypto_pwhash(key, kKeyBytes, password.data(), password.size(), kStreamKeySalt, kOpsLimit, kMemLimit,
                      crypto_pwhash_ALG_ARGON2I13) != 0) {
        config->guiMessages.post(GuiMessageKind::Error, "Failed to derive key from password");
        config->getLogger().log(1, LogLevel::Error, "Failed to derive key from password");
        return {};
    }
    // 16 bytes make 32 digits; the 33rd place holds the terminating zero.
    char text[2 * kKeyBytes + 1] = {};
    if (sodium_bin2hex(text, sizeof text, key, kKeyBytes) == nullptr || text[0] == '\0') {
        config->guiMessages.post(GuiMessageKind::Error, "Failed to convert new key to hexadecimal format");
        config->getLogger().log(1, LogLevel::Error, "Failed to convert new key to hexadecimal format");
        return {};
    }
    return text;
}

void setPendingKey(const std::string& key, TarvocomInstanceConfig* config)
{
    if (config != nullptr) config->stream.pendingKeyText.set(key.c_str());
}

void reportKeyInUse(const std::string& key, TarvocomInstanceConfig* config)
{
    if (config == nullptr) return;
    config->guiMessages.post(GuiMessageKind::Ok,
                             "New authentication key: {}\nSet this key on your server and all your clients so that "
                             "they can authenticate the stream.",
                             key);
}
