#pragma once

#include <string>
#include <string_view>

// The handshake's accept value: Base64 of the SHA-1 digest of the key text,
// which is the client's key followed by the RFC 6455 GUID, cut to 127
// characters. 28 characters for any key.
std::string webSocketAcceptValue(std::string_view key);
