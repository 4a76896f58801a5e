/*
 * Splits the instance number off the front of a request path, so that routing sees the rest.
 */
#include "web/server/request_gate.h"

#include "web/server/path_number.h"

namespace {

constexpr std::string_view kPrefix = "/instance";

} // namespace

std::size_t instancePrefixLength(std::string_view path)
{
    if (!path.starts_with(kPrefix)) return 0;
    const std::size_t digits = path.find_first_not_of("0123456789", kPrefix.size());
    return digits == std::string_view::npos ? path.size() : digits;
}

int stripInstancePrefix(const char*& path)
{
    const std::size_t length = instancePrefixLength(path);
    if (length == 0) return 0;
    // Read before path moves on: "/instance2/st" has a prefix of 10, gives index 1 and leaves
    // "/st".
    const long number = readPathNumber(path + kPrefix.size());
    path += length;
    return number > 0 ? static_cast<int>(number - 1) : 0;
}
