#pragma once

#include "app/instance_config.h"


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
