#pragma once

#include "config/instance_config.h"
#include "logging/repeat_limiter.h"

#include <utility>

// A failure the user must see: posted to the browser's error list, then logged
// with the same text (the log level may differ from the posted kind).
template <class... Args>
void reportToUser(TarvocomInstanceConfig* config, GuiMessageKind kind, TarvoLogger::LogLevel level,
                  fmt::format_string<Args...> format, Args&&... args)
{
    const fmt::string_view text = format;
    config->guiMessages.post(kind, fmt::runtime(text), args...);
    config->getLogger().log(1, level, fmt::runtime(text), args...);
}

// The same for a failure that can repeat for as long as a device is missing;
// true when it was reported.
template <class... Args>
bool reportToUserLimited(RepeatLimiter& limiter, TarvocomInstanceConfig* config, GuiMessageKind kind,
                         TarvoLogger::LogLevel level, fmt::format_string<Args...> format, Args&&... args)
{
    if (!admitLogged(limiter, config->getLogger(), level)) return false;
    limiter.remember(format, fmt::make_format_args(args...));
    reportToUser(config, kind, level, format, std::forward<Args>(args)...);
    return true;
}
