/*
 * Computes the handshake's accept value by hashing the key text and draining the digest through an
 * in-memory Base64 encoder.
 */
#include "web/websocket/websocket_accept.h"

#include <cryptopp/base64.h>
#include <cryptopp/sha.h>

namespace {

constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::size_t kKeyTextLimit = 127;

} // namespace

std::string webSocketAcceptValue(std::string_view key)
{
    std::string keyText(key);
    keyText.append(kGuid);
    // The GUID has 36 characters, so a key of up to 91 keeps it whole; a longer key cuts into its
    // end.
    if (keyText.size() > kKeyTextLimit) keyText.resize(kKeyTextLimit);

    CryptoPP::byte digest[CryptoPP::SHA1::DIGESTSIZE];
    CryptoPP::SHA1 sha1;
    sha1.CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(keyText.data()), keyText.size());

    // Without line breaks the encoder gives exactly the 28 characters.
    CryptoPP::Base64Encoder encoder(nullptr, false);
    encoder.Put(digest, sizeof digest);
    // Flushes the last two of the 20 digest bytes, which do not fill a group of three, before the
    // size is asked.
    encoder.MessageEnd();
    std::string accept(static_cast<std::size_t>(encoder.MaxRetrievable()), '\0');
    encoder.Get(reinterpret_cast<CryptoPP::byte*>(accept.data()), accept.size());
    return accept;
}
