#pragma once

namespace platform {

// Raises the process's soft limit on open descriptors to its hard limit (a
// web server holding many connections at once would otherwise meet the
// usual 1024 first); nothing changes when it is already there or may not be.
void raiseDescriptorLimit();

// The process's soft limit on open descriptors.
long descriptorLimit();

} // namespace platform
