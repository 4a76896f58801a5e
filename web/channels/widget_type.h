#pragma once

#include <cstdint>

// The record codes the browser's widget script knows (WIDGETTYPE).
namespace WidgetType {
inline constexpr uint16_t Wave = 1;
inline constexpr uint16_t Mpx = 2;
inline constexpr uint16_t Slider = 10;
inline constexpr uint16_t BoolCheck = 11;
inline constexpr uint16_t Dec = 13;
inline constexpr uint16_t String = 14;
inline constexpr uint16_t Enum = 15;
inline constexpr uint16_t BoolSwitch = 16;
inline constexpr uint16_t Button = 20;
inline constexpr uint16_t ErrorList = 23;
inline constexpr uint16_t Header = 25;
} // namespace WidgetType
