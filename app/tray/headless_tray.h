#pragma once

#include "app/tray/tray_host.h"

#include <string>

// No notification area: the interface's address goes to the log instead.
class HeadlessTray final : public TrayHost {
public:
    HeadlessTray(const std::string& webInterfaceNote, TarvoLogger::Logger& logger);
};
