#pragma once

#include "web/server/route_request.h"

class WebChannelHandlers;

// The routes that settle a session before their handler writes the reply.
// All run under the server mutex.

// Creates a session, taking an entry as the request's proof of origin allows,
// and tells the handlers its slots are new; returns its id, or 0 (no session
// yet) when it could take no entry, so that no page names an id no entry
// holds. "/st" hands its frames this: a typed or bookmarked address over
// plain http carries no proof, and the menu frame, which the browser asks for
// with the proof, starts the session that the frame set could not.
int startSession(RouteRequest& request, WebChannelHandlers* handlers);

// "/objects.js[?id]": 0 (or no id) creates a session, -1 uses client slot 29,
// another id must name a session; without one the reply is the 409.
void serveObjectsJs(RouteRequest& request, WebChannelHandlers* handlers);

// "/update<id>/..." and "/json<id>/...": -1 uses client slot 29, any other id
// is looked up; an unknown one gets the 409 session error.
void serveChannelRequest(RouteRequest& request, WebChannelHandlers* handlers, bool json);

// "/left/<group>?<id>" and "/right/<group>,<width>?<id>" of the frame
// interface; they select the group only for a request of the interface's own
// origin, and such a "/left/" names its session (see SessionTable). Either
// starts a session for id 0 ("/left/" only when the id is written); a
// "/left/" that could take none is the page that waits for one, and a
// "/right/" names 0, which its widget script asks for again.
void serveIndexFrame(RouteRequest& request, WebChannelHandlers* handlers);
void serveSettingsFrame(RouteRequest& request, WebChannelHandlers* handlers);
