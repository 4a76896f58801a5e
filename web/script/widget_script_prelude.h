#pragma once

#include <string_view>

// The fixed beginning of every widget script after its two variables: the
// widget kinds, the widget table and the functions that the entry lines call.
extern const std::string_view kWidgetScriptPrelude;
