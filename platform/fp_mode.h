#pragma once

namespace platform {

// Flush-to-zero and denormals-are-zero for the calling thread. Linux threads
// inherit the creator's mode, so every engine thread sets the mode it expects
// when it starts.
void setFlushToZero(bool on);
bool flushToZero();

} // namespace platform
