#pragma once

#include "platform/non_copyable.h"

#include <cstdint>
#include <string>

namespace TarvoLogger {
class Logger;
}

// The engine host's hold on the logger: setUpLogging installs the sinks and
// enables logging; the destructor stops the logger, after which log calls are
// dropped.
class LogSession : NonCopyable {
public:
    // folderLimitMiB: the log folder's size limit, owned by the caller and read
    // at every rotation of the daily files.
    LogSession(TarvoLogger::Logger& logger, const int32_t& folderLimitMiB);
    ~LogSession();

    // Console (Info and up), trace ring (everything) feeding the daily files in
    // folder (Trace and up); then enables the logger. Called once, before any
    // thread that logs is started.
    void setUpLogging(const std::string& folder);

private:
    TarvoLogger::Logger& logger_;
    const int32_t& folderLimitMiB_;
};
