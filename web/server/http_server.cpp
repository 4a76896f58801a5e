#include "web/server/http_server.h"

#include "platform/clock.h"
#include "platform/thread.h"
#include "web/server/connection_handler.h"
#include "web/server/server_limits.h"
#include "web/server/socket_io.h"
#include "web/server/web_server_host.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

constexpr auto kStopStep = std::chrono::milliseconds(10);

platform::ThreadSettings serverThread(const char* name)
{
    return platform::ThreadSettings{name, platform::kPriorityLowest, 0};
}

std::string hostName()
{
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

} // namespace

HttpServer::HttpServer(WebServerHost& host, int port, WebChannelHandlers* handlers,
                       std::chrono::milliseconds autoSaveDelay, std::chrono::seconds idleTime,
                       platform::MonotonicClock clock)
    : host_(host), handlers_(handlers), port_(port), machineName_(hostName()), autoSaveDelay_(autoSaveDelay),
      idleTime_(idleTime), clock_(std::move(clock)),
      listenerWake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), workersCut_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      sessions_(clock_)
{
    whitelist_.load(host_.whitelistText());
    reportWhitelist();

    const int listening = firstListeningSocket();
    listenThread_ = platform::startThread(serverThread("HTTP Server"), [this, listening] { listenLoop(listening); });
    autoSaveThread_ = platform::startThread(serverThread("HTTP AutoSave"), [this] { autoSaveLoop(); });
    for (int w = 0; w < kWorkers; ++w)
        workers_[static_cast<std::size_t>(w)].thread =
            platform::startThread(serverThread("HTTP Worker"), [this, w] { workerLoop(w); });
}

// Said at start and again whenever the setting changes to a text that still
// drops entries, admits everyone or admits no one but this machine.
void HttpServer::reportWhitelist()
{
    for (const IpWhitelist::Rejected& entry : whitelist_.rejected())
        host_.logWarning("Web interface whitelist entry \"" + entry.text + "\" is ignored: it " + std::string(entry.fault));
    if (whitelist_.beyondLimit() > 0)
        host_.logWarning("Web interface whitelist holds more than " + std::to_string(IpWhitelist::kMaxEntries - 1) +
                         " entries; the last " + std::to_string(whitelist_.beyondLimit()) + " are ignored");
    if (whitelist_.admitsEveryone())
        host_.logWarning("Web interface whitelist admits every address");
    if (whitelist_.count() == 1)
        host_.logWarning("Web interface whitelist has no usable entry: only this machine (127.0.0.1) is admitted");
}

HttpServer::~HttpServer()
{
    stop();
}

void HttpServer::stop()
{
    if (stopping_.exchange(true)) return;
    // Replies under way that let the server mutex go are dropped when they
    // take it back, and key derivations waiting their turn are dropped.
    requestMutex_.beginStop();
    keyDerivations_.stop();
    // The listener wakes, sees the flag and hands nothing over after it; then
    // blocked receives on the workers' connections are made to fail at once.
    // Each worker hands its connection back, and the last of those are
    // closed here once every worker has ended.
    wakeListener();
    if (listenThread_.joinable()) listenThread_.join();
    for (WorkerConnection& worker : workers_) wakeWorker(worker, socket_io::Wake::Receive);
    autoSaveEvent_.set();
    if (autoSaveThread_.joinable()) autoSaveThread_.join();
    // Workers send their close frames and end; the busy ones get one grace
    // time, all together, before their connections are cut with a reset:
    // one stuck in a send to a peer that takes nothing at once, the others
    // at their next send or hand-back.
    const auto deadline = std::chrono::steady_clock::now() + server_limits::kStopGrace;
    const auto anyBusy = [this] {
        return std::any_of(workers_.begin(), workers_.end(), [](const WorkerConnection& w) { return w.busy.load(); });
    };
    while (anyBusy() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kStopStep);
    setEvent(workersCut_);
    for (WorkerConnection& worker : workers_) worker.wakeEvent.set();
    for (WorkerConnection& worker : workers_)
        if (worker.thread.joinable()) worker.thread.join();
    // A worker that saw the stop just as the listener, not yet stopped,
    // handed it a connection ended without it: that one is cut here too.
    for (WorkerConnection& worker : workers_)
        if (worker.busy) endConnection(worker);
    // The listener is gone: the connections the workers ended last close now,
    // and nothing wakes it any more.
    closeFinished();
    ::close(listenerWake_);
    ::close(workersCut_);
}

void HttpServer::wakeWorker(WorkerConnection& worker, socket_io::Wake how)
{
    std::lock_guard lock(worker.socketMutex);
    if (worker.socket >= 0) socket_io::wake(worker.socket, how);
}

void HttpServer::markSettingsDirty()
{
    settingsDirty_ = true;
    autoSaveEvent_.set();
}

void HttpServer::autoSaveLoop()
{
    while (!stopping_) {
        // Every change restarts the wait: a save comes 30 s after the last one.
        const bool woken = autoSaveEvent_.wait(autoSaveDelay_);
        if (stopping_) return;
        if (woken || !settingsDirty_ || host_.attachedParamTree() == nullptr || !host_.settingsLoaded()) continue;
        // A change during the save marks the flag again; a failed save (a full
        // disk, a read-only folder) leaves it set, to be tried again after the
        // next wait and at the stop.
        settingsDirty_ = false;
        if (!host_.saveSettings()) settingsDirty_ = true;
    }
}

void HttpServer::workerLoop(int index)
{
    WorkerConnection& worker = workers_[static_cast<std::size_t>(index)];
    while (true) {
        worker.wakeEvent.wait();
        if (!stopping_) serveGuarded(worker, index);
        if (worker.busy) {
            endConnection(worker);
            if (handedBackHook_) handedBackHook_();
        }
        // The listener may have handed this worker its next connection
        // meanwhile: the stop closes it.
        if (stopping_) return;
    }
}

void HttpServer::serveGuarded(WorkerConnection& worker, int index)
{
    // A failure inside one request (memory exhausted, say) ends that
    // connection only; the worker serves the next one.
    try {
        ConnectionHandler(*this, worker, index).serve();
    } catch (const std::exception& failure) {
        failureWarnings_.warn("failures", [&] { return std::string("Web request failed: ") + failure.what(); });
    }
}

void HttpServer::endConnection(WorkerConnection& worker)
{
    int socket = -1;
    {
        std::lock_guard lock(worker.socketMutex);
        std::swap(socket, worker.socket);
    }
    OutgoingReply reply;
    // The reply's age counts from here, however long the hand-back takes: an
    // address's oldest reply is the one that began going out first.
    const int64_t startedNs = clock_();
    if (socket >= 0) {
        // What the socket takes at once goes out now, without waiting (most
        // replies fit); the listener writes the rest, then shuts the
        // connection for sending and lingers on it, or, for a frame
        // connection that has sent no frame yet, waits for its first. After
        // the stop's cut nothing goes out: the connection is cut here.
        reply = worker.reply.takeQueued();
        if (!socket_io::cutIfSignalled(socket, workersCut_)) reply.sendSome(socket);
    }
    // Busy until the connection is in the finished list: the listener,
    // counting an address's connections, finds it in one place or the other.
    if (handBackHook_) handBackHook_();
    {
        std::lock_guard lock(finishedMutex_);
        if (socket >= 0)
            finished_.push_back({socket, worker.peer, std::move(reply), std::exchange(worker.awaitsFrame, SilentFrames::None),
                                 startedNs});
        worker.busy = false;
    }
    wakeListener();
}

void HttpServer::wakeListener()
{
    setEvent(listenerWake_);
}

void HttpServer::setEvent(int event)
{
    const uint64_t one = 1;
    // A full counter is already readable: a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(event, &one, sizeof one);
}

void HttpServer::closeFinished()
{
    std::lock_guard lock(finishedMutex_);
    for (FinishedConnection& connection : finished_) closeAtStop(connection.socket, connection.frames, &connection.reply);
    finished_.clear();
}
