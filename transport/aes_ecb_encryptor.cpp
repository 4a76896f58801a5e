/*
 * Keeps the Crypto++ cipher object behind a pointer; setKey has to run before encryptBlocks, which
 * overwrites the caller's buffer.
 */
#include "transport/aes_ecb_encryptor.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

struct AesEcbEncryptor::Cipher {
    CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption encryption;
};

AesEcbEncryptor::AesEcbEncryptor() : cipher_(std::make_unique<Cipher>()) {}

// Defined here, where Cipher is complete, since unique_ptr needs that to delete it.
AesEcbEncryptor::~AesEcbEncryptor() = default;

void AesEcbEncryptor::setKey(const uint8_t (&key)[kKeyBytes])
{
    cipher_->encryption.SetKey(key, kKeyBytes);
}

void AesEcbEncryptor::encryptBlocks(uint8_t* bytes, std::size_t byteCount)
{
    if (byteCount > 0) cipher_->encryption.ProcessData(bytes, bytes, byteCount);
}
