/*
 * Probes the processor once, on the first call, and keeps the answer in a static.
 */
#include "platform/cpu_features.h"

namespace platform {

bool cpuUseAvx2()
{
    static const bool use = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2");
    }();
    return use;
}

} // namespace platform
