#pragma once

#include "logging/repeat_limiter.h"
#include "transport/aes_ecb_encryptor.h"

#include <cstdint>
#include <string>

class TarvocomInstanceConfig;

// The stream keys of the configuration: decodes the current and the pending
// key text (32 hexadecimal digits) into 16-byte keys and checks typed keys.
class StreamProtector {
public:
    static constexpr std::size_t kKeyBytes = 16;

    explicit StreamProtector(TarvocomInstanceConfig* config);
    virtual ~StreamProtector() = default;

    // Decodes both key texts; true when at least one decoded.
    bool loadKeys();
    // True when text is exactly 32 hexadecimal digits (either case); reports a failure.
    bool decodeKey(uint8_t (&out)[kKeyBytes], const std::string& text);
    // False for an empty text without a report, else decodeKey's verdict.
    bool checkKey(const std::string& text);

protected:
    virtual void applyKeys() {}

    TarvocomInstanceConfig* config_;
    bool keysValid_ = false;
    bool currentKeyValid_ = false; // key1_ holds the decoded current text
    uint8_t key1_[kKeyBytes] = {}; // the encryption key, from the current text
    uint8_t key2_[kKeyBytes] = {}; // from the pending text; only counts towards keysValid_

private:
    void reportDecodeFailure();

    // A bad stored text comes back with every packet.
    RepeatLimiter decodeFailureReports_{RepeatLimiter::kMinuteNs, 1};
};

// Protects each packet on the send thread: a CRC-8 byte inserted after byte 0,
// then AES-128 ECB over the whole 16-byte blocks that follow byte 0.
class StreamEncryptor : public StreamProtector {
public:
    explicit StreamEncryptor(TarvocomInstanceConfig* config);

    // Protects the packet in place (the buffer holds length + 1 bytes) and
    // returns the length to send: length when protection is off, length + 1
    // when protected, and 0 when protection is on but no valid key exists, so
    // that no packet ever leaves unprotected by mistake.
    uint32_t protect(uint8_t* data, uint32_t length);

private:
    void applyKeys() override;

    AesEcbEncryptor encryptor_;
};
