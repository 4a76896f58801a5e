#include "web/server/connection_handler.h"
#include "web/server/busy_page.h"
#include "web/server/frame_set_page.h"
#include "web/server/http_server.h"
#include "web/server/legacy_routes.h"
#include "web/server/log_pages.h"
#include "web/server/request_gate.h"
#include "web/server/session_routes.h"
#include "web/server/socket_io.h"
#include "web/server/static_files.h"
#include "web/server/web_channel_handlers.h"
#include "web/server/web_server_host.h"
#include "web/server/worker_connection.h"

#include <mutex>

namespace {

constexpr std::string_view kNoWebSockets = "HTTP/1.0 500 NO WEBSOCKETS\r\n\r\n";
constexpr std::string_view kLogRedirect = "HTTP/1.0 302 Found\r\nLocation: /log/\r\n\r\n";
constexpr EmbeddedFileTable kNoFiles{};

} // namespace

void ConnectionHandler::serveRequest(char* path)
{
    char* const bufferStart = worker_.requestBuffer.get();
    const char* routed = path;
    const int instanceIndex = stripInstancePrefix(routed);
    if (server_.stopping()) closing_ = true;
    ParamTree* tree = server_.host().attachedParamTree();
    if (tree == nullptr) return;

    RouteRequest request{worker_.reply, routed, static_cast<std::size_t>(routed - bufferStart), workerIndex_,
                         instanceIndex, upgraded_, fakeWebSocket_, frameMode_, ownOrigin_, worker_.peer,
                         worker_.arrival, tree, server_};
    const RouteRow& row = selectRoute(routed);
    if (!row.needsLock) {
        dispatch(row.route, request);
        return;
    }
    // No handler touches the sessions or the parameters without the mutex.
    ServerMutex& mutex = server_.requestMutex();
    if (!mutex.lockFor(worker_.peer, worker_.arrival, mutex.firstTakeWait())) {
        // Framed on a WebSocket, as every error reply there: raw bytes in
        // its stream would break the page's connection. The page asks again,
        // as the page over HTTP does by itself when it is shown.
        worker_.reply.sendStatusReply(upgraded_, 500, "SERVER ERROR", upgraded_ ? kServerError : serverErrorPage());
        return;
    }
    // Given back also when the handler throws.
    std::unique_lock lock(mutex, std::adopt_lock);
    // A request whose turn came after the stop began is not built, and one
    // that takes the mutex back after it began is built no further: the stop
    // would otherwise wait out every heavy request in hand and waiting in turn.
    if (server_.stopping()) {
        dropReply();
        return;
    }
    worker_.reply.holdSends();
    try {
        dispatch(row.route, request);
    } catch (const ReplyDropped&) {
        dropReply();
        return;
    }
    lock.unlock();
    if (!worker_.reply.sendHeld()) closing_ = true;
}

void ConnectionHandler::dropReply()
{
    // It ends as every reply the stop cuts: with a reset, never looking
    // whole, at once, whoever then writes out or closes the connection.
    closing_ = true;
    worker_.reply.dropHeld();
    socket_io::cut(worker_.socket);
}

void ConnectionHandler::dispatch(Route route, RouteRequest& request)
{
    WebChannelHandlers* handlers = server_.handlers();
    const ReplyWriter& reply = worker_.reply;
    switch (route) {
    case Route::NoWebSockets: reply.sendText(kNoWebSockets); break;
    case Route::LogRedirect: reply.sendText(kLogRedirect); break;
    case Route::LogList:
        reply.sendHeader("text/html; charset=UTF-8", false);
        sendLogFileList(reply, server_.host().logFolder());
        break;
    case Route::LogFile: sendLogFile(request, server_.host().logFolder()); break;
    case Route::FrameSet: serveFrameSet(request, startSession(request, handlers)); break;
    case Route::ObjectsJs: serveObjectsJs(request, handlers); break;
    case Route::Update: serveChannelRequest(request, handlers, false); break;
    case Route::Json: serveChannelRequest(request, handlers, true); break;
    case Route::IndexFrame: serveIndexFrame(request, handlers); break;
    case Route::Splash: sendSplashPage(request); break;
    case Route::SettingsFrame: serveSettingsFrame(request, handlers); break;
    case Route::LegacyImage:
    case Route::LegacyFile: serveLegacyFile(request, handlers ? handlers->legacyFiles() : kNoFiles); break;
    case Route::ImageFolder: serveImageFolderFile(request); break;
    case Route::File:
        serveFileRequest(request, handlers ? handlers->webAppFiles() : kNoFiles,
                         handlers ? handlers->diskFileCopies() : kNoFiles, server_.host().webFileFolders());
        break;
    }
}
