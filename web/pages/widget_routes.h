#pragma once

#include "web/pages/frame_pages.h"
#include "web/script/widget_script.h"

class ParamTree;
struct RouteRequest;

// The widget script and the frame interface's pages as the server's route
// handlers call them, after the server has settled the session and, for the
// pages, sent the reply head. One per server.
class WidgetRoutes {
public:
    explicit WidgetRoutes(ParamTree* tree) : script_(tree), pages_(tree) {}

    // "/objects.js": straight to the connection, in the writer's large pieces.
    void writeObjectsJs(RouteRequest& request, int sessionId, int clientSlot);
    // "/left/" and "/right/": gathered in the worker's output buffer and sent at the end.
    void sendIndexPage(RouteRequest& request, int sessionId, int legacyGroup);
    void sendSettingsOverview(RouteRequest& request, int width, int sessionId, int legacyGroup);

private:
    WidgetScriptWriter script_;
    FramePages pages_;
};
