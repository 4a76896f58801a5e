#pragma once

#include "platform/non_copyable.h"

#include <string>

class TarvocomInstanceConfig;

// The engine host's hold on the logger: setUpLogging installs the sinks and
// enables logging; the destructor stops the logger, after which log calls are
// dropped.
class LogSession : NonCopyable {
public:
    explicit LogSession(TarvocomInstanceConfig& config);
    ~LogSession();

    // Console (Info and up), trace ring (everything) feeding the daily files in
    // folder (Trace and up); then enables the logger. Called once, before any
    // thread that logs is started.
    void setUpLogging(const std::string& folder);

private:
    TarvocomInstanceConfig& config_;
};
