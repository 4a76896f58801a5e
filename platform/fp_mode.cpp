/*
 * Switches the two denormal-handling bits in the calling thread's SSE control register.
 */
#include "platform/fp_mode.h"

#include <xmmintrin.h>

namespace platform {

namespace {
constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;
} // namespace

void setFlushToZero(bool on)
{
    unsigned csr = _mm_getcsr();
    // The rounding mode and exception masks share this register, so the other bits are carried
    // over.
    csr = on ? (csr | kFlushToZero | kDenormalsAreZero) : (csr & ~(kFlushToZero | kDenormalsAreZero));
    _mm_setcsr(csr);
}

bool flushToZero() { return (_mm_getcsr() & kFlushToZero) != 0; }

} // namespace platform
