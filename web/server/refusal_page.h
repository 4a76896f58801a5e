#pragma once

#include <string>
#include <string_view>

// The whole reply to a peer outside the whitelist: a 403 head and the page
// that explains the whitelist and shows the peer's address.
std::string refusalPage(std::string_view peerAddress);
