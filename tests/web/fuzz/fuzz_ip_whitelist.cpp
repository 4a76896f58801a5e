// Whitelist texts as typed into the setting: every entry stays in the table,
// a verdict is given for a few addresses, and no text opens the server to
// everyone unless it says so.
#include "web/server/ip_whitelist.h"

#include <algorithm>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    IpWhitelist list;
    list.load(std::string_view(reinterpret_cast<const char*>(data), size));
    if (list.count() < 1 || list.count() > IpWhitelist::kMaxEntries) __builtin_trap();
    if (!list.admits(0x7F000001)) __builtin_trap();
    list.admits(0xC0A80101);
    list.admits(0);
    // Only an entry written to admit everyone does: a prefix length of 0 or four wildcards.
    const std::string_view text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, IpWhitelist::kTextLimit));
    if (list.admitsEveryone() && text.find("/0") == std::string_view::npos &&
        text.find("*.*.*.*") == std::string_view::npos)
        __builtin_trap();
    return 0;
}
