#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace test_receiver {

using StreamKey = std::array<uint8_t, 16>;

// Parses 32 hexadecimal digits (either case); nothing for any other text.
std::optional<StreamKey> parseKey(const char* text);

// Undoes the stream protection of one datagram: decrypts the whole 16-byte
// blocks after byte 0 with AES-128 ECB, checks the CRC-8 in byte 1 and
// returns the packet without it; nothing when the check fails.
std::optional<std::vector<uint8_t>> unprotect(const std::vector<uint8_t>& datagram, const StreamKey& key);

} // namespace test_receiver
