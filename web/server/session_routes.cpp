#include "web/server/session_routes.h"

#include "web/server/channel_reply_heads.h"
#include "web/server/http_server.h"
#include "web/server/legacy_routes.h"
#include "web/server/path_number.h"
#include "web/server/web_channel_handlers.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kSessionGone =
    "HTTP/1.0 409 SERVER ERROR\r\nContent-Type: application/octet-stream\r\n\r\nSession is no longer active";
constexpr std::string_view kSessionError =
    "Session is no longer active. If you are trying to remotely control Orvane Tarvocom Encoder, use (fake) "
    "session ID -1, so /update-1/...";
constexpr std::string_view kScriptType = "application/javascript; charset=ISO-8859-1";

// The number after the first occurrence of mark in the path, 0 without it.
long numberAfter(const char* path, char mark)
{
    const char* at = std::strchr(path, mark);
    return at == nullptr ? 0 : readPathNumber(at + 1);
}

// A group number read from the path: 0 selects the first group.
int groupAt(const char* text)
{
    const long group = readPathNumber(text);
    return group == 0 ? HttpServer::kDefaultLegacyGroup : static_cast<int>(group);
}

// The client slot of a session a request names: the remote control's for
// -1, none for 0 (no session yet), else the slot of the entry holding it.
int slotOf(RouteRequest& request, int32_t id)
{
    if (id == SessionTable::kRemoteControlId) return SessionTable::kRemoteControlSlot;
    return id == 0 ? -1 : request.server.sessions().findSession(id, request.peer);
}

} // namespace

int startSession(RouteRequest& request, WebChannelHandlers* handlers)
{
    SessionTable& sessions = request.server.sessions();
    const int32_t id = sessions.createSession(drawSessionNumber(), request.ownOrigin, request.peer);
    const int firstSlot = sessions.firstSlotOf(id);
    if (firstSlot < 0) return 0;
    if (handlers != nullptr) handlers->sessionStarted(firstSlot);
    return id;
}

void serveObjectsJs(RouteRequest& request, WebChannelHandlers* handlers)
{
    static constexpr std::size_t kIdAt = 11;
    const long requested = request.path[kIdAt] == '?' ? readPathNumber(request.path + kIdAt + 1) : 0;
    const int sessionId = requested == 0 ? startSession(request, handlers) : static_cast<int>(requested);
    const int slot = slotOf(request, sessionId);
    if (slot < 0) {
        request.reply.sendText(kSessionGone);
        return;
    }
    if (handlers != nullptr) handlers->writeObjectsJs(request, sessionId, slot);
    else request.reply.sendHeader(kScriptType, true);
}

void serveChannelRequest(RouteRequest& request, WebChannelHandlers* handlers, bool json)
{
    const long sessionId = readPathNumber(request.path + (json ? 5 : 7));
    const int slot = slotOf(request, static_cast<int32_t>(sessionId));
    if (slot < 0) {
        request.reply.sendStatusReply(request.upgraded, 409, "SESSION ERROR", kSessionError);
        return;
    }
    if (handlers == nullptr) {
        if (!request.frameMode) request.reply.sendText(json ? channel_reply_heads::kJson : channel_reply_heads::kUpdate);
        return;
    }
    if (json) handlers->serveJson(request, slot);
    else handlers->serveUpdate(request, slot);
}

void serveIndexFrame(RouteRequest& request, WebChannelHandlers* handlers)
{
    static constexpr std::size_t kPrefix = 6;
    // The group is shared by every frame interface: a page another site
    // loads shows the selected one and selects none.
    if (request.ownOrigin && std::strlen(request.path) > kPrefix)
        request.server.setLegacyGroup(groupAt(request.path + kPrefix));
    const bool namesSession = std::strchr(request.path, '?') != nullptr;
    int sessionId = static_cast<int>(numberAfter(request.path, '?'));
    // The frame set's menu frame names its session with the proof, every
    // click again; a page without the proof names none, so that another
    // site's frames keep no session from going stale. Handed session 0 by
    // its frame set, the menu starts one, whose id its links then carry;
    // while it can take none, it says so and asks again by itself, so that
    // no link names an id no entry holds.
    if (namesSession && sessionId == 0) {
        sessionId = startSession(request, handlers);
        if (sessionId == 0) return sendSessionWaitPage(request);
    } else if (request.ownOrigin && namesSession && sessionId != SessionTable::kRemoteControlId) {
        request.server.sessions().findSession(sessionId, request.peer);
    }
    request.reply.sendHeader("text/html; charset=UTF-8", false);
    if (handlers != nullptr) handlers->sendIndexPage(request, sessionId, request.server.legacyGroup());
}

void serveSettingsFrame(RouteRequest& request, WebChannelHandlers* handlers)
{
    static constexpr std::size_t kPrefix = 7;
    if (std::strlen(request.path) > kPrefix) request.server.setLegacyGroup(groupAt(request.path + kPrefix));
    const int width = static_cast<int>(numberAfter(request.path, ','));
    int sessionId = static_cast<int>(numberAfter(request.path, '?'));
    request.reply.sendHeader("text/html; charset=ISO-8859-1", false);
    if (sessionId < 0) {
        request.reply.sendText(kSessionGone);
        return;
    }
    if (sessionId == 0) sessionId = startSession(request, handlers);
    if (handlers != nullptr) handlers->sendSettingsOverview(request, width, sessionId, request.server.legacyGroup());
}
