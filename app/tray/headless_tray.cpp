/*
 * Logs at construction that there is no notification area, with the caller's note.
 */
#include "app/tray/headless_tray.h"

#include "logging/logger.h"

HeadlessTray::HeadlessTray(const std::string& webInterfaceNote, TarvoLogger::Logger& logger)
{
    logger.log(1, TarvoLogger::LogLevel::Info, "No notification area; {}", webInterfaceNote);
}
