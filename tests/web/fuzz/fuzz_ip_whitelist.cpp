// Whitelist texts as typed into the setting: every entry stays in the table
// and a verdict is given for a few addresses.
#include "web/server/ip_whitelist.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    IpWhitelist list;
    list.load(std::string_view(reinterpret_cast<const char*>(data), size));
    if (list.count() < 1 || list.count() > IpWhitelist::kMaxEntries) __builtin_trap();
    if (!list.admits(0x7F000001)) __builtin_trap();
    list.admits(0xC0A80101);
    list.admits(0);
    list.admitsEveryone();
    return 0;
}
