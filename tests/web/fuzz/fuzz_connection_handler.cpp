// The whole connection handler over a socket pair, as a peer reaches it: the
// request head, the cross-site check, the routes, the WebSocket handshake and
// frames, and both channels on the real parameter tree. A head cut at the
// limit, or one the peer ended before its end, must never be answered but
// with 431.
#include "config/app_context.h"
#include "params/param_tree.h"
#include "platform/clock.h"
#include "web/channels/web_channels.h"
#include "web/handlers/tree_channel_handlers.h"
#include "web/server/connection_handler.h"
#include "web/server/http_server.h"
#include "web/server/outgoing_reply.h"
#include "web/server/request_head.h"
#include "web/server/socket_io.h"
#include "web/server/web_server_host.h"
#include "web/server/worker_connection.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int64_t kReplyGuardNs = 10'000'000'000;

class FuzzHost : public WebServerHost {
public:
    explicit FuzzHost(ParamTree& tree) : tree_(tree) {}
    ParamTree* attachedParamTree() override { return &tree_; }
    bool settingsLoaded() override { return false; }
    bool saveSettings() override { return true; }
    std::string logFolder() override { return "/nonexistent"; }
    std::string whitelistText() override { return "/0"; }
    void applyStoredChanges(int) override {}
    void logWarning(const std::string&) override {}

private:
    ParamTree& tree_;
};

// A server without a listening port: the fuzzer plays the listener and hands
// each input to a handler of its own on one end of a socket pair.
struct ServerStack {
    AppContext owner;
    ParamTree tree{&owner, {}};
    WebChannels channels{ChannelSources{}};
    TreeChannelHandlers handlers{&tree, channels};
    FuzzHost host{tree};
    HttpServer server{host, 0, &handlers};
    WorkerConnection worker;
};

ServerStack& stack()
{
    // Kept to the end of the process: its threads outlive every input.
    static ServerStack* const instance = new ServerStack;
    return *instance;
}

// A peer that sends the input and then only reads what comes back; the
// reply's first bytes are kept.
void drain(int socket, std::string& replyStart)
{
    char chunk[65536];
    ssize_t got;
    while ((got = ::recv(socket, chunk, sizeof chunk, 0)) > 0)
        if (replyStart.size() < 16) replyStart.append(chunk, static_cast<std::size_t>(got));
}

// A head without its end within the limit is never served: it gets 431 when
// it filled the limit, else nothing.
void checkCutHead(const uint8_t* data, std::size_t size, const std::string& replyStart)
{
    const std::size_t limit = std::min(size, request_head::kHeadLimit);
    if (request_head::findHeadEnd(reinterpret_cast<const char*>(data), 0, limit) != 0) return;
    if (replyStart.empty() || (size >= request_head::kHeadLimit && replyStart.starts_with("HTTP/1.0 431 "))) return;
    std::fprintf(stderr, "a cut head was answered: %s\n", replyStart.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // Within one socket buffer, so that the whole input is sent before the handler reads.
    if (size > 65536) return 0;
    ServerStack& s = stack();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    if (size > 0) ::send(pair[1], data, size, MSG_NOSIGNAL);
    ::shutdown(pair[1], SHUT_WR);
    std::string replyStart;
    std::thread peer(drain, pair[1], std::ref(replyStart));
    s.worker.socket = pair[0];
    s.worker.busy = true;
    ConnectionHandler(s.server, s.worker, 0).serve();
    // The listener's part: a reply the handler queued goes out.
    OutgoingReply reply = s.worker.reply.takeQueued();
    socket_io::sendReply(pair[0], reply, platform::monotonicNanoseconds() + kReplyGuardNs);
    ::shutdown(pair[0], SHUT_RDWR);
    peer.join();
    ::close(pair[0]);
    ::close(pair[1]);
    s.worker.busy = false;
    checkCutHead(data, size, replyStart);
    return 0;
}
