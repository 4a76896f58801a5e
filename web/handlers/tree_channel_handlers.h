#pragma once

#include "web/pages/widget_routes.h"
#include "web/server/web_channel_handlers.h"

class ParamTree;
class WebChannels;

// The server's channel routes over one parameter tree: the widget script and
// the frame pages from the tree, the update and JSON channels from the given
// channels, and the files embedded at build time.
class TreeChannelHandlers final : public WebChannelHandlers {
public:
    TreeChannelHandlers(ParamTree* tree, WebChannels& channels) : routes_(tree), channels_(channels) {}

    void sessionStarted(int firstSlot) override;
    void writeObjectsJs(RouteRequest& request, int sessionId, int clientSlot) override;
    void serveUpdate(RouteRequest& request, int clientSlot) override;
    void serveJson(RouteRequest& request, int clientSlot) override;
    void sendIndexPage(RouteRequest& request, int sessionId, int legacyGroup) override;
    void sendSettingsOverview(RouteRequest& request, int width, int sessionId, int legacyGroup) override;
    const EmbeddedFileTable& webAppFiles() const override;
    const EmbeddedFileTable& legacyFiles() const override;
    const EmbeddedFileTable& diskFileCopies() const override;

private:
    WidgetRoutes routes_;
    WebChannels& channels_;
};
