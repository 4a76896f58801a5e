#pragma once

namespace platform {

// Whether the processor and the operating system support AVX and AVX2; decides
// once which variant of the hot functions runs.
bool cpuUseAvx2();

} // namespace platform
