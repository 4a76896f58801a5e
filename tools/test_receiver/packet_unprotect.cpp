/*
 * Turns key text into a key and removes the protection from a datagram: it decrypts a copy,
 * compares the checksum, then drops the checksum byte.
 */
#include "tools/test_receiver/packet_unprotect.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <cstring>

namespace test_receiver {

namespace {

// Bit by bit, without a table: polynomial 0x07, initial value 0.
uint8_t crc8(const uint8_t* bytes, std::size_t count)
{
    uint8_t crc = 0;
    for (std::size_t n = 0; n < count; ++n) {
        crc ^= bytes[n];
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<StreamKey> parseKey(const char* text)
{
    if (std::strlen(text) != 32) return {};
    StreamKey key{};
    for (int i = 0; i < 16; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return {};
        key[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return key;
}

std::optional<std::vector<uint8_t>> unprotect(const std::vector<uint8_t>& datagram, const StreamKey& key)
{
    if (datagram.size() < 2) return {};
    std::vector<uint8_t> bytes = datagram;
    // Rounds down to whole 16-byte blocks: of 40 bytes, 39 follow byte 0, so bytes 1 to 32 are
    // decrypted and the last 7 are taken as they came.
    const std::size_t encrypted = (bytes.size() - 1) & ~std::size_t{15};
    if (encrypted > 0) {
        CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption aes(key.data(), key.size());
        aes.ProcessData(bytes.data() + 1, bytes.data() + 1, encrypted);
    }
    // Byte 1 lies inside the first encrypted block when there is one, so the check must follow
    // decryption. A two-byte datagram has nothing to sum and passes only with a zero there.
    if (crc8(bytes.data() + 2, bytes.size() - 2) != bytes[1]) return {};
    bytes.erase(bytes.begin() + 1);
    return bytes;
}

} // namespace test_receiver
