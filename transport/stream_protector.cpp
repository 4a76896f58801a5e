#include "transport/stream_protector.h"

#include "config/instance_config.h"
#include "config/user_report.h"
#include "transport/crc8.h"
#include "transport/sodium_library.h"

#include <sodium.h>

#include <cstring>

using TarvoLogger::LogLevel;

StreamProtector::StreamProtector(TarvocomInstanceConfig* config) : config_(config)
{
    initializeSodium(config);
    randombytes_buf(key1_, sizeof key1_);
    randombytes_buf(key2_, sizeof key2_);
    loadKeys();
}

bool StreamProtector::decodeKey(uint8_t (&out)[kKeyBytes], const std::string& text)
{
    std::size_t decoded = 0;
    if (sodium_hex2bin(out, kKeyBytes, text.data(), text.size(), nullptr, &decoded, nullptr) == 0 &&
        decoded == kKeyBytes)
        return true;
    reportDecodeFailure();
    return false;
}

// A bad stored key text would otherwise be reported with every packet: once a
// minute, with the count held back. A typed key is checked by a protector of
// its own, so its failure is always reported.
void StreamProtector::reportDecodeFailure()
{
    reportToUserLimited(decodeFailureReports_, config_, GuiMessageKind::Critical, LogLevel::Critical,
                        "Failed to decode stream protection key, incorrect length");
}

bool StreamProtector::checkKey(const std::string& text)
{
    if (text.empty()) return false;
    uint8_t scratch[kKeyBytes];
    return decodeKey(scratch, text);
}

bool StreamProtector::loadKeys()
{
    keysValid_ = false;
    currentKeyValid_ = false;
    uint8_t scratch[kKeyBytes];
    const std::string current = config_->stream.streamKeyText.get();
    if (!current.empty() && decodeKey(scratch, current)) {
        std::memcpy(key1_, scratch, kKeyBytes);
        keysValid_ = currentKeyValid_ = true;
    }
    const std::string pending = config_->stream.pendingKeyText.get();
    if (!pending.empty() && decodeKey(key2_, pending)) keysValid_ = true;
    applyKeys();
    return keysValid_;
}

StreamEncryptor::StreamEncryptor(TarvocomInstanceConfig* config) : StreamProtector(config)
{
    encryptor_.setKey(key1_);
}

void StreamEncryptor::applyKeys() { encryptor_.setKey(key1_); }

uint32_t StreamEncryptor::protect(uint8_t* data, uint32_t length)
{
    if (!config_->stream.protectStream.load()) return length;
    if (config_->stream.pendingKeyText.moveTo(config_->stream.streamKeyText)) loadKeys();
    // Only a key decoded from the current text encrypts; without one the packet
    // is dropped rather than sent in clear or under a stale key.
    if (!currentKeyValid_) loadKeys();
    if (!currentKeyValid_) return 0;
    const uint8_t crc = crc8::compute(data + 1, length - 1);
    std::memmove(data + 2, data + 1, length - 1);
    data[1] = crc;
    encryptor_.encryptBlocks(data + 1, length & ~15u);
    return length + 1;
}
