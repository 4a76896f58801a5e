#include "web/server/request_gate.h"

#include "web/server/path_number.h"

#include <cstring>

int stripInstancePrefix(const char*& path)
{
    static constexpr char kPrefix[] = "/instance";
    constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
    if (std::strncmp(path, kPrefix, kPrefixLength) != 0) return 0;
    path += kPrefixLength;
    const long number = readPathNumber(path);
    while (*path >= '0' && *path <= '9') ++path;
    return number > 0 ? static_cast<int>(number - 1) : 0;
}
