#pragma once

#include "web/pages/page_output.h"

#include <cstdint>

// The style sheet and the widget script that head every settings overview
// page of the frame interface, sized by the page's column width.
namespace LegacyPageWriter {

inline constexpr int32_t kDefaultColumnWidth = 224;
inline constexpr int32_t kBoxHeight = 80;
inline constexpr int32_t kBoxMargin = 2;

// The column width the style sheet and the script use: 224 when the page chose none above 0.
inline int32_t usableColumnWidth(int32_t columnWidth) { return columnWidth < 1 ? kDefaultColumnWidth : columnWidth; }

// Writes the banner and the style element.
void writeCss(PageOutput& out, int32_t columnWidth);

// Writes the widget builders, the behaviour script and the script includes,
// the last of which loads the widget script of the page's session.
void writeScript(PageOutput& out, int32_t columnWidth, int32_t widthPercent, int32_t widthPixels, int32_t sessionId);

} // namespace LegacyPageWriter
