/*
 * Connects the script writer and the page writers to a request's connection through a sink that
 * lives for one call. The script leaves piece by piece as it is written, while a page gathers in
 * the worker's output buffer and is flushed when its sink leaves scope. Both sinks pass on the
 * server's stopping state, so a writer can end early.
 */
#include "web/pages/widget_routes.h"

#include "web/server/http_server.h"
#include "web/server/route_request.h"

// The request's worker index picks a buffer in the script writer, which sends nothing for an index
// beyond its own count.
static_assert(WidgetScriptWriter::kWorkers == HttpServer::kWorkers, "one widget script buffer for each worker");

namespace {

// Every piece goes out on the connection at once.
class DirectSink : public ReplySink {
public:
    explicit DirectSink(RouteRequest& request) : request_(request) {}
    void send(std::string_view bytes) override { request_.reply.sendText(bytes); }
    bool stopRequested() const override { return request_.server.stopping(); }

private:
    RouteRequest& request_;
};

// Pieces gather in the worker's output buffer, which goes out when full and at the end.
class BufferedSink : public ReplySink {
public:
    explicit BufferedSink(RouteRequest& request) : request_(request) { request_.reply.resetOutput(); }
    // Flushing here sends the remainder on an early return of the page writer too.
    ~BufferedSink() override { request_.reply.flushOutput(false, true); }
    // A copy would flush the same reply a second time from its own destructor.
    BufferedSink(const BufferedSink&) = delete;
    BufferedSink& operator=(const BufferedSink&) = delete;
    void send(std::string_view bytes) override { request_.reply.appendText(false, bytes); }
    bool stopRequested() const override { return request_.server.stopping(); }

private:
    RouteRequest& request_;
};

} // namespace

void WidgetRoutes::writeObjectsJs(RouteRequest& request, int sessionId, int clientSlot)
{
    DirectSink sink(request);
    script_.write(sink, request.workerIndex, sessionId, clientSlot);
}

void WidgetRoutes::sendIndexPage(RouteRequest& request, int sessionId, int legacyGroup)
{
    BufferedSink sink(request);
    pages_.sendIndexPage(sink, sessionId, legacyGroup);
}

void WidgetRoutes::sendSettingsOverview(RouteRequest& request, int width, int sessionId, int legacyGroup)
{
    BufferedSink sink(request);
    pages_.sendSettingsOverview(sink, width, sessionId, legacyGroup);
}
