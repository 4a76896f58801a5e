#pragma once

#include "web/server/route_request.h"

// "/st": the frame set of the frame interface with its session's id (0 for
// none yet) in the addresses of its left and right frames.
void serveFrameSet(RouteRequest& request, int sessionId);
