#pragma once

#include "web/pages/page_output.h"

class Param;

// The display texts of the frame interface's pages are fetched for this client slot.
inline constexpr int kFramePageClient = 2;

// Writes one widget box of the settings overview page: a script element whose
// document.write joins the box (BoxIn), the widget of the parameter's kind and
// the box's end (BoxOut). `layout` gives the box size where its own is not negative.
void writeWidgetHtml(PageOutput& out, Param& param, const Param& layout);
