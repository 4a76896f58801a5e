/*
 * Writes the page that splits the window into three frames: the header, the fixed opening, the
 * three FRAME lines, then the fixed end. The session id travels in the query of the left and right
 * frames, so both load with the same one.
 */
#include "web/server/frame_set_page.h"

#include <string>

namespace {

// The cols value gives the first frame 128 pixels, the second 1 and the third the rest, so it must
// match the number and order of the FRAME lines.
constexpr std::string_view kHead[] = {
    "<html>\n",
    "<head>\n",
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no\" />\n",
    "<title>Orvane Tarvocom Encoder web interface</title>\n",
    "<script type=\"text/javascript\">",
    "var top_gui_index = -1;",
    "var right_gui_index = -1;",
    "</script>",
    "</head>\n",
    "<FRAMESET ID=\"LeftSet\" cols=\"128,1,*\" border=\"0\" framespacing=\"0\">\n",
};

constexpr std::string_view kTail[] = {
    "</FRAMESET>\n",
    "<NOFRAMES><body>Please use a browser with frames support.</body></NOFRAMES>\n",
    "</html>\n",
};

} // namespace

void serveFrameSet(RouteRequest& request, int sessionId)
{
    const ReplyWriter& reply = request.reply;
    const std::string id = std::to_string(sessionId);
    reply.sendHeader("text/html; charset=UTF-8", false);
    for (std::string_view piece : kHead) reply.sendText(piece);
    // Session 7 gives "left/?7", resolved against this page's own address.
    reply.sendText("  <FRAME src=\"left/?" + id +
                   "\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" name=\"left\" scrolling=\"no\" noresize>\n");
    reply.sendText("  <FRAME src=\"/html/Orvane/white.html\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" "
                   "name=\"white\" scrolling=\"no\" noresize>\n");
    reply.sendText("    <FRAME src=\"empty/?" + id +
                   "\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" name=\"right\" scrolling=\"auto\" noresize>\n");
    for (std::string_view piece : kTail) reply.sendText(piece);
}
