/*
 * Fills the span by repeated getrandom calls, since one call may return early or be interrupted by
 * a signal.
 */
#include "platform/random_bytes.h"

#include <cerrno>
#include <sys/random.h>
#include <system_error>

namespace platform {

void randomBytes(std::span<uint8_t> out)
{
    while (!out.empty()) {
        const ssize_t n = ::getrandom(out.data(), out.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        // If 256 of 300 bytes came, the next round asks for the last 44.
        out = out.subspan(static_cast<std::size_t>(n));
    }
}

} // namespace platform
