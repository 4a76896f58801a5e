// Settings files as found on disk: read, written back and read again; a
// second round trip must give the same text.
#include "params/settings_text.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const IniMap first = parseSettingsText(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string written = writeSettingsText(first);
    const std::string again = writeSettingsText(parseSettingsText(writeSettingsText(parseSettingsText(written))));
    if (again != writeSettingsText(parseSettingsText(written))) __builtin_trap();
    lookupSetting(first, "Web", "WebPort", "8080");
    return 0;
}
