/*
 * Finds the running executable through its /proc link.
 */
#include "platform/executable_path.h"

#include <climits>
#include <unistd.h>

std::string executablePath()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    // readlink adds no terminator and cuts silently, so a completely filled buffer counts as
    // failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return "";
    return std::string(path, static_cast<std::size_t>(n));
}
