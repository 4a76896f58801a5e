#pragma once

#include "web/server/route_table.h"

#include <string_view>

// Whether a request may reach a route of the given kind, so that another web
// site cannot act through the visitor's browser. The browser's own word
// decides: "Sec-Fetch-Site: same-origin" or "none" (typed, a bookmark)
// passes every route; any other Sec-Fetch-Site passes only a top-level
// navigation to a page ("Sec-Fetch-Mode: navigate": a link from another site
// opens the interface). Where the browser sends no Sec-Fetch-Site (a plain
// http address other than loopback), a page passes, and an action passes only
// with an Origin, or without one a Referer, whose scheme, host and port are
// the request's own origin: "http" and the Host, or what a proxy in front says
// in X-Forwarded-Proto and X-Forwarded-Host. A client that is not a browser
// sends "Origin: http://HOST:PORT" to act.
bool admitsOrigin(RouteKind kind, std::string_view headAfterPath);

// Whether the browser shows that the request comes from the interface's own
// origin, as an action needs: a page asked for without it changes nothing
// that other browsers see (the frame interface's group).
bool provesOwnOrigin(std::string_view headAfterPath);
