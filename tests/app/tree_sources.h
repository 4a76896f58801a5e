#pragma once

#include "params/param_tree.h"

namespace TarvoLogger {
class Logger;
}

// What a test's parameter tree is built from: only the logger its reports go to.
inline ParamTreeSources loggingTo(TarvoLogger::Logger& logger)
{
    ParamTreeSources sources;
    sources.logger = &logger;
    return sources;
}
