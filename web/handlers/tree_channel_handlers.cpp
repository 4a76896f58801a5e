/*
 * Forwards the server's channel calls unchanged: the widget script and the two frame pages go to
 * routes_, while session starts, updates and JSON go to channels_. The three file getters hand out
 * references to the embedded tables. channels_ is only a reference, so the WebChannels given to
 * the constructor must outlive this object, whereas routes_ is a member and lives with it.
 */
#include "web/handlers/tree_channel_handlers.h"

#include "web/channels/web_channels.h"
#include "web/embedded/embedded_tables.h"

void TreeChannelHandlers::sessionStarted(int firstSlot)
{
    channels_.sessionStarted(firstSlot);
}

void TreeChannelHandlers::writeObjectsJs(RouteRequest& request, int sessionId, int clientSlot)
{
    routes_.writeObjectsJs(request, sessionId, clientSlot);
}

void TreeChannelHandlers::serveUpdate(RouteRequest& request, int clientSlot)
{
    channels_.serveUpdate(request, clientSlot);
}

void TreeChannelHandlers::serveJson(RouteRequest& request, int clientSlot)
{
    channels_.serveJson(request, clientSlot);
}

void TreeChannelHandlers::sendIndexPage(RouteRequest& request, int sessionId, int legacyGroup)
{
    routes_.sendIndexPage(request, sessionId, legacyGroup);
}

void TreeChannelHandlers::sendSettingsOverview(RouteRequest& request, int width, int sessionId, int legacyGroup)
{
    routes_.sendSettingsOverview(request, width, sessionId, legacyGroup);
}

const EmbeddedFileTable& TreeChannelHandlers::webAppFiles() const { return webAppFileTable(); }

const EmbeddedFileTable& TreeChannelHandlers::legacyFiles() const { return legacyGuiFileTable(); }

const EmbeddedFileTable& TreeChannelHandlers::diskFileCopies() const { return diskFileCopyTable(); }
