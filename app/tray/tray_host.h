#pragma once

#include <memory>

class TrayCommands;
namespace TarvoLogger {
class Logger;
}

// The program's presence in the desktop's notification area for the run:
// added when made, removed when destroyed.
class TrayHost {
public:
    virtual ~TrayHost() = default;
};

// A StatusNotifierItem on the session bus when one can be reached; otherwise
// a headless host that only logs where the web interface is.
std::unique_ptr<TrayHost> makeTrayHost(TrayCommands& commands, TarvoLogger::Logger& logger);
