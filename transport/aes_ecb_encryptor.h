#pragma once

#include "platform/non_copyable.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// AES-128 encryption in ECB mode, block by block in place, over Crypto++. The
// only place that meets the cipher library.
class AesEcbEncryptor : NonCopyable {
public:
    static constexpr std::size_t kKeyBytes = 16;
    static constexpr std::size_t kBlockBytes = 16;

    AesEcbEncryptor();
    ~AesEcbEncryptor();

    void setKey(const uint8_t (&key)[kKeyBytes]);
    // Encrypts the whole 16-byte blocks of bytes in place; byteCount is a multiple of 16.
    void encryptBlocks(uint8_t* bytes, std::size_t byteCount);

private:
    struct Cipher;
    std::unique_ptr<Cipher> cipher_;
};
