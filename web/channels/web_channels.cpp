#include "web/channels/web_channels.h"

#include "config/error_report.h"
#include "params/old_samples.h"
#include "params/param_tree.h"
#include "web/actions/web_actions.h"
#include "web/channels/json_widget_step.h"
#include "web/channels/percent_decode.h"
#include "web/channels/record_words.h"
#include "web/channels/request_effects.h"
#include "web/channels/update_reply.h"
#include "web/server/channel_reply_heads.h"
#include "web/server/http_server.h"
#include "web/server/route_request.h"
#include "web/server/web_server_host.h"
#include "web/server/work_line.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

namespace {

constexpr std::size_t kUpdatePrefix = 7; // "/update"
constexpr std::size_t kJsonPrefix = 5;   // "/json"

// A press's place among the requests. A key's derivation runs with the server
// mutex let go, holding up no other request, one at a time in the order the
// presses reach the line; its turn lasts until the press is done under the
// mutex again (its key stored, or none when the derivation failed), so keys
// are stored in that order too. A press derives nothing when its address
// follows it with a later one before its turn (the later key replaces its
// key), nor when a key action of any address that arrived after it has put
// its key in use.
// So an address keeps one worker at most waiting for a derivation's turn;
// its other presses hold workers as any request does, while they wait for
// the server mutex, and a replaced press until it has the mutex back to
// answer.
class PressTurn final : public ActionTurn {
public:
    explicit PressTurn(RouteRequest& request) : request_(request) {}

    void runOutsideLock(const std::function<void()>& work) override
    {
        derivation_.emplace(request_.server.keyDerivations(), request_.peer, request_.arrival);
        request_.server.requestMutex().runReleased([this, &work] {
            if (derivation_->awaitTurn()) work();
        });
    }
    bool takeKeyTurn() override { return request_.server.keyDerivations().claimStore(request_.arrival); }

private:
    RouteRequest& request_;
    // Kept until the press is done: the next derivation's turn comes once
    // this press's key is stored.
    std::optional<WorkLine::Place> derivation_;
};

// What one request's groups and widget objects do beyond their widgets.
class ServerRequestEffects final : public RequestEffects {
public:
    ServerRequestEffects(RouteRequest& request, WebActionHost* host, TypedKeyRepeats& keyRepeats)
        : RequestEffects(*request.paramTree, request.server.sessions().presses(), request.peer, keyRepeats, host),
          request_(request)
    {
    }

    void afterWrite() override
    {
        request_.server.markSettingsDirty();
        changed = true;
    }
    // Kept in the process-wide error record only: a page with a stale widget
    // asks for it on every poll, which must not flood the log.
    void unknownWidget(int32_t id) override
    {
        char text[48];
        std::snprintf(text, sizeof text, "HttpServer: Got unknown widget ID: %d", id);
        ErrorReport::reportUnknownWidget(text);
    }

    bool changed = false;

private:
    void inPressTurn(const std::function<void(ActionTurn&)>& act) override
    {
        PressTurn turn(request_);
        act(turn);
    }

    RouteRequest& request_;
};

// The text after the first "/" that follows the channel's name; empty without one.
char* channelText(RouteRequest& request, std::size_t prefix)
{
    // The path lies in the worker's own request buffer, which the channel may decode in place.
    char* path = const_cast<char*>(request.path);
    char* slash = std::strchr(path + prefix, '/');
    return slash ? slash + 1 : path + std::strlen(path);
}

void finishRequest(RouteRequest& request, const ServerRequestEffects& effects)
{
    if (effects.changed) request.server.host().applyStoredChanges(request.instanceIndex);
}

// Builds a reply, then applies what its writes changed; also when the stop
// drops the reply halfway: the encoder never runs other settings than the
// tree holds.
void buildApplying(RouteRequest& request, const ServerRequestEffects& effects, const std::function<void()>& build)
{
    try {
        build();
    } catch (const ReplyDropped&) {
        finishRequest(request, effects);
        throw;
    }
    finishRequest(request, effects);
}

class ReplyTextSink : public JsonTextSink {
public:
    explicit ReplyTextSink(RouteRequest& request) : request_(request) {}
    void append(std::string_view text) override { request_.reply.appendText(request_.upgraded, text); }

private:
    RouteRequest& request_;
};

} // namespace

WebChannels::WebChannels(ChannelSources sources) : sources_(std::move(sources)) {}

void WebChannels::waitForSamples(RouteRequest& request, int clientSlot)
{
    if (request.fakeWebSocket) return;
    OldSamples* history = sources_.waveHistory;
    if (history == nullptr || !history->hasClientEvents()) history = sources_.mpxHistory;
    if (history == nullptr || !history->hasClientEvents()) return;
    request.server.requestMutex().runReleased([history, clientSlot] { history->waitForSamples(clientSlot); });
}

void WebChannels::prepareReply(RouteRequest& request, int clientSlot)
{
    waitForSamples(request, clientSlot);
    if (sources_.refreshStatus) sources_.refreshStatus();
    for (OldSamples* history : {sources_.waveHistory, sources_.mpxHistory})
        if (history != nullptr) history->syncClient(clientSlot);
}

void WebChannels::serveUpdate(RouteRequest& request, int clientSlot)
{
    prepareReply(request, clientSlot);
    if (!request.frameMode) request.reply.sendText(channel_reply_heads::kUpdate);
    ServerRequestEffects effects(request, sources_.actionHost, keyRepeats_);
    UpdatePathWriter writer(*request.paramTree, graphs_, effects);
    RecordWords words(request.reply.outputBuffer());
    buildApplying(request, effects, [&] {
        // A long reply lets requests from other addresses have the server
        // mutex between two of its groups.
        writeUpdateGroups(
            channelText(request, kUpdatePrefix), clientSlot, writer, words, kFlushWords,
            [&](RecordWords& full) {
                request.reply.sendWebSocketFrame(request.upgraded, full.firstByte(), full.byteCount(), false, 0);
            },
            [&] { request.server.requestMutex().yieldTurn(); });
        request.reply.sendWebSocketFrame(request.upgraded, words.firstByte(), words.byteCount(), true, 0);
        keyRepeats_.endRequest(clientSlot);
    });
}

void WebChannels::serveJson(RouteRequest& request, int clientSlot)
{
    prepareReply(request, clientSlot);
    if (!request.frameMode) request.reply.sendText(channel_reply_heads::kJson);
    char* text = channelText(request, kJsonPrefix);
    percentDecodeInPlace(text);
    ServerRequestEffects effects(request, sources_.actionHost, keyRepeats_);
    JsonWidgetStep step(*request.paramTree, clientSlot, effects);
    ReplyTextSink sink(request);
    request.reply.resetOutput();
    buildApplying(request, effects, [&] {
        runJsonRequest(text, step, sink);
        request.reply.flushOutput(request.upgraded, true);
    });
}
