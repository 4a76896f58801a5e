#pragma once

#include "web/server/route_request.h"

// "/st": the frame set of the frame interface with a new session's id in the
// addresses of its left and right frames.
void serveFrameSet(RouteRequest& request, int sessionId);
