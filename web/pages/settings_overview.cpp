/*
 * Writes the settings of one group as an HTML page, sent piece by piece as it is built. The
 * group's entries are walked twice: first to add up the column widths, which the style sheet and
 * script in the head need, then to write the boxes. An Overview value carries what is open through
 * the second walk, where divs nest as column, section, destination, box. The closing helpers test
 * their flags, so a call with nothing open writes nothing. A stop request ends the page where it
 * stands.
 */
#include "params/layout_params.h"
#include "params/param_tree.h"
#include "params/setting_list.h"
#include "web/pages/frame_pages.h"
#include "web/pages/legacy_page_writer.h"
#include "web/pages/widget_markup.h"

#include <algorithm>

namespace {

// Keeps boxes from stretching on a wide browser: 1920 pixels with a width sum of 2 would give 950
// per column, which is cut to 400.
constexpr int32_t kMaxColumnWidth = 400;
// The page is never narrower than this: its first line is a spacer image of
// this width. Columns share at least this width, so that a narrow browser (a
// phone) gets boxes wide enough for their switches and buttons, not boxes
// that their faces overflow into the next one.
constexpr int32_t kMinPageWidth = 776;
// Nor is a column narrower than this, wide enough for the longest caption
// ("Password protect stream", "Number of active outputs") to show whole.
constexpr int32_t kMinColumnWidth = 190;
// The server keeps listening on its port until the program starts again.
constexpr int32_t kWebPort = 525;

// Hr and Br are left out because writeEntries handles them itself; a heading listed here would get
// its box twice. A kind added here also needs a case in widgetCall, or its box shows the
// unknown-type text.
bool isWidgetKind(ParamTypeCode code)
{
    using K = ParamTypeCode;
    switch (code) {
    case K::Bool: case K::Float: case K::FloatDb: case K::Tilt: case K::Int: case K::Dec: case K::Enum:
    case K::String: case K::Wave: case K::Mpx: case K::Button: return true;
    default: return false;
    }
}

// Destination n's entries run from its switch (the first of its row) to its
// "-" (the last), each id offset by n.
bool startsDestination(int32_t id)
{
    // Relies on the destinations having consecutive ids for the same row: with a front id of 100
    // and 4 destinations, 100 to 103 each start one.
    const int32_t first = destinationRow().front().id;
    return id >= first && id < first + kDestinationRows;
}

bool endsDestination(int32_t id)
{
    const int32_t first = destinationRow().back().id;
    return id >= first && id < first + kDestinationRows;
}

} // namespace

void FramePages::sendSettingsOverview(ReplySink& sink, int32_t browserWidth, int32_t sessionId,
                                      int32_t currentGroup)
{
    if (!tree_ || sink.stopRequested()) return;
    PageOutput out(sink);
    Overview o;
    int32_t first = 0, end = 0;
    overviewRange(currentGroup, first, end);
    o.filterOpen = true;
    out.text("<div class=\"filter-container\">");
    out.text("<div class=\"filter-content\">");
    const int32_t sum = widthSum(first, end);
    columnWidth_ = columnWidthFor(browserWidth, sum);
    out.text("<HTML>\n");
    out.text("<HEAD>\n");
    out.text("<TITLE>Orvane Tarvocom Encoder settings overview</TITLE>\n");
    LegacyPageWriter::writeCss(out, columnWidth_);
    LegacyPageWriter::writeScript(out, columnWidth_, sum, sum, sessionId);
    out.text("</HEAD>\n");
    out.text("<BODY bgcolor=#102030 ontouchmove=\"if (block_slide) {event.preventDefault(); return false;}\" "
             "onmouseup=\"mouse_up_old();\" onresize=\"slider_place_all();\" oncontextmenu=\"return false;\">\n");
    out.format("<img border=1 src=\"/image/web__s.gif\" alt=\"\" width=%d height=1><BR> <!-- demand minimum width "
               "7x54*2 + 20 -->\n",
               kMinPageWidth);
    out.text("\n");
    out.text("<!-- -------------------------------------------------------- -->\n");
    out.text("<!--                                                          -->\n");
    out.text("<!--                    Generated code                        -->\n");
    out.text("<!--                                                          -->\n");
    out.text("<!-- -------------------------------------------------------- -->\n");
    // After a stop the closing tags are skipped too, since nobody is left to read them.
    if (!writeEntries(sink, out, o, first, end)) return;
    closeSection(out, o);
    closeColumn(out, o);
    if (o.filterOpen) out.text("</div></div>\n");
    out.text("</BODY>\n");
    out.text("</HTML>\n");
}

void FramePages::overviewRange(int32_t group, int32_t& first, int32_t& end) const
{
    // An id that names no group (only a hand-made address does that) shows no entries.
    tree_->groupRange(group, first, end);
    // An end of 0 leaves the whole-tree group without entries on this page.
    if (group == ParamTree::kWholeTreeGroup) end = 0;
    // Moving end to the first SubLevel entry both cuts the range there and ends this loop, so
    // neither the width sum nor the page sees what follows.
    for (int32_t p = first; p < end; ++p)
        if (tree_->entry(p)->typeCode() == ParamTypeCode::SubLevel) end = p;
}

// Adds the widest heading of each column, a column ending at a Br. Headings of 1 and 2, a Br, then
// a heading of 1 give 2 + 1 = 3. Inactive entries are skipped as in writeEntries, so the sum
// matches what is written.
int32_t FramePages::widthSum(int32_t first, int32_t end) const
{
    int32_t sum = 0;
    int32_t widest = 0;
    for (int32_t p = first; p < end; ++p) {
        Param& e = *tree_->entry(p);
        if (!e.isActive()) continue;
        if (e.typeCode() == ParamTypeCode::Hr) widest = std::max(widest, dynamic_cast<PHr&>(e).columns());
        if (e.typeCode() == ParamTypeCode::Br) {
            sum += widest;
            widest = 0;
        }
    }
    // The last column has no Br behind it, so its widest heading is added here.
    return sum + widest;
}

int32_t FramePages::columnWidthFor(int32_t browserWidth, int32_t widthSum)
{
    if (browserWidth < 1) return LegacyPageWriter::kDefaultColumnWidth;
    const int64_t pageWidth = std::max(browserWidth, kMinPageWidth);
    // Takes 10 pixels per unit of the sum off the page width and shares out the rest: 1000 pixels
    // and a sum of 3 give (1000 - 27 - 3) / 3 = 323. A sum of 0, from a range without headings,
    // divides by 1 instead.
    const int64_t width = (pageWidth - 9 * int64_t{widthSum} - widthSum) / (widthSum < 2 ? 1 : widthSum);
    return static_cast<int32_t>(std::clamp<int64_t>(width, kMinColumnWidth, kMaxColumnWidth));
}

bool FramePages::writeEntries(const ReplySink& sink, PageOutput& out, Overview& o, int32_t first, int32_t end)
{
    for (int32_t p = first; p < end; ++p) {
        if (sink.stopRequested()) return false;
        Param& e = *tree_->entry(p);
        if (!e.isActive()) continue;
        // The order matters: the destination div opens before the box of its first row and closes
        // after the box of its last, so both boxes lie inside it.
        if (startsDestination(e.id())) openDestination(out, o);
        if (isWidgetKind(e.typeCode())) writeWidgetHtml(out, e, e);
        if (endsDestination(e.id())) closeDestination(out, o);
        if (e.id() == kWebPort) out.text("<div class=\"box-note\">A new port takes effect at the next start.</div>");
        if (e.typeCode() == ParamTypeCode::Hr) writeHeading(out, o, e);
        if (e.typeCode() == ParamTypeCode::Br) writeBreak(out, o, dynamic_cast<PBr&>(e).columns());
    }
    // Asks once more, so that a stop during the last entry also counts.
    return !sink.stopRequested();
}

void FramePages::writeHeading(PageOutput& out, Overview& o, Param& heading)
{
    const int32_t id = heading.id();
    // A heading that comes before any Br has no column to stand in, so it opens one of width 1.
    if (o.firstColumnPending) {
        out.format("<div class=\"column-%d-cols\">", 1);
        o.columnOpen = true;
        o.firstColumnPending = false;
    }
    closeSection(out, o);
    o.sectionOpen = true;
    // Each section is written in two forms under the same id, closed and open. The closed one is
    // complete here; the open one stays open to take the boxes that follow, until closeSection
    // ends it.
    out.format("<div id=\"hr-closed-%d\" class=\"hr-container-closed\">", id);
    out.text("<div class=\"hr-top\"></div>");
    writeWidgetHtml(out, heading, heading);
    out.text("</div>\n");
    out.format("<div id=\"hr-open-%d\" class=\"hr-container-open-%d-cols\">", id, dynamic_cast<PHr&>(heading).columns());
    out.text("<div class=\"hr-top\">");
    out.format("<div class=\"hr-heading\" onclick=\"clck_openclose(%d);\">&nbsp;", id);
    out.text("<B>");
    const char* text = heading.displayText(kFramePageClient, 0);
    std::string_view title = text ? text : "";
    // Drops a single bar at the end of the text, so "Video|" is shown as "Video".
    if (title.ends_with('|')) title.remove_suffix(1);
    if (!title.empty()) out.text(title);
    out.text("</B>");
    out.text("</div></div>\n");
    out.text("<div class=\"filter-subcontainer\"></div>\n");
}

void FramePages::writeBreak(PageOutput& out, Overview& o, int32_t columns)
{
    // Before the first column there is nothing to close. Clearing the flag below keeps the next
    // heading from opening a second column inside this one.
    if (!o.firstColumnPending) {
        closeSection(out, o);
        closeColumn(out, o);
    }
    out.format("<div class=\"column-%d-cols\">", columns);
    o.columnOpen = true;
    o.firstColumnPending = false;
}

void FramePages::openDestination(PageOutput& out, Overview& o)
{
    // The closing row may be inactive and thus skipped, which leaves the previous destination
    // open; closing it here keeps the two from nesting.
    closeDestination(out, o);
    o.destinationOpen = true;
    out.text("<div class=\"destination\">");
}

void FramePages::closeDestination(PageOutput& out, Overview& o)
{
    if (!o.destinationOpen) return;
    o.destinationOpen = false;
    out.text("</div>\n");
}

void FramePages::closeSection(PageOutput& out, Overview& o)
{
    // The destination lies inside the section, so its div has to end first, even when no section
    // is open.
    closeDestination(out, o);
    if (!o.sectionOpen) return;
    o.sectionOpen = false;
    out.text("</div>\n");
    out.text("<div class=\"hr-empty-space-below\"></div>\n");
}

// Does not close a section by itself, so callers run closeSection first to keep the divs in order.
void FramePages::closeColumn(PageOutput& out, Overview& o)
{
    if (!o.columnOpen) return;
    o.columnOpen = false;
    out.text("</div>\n");
    out.text("<div class=\"column-horizontal-separator\">&nbsp;</div>\n");
}
