#pragma once

#include "web/server/embedded_file_table.h"
#include "web/server/route_request.h"

// The routes whose bodies other parts of the web interface write. The server
// settles the session (creation, lookup, the 409 replies) and holds the
// server mutex while these run; each handler writes its whole reply.
class WebChannelHandlers {
public:
    // A new session took the client slots from firstSlot on: what the
    // channels kept for the slots' former session is to be forgotten.
    virtual void sessionStarted(int firstSlot) = 0;
    // "/objects.js": the widget script for the session's first client slot.
    virtual void writeObjectsJs(RouteRequest& request, int sessionId, int clientSlot) = 0;
    // "/update" and "/json" after the session step: the channel request and its reply.
    virtual void serveUpdate(RouteRequest& request, int clientSlot) = 0;
    virtual void serveJson(RouteRequest& request, int clientSlot) = 0;
    // "/left/" and "/right/" of the frame interface, for the selected group.
    virtual void sendIndexPage(RouteRequest& request, int sessionId, int legacyGroup) = 0;
    virtual void sendSettingsOverview(RouteRequest& request, int width, int sessionId, int legacyGroup) = 0;
    // The embedded web application and the frame interface's files.
    virtual const EmbeddedFileTable& webAppFiles() const = 0;
    virtual const EmbeddedFileTable& legacyFiles() const = 0;
    // Copies of the "/html/" files, for a program without installed web files.
    virtual const EmbeddedFileTable& diskFileCopies() const = 0;

protected:
    ~WebChannelHandlers() = default;
};
