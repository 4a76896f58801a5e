#pragma once

#include <sys/resource.h>

namespace platform {

// Raises the process's soft limit on open descriptors to its hard limit (a
// web server holding many connections at once would otherwise meet the
// usual 1024 first); nothing changes when it is already there or may not be.
void raiseDescriptorLimit();

// The process's soft limit on open descriptors.
long descriptorLimit();

// The limit a program this process starts gets: the soft limit as it was
// before raiseDescriptorLimit raised it (programs that loop over every
// possible descriptor, or keep select()'s bound, expect the usual one), and
// the hard limit. False while nothing was raised: a child keeps the limit as
// it is.
bool limitBeforeRaise(rlimit& limit);

} // namespace platform
