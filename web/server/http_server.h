#pragma once

#include "platform/timed_mutex.h"
#include "web/server/frame_slots.h"
#include "web/server/ip_whitelist.h"
#include "web/server/origin_refusal.h"
#include "web/server/server_limits.h"
#include "web/server/session_table.h"
#include "web/server/socket_io.h"
#include "web/server/worker_connection.h"

#include <array>
#include <poll.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class WebServerHost;
class WebChannelHandlers;

// The browser interface's HTTP/1.0 and WebSocket server: one listening
// thread ("HTTP Server"), one autosave thread ("HTTP AutoSave") and the
// workers ("HTTP Worker"). Constructing it starts it; stop() (or the
// destructor) ends every thread and joins it. A new port means a new server.
class HttpServer {
public:
    static constexpr int kWorkers = server_limits::kWorkers;
    static constexpr int kDefaultLegacyGroup = 10178;

    static constexpr std::chrono::milliseconds kAutoSaveDelay{30000};
    // The port argument for a server on a free port that the system picks,
    // so that servers started side by side never compete for one.
    static constexpr int kAnyFreePort = -1;

    // port 0: nothing listens, the other threads run; kAnyFreePort: the
    // system picks the port, which listeningPort() tells. handlers may be null
    // while the channels and pages above the server are not attached.
    HttpServer(WebServerHost& host, int port, WebChannelHandlers* handlers,
               std::chrono::milliseconds autoSaveDelay = kAutoSaveDelay);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    void stop();

    // The port the listening socket is bound to; 0 while none is.
    int listeningPort() const { return listeningPort_; }
    // Waits until a listening socket is bound and returns its port, or 0 when
    // none is after limit (nothing listens, or the port is taken).
    int waitForListeningPort(std::chrono::milliseconds limit) const;

    // For the route handlers, while they hold the server mutex.
    SessionTable& sessions() { return sessions_; }
    // For the workers: the frame connections they hold.
    FrameSlots& frameSlots() { return frameSlots_; }
    // For the workers: the log of the requests they refuse.
    RefusalLog& refusals() { return refusals_; }
    int legacyGroup() const { return legacyGroup_; }
    void setLegacyGroup(int group) { legacyGroup_ = group; }

    // A value changed through a channel: instance 0's settings are saved 30 s
    // after the last change.
    void markSettingsDirty(int instanceIndex);
    bool settingsDirty() const { return settingsDirty_; }
    // Whether a change waits for its save; the mark is cleared.
    bool takeSettingsDirty() { return settingsDirty_.exchange(false); }

    WebServerHost& host() { return host_; }
    WebChannelHandlers* handlers() { return handlers_; }
    platform::TimedMutex& requestMutex() { return requestMutex_; }
    bool stopping() const { return stopping_; }
    // This machine's host name: the one name besides "localhost" that a
    // browser may use to reach the server.
    const std::string& machineName() const { return machineName_; }
    // The port is one to listen on, but the last attempt failed (it was
    // taken, say): the listener tries again after a pause.
    bool waitingToListen() const { return listensAtAll() && !listening_; }

private:
    struct PendingConnection {
        int socket = -1;
        uint32_t address = 0;
        int64_t acceptedNs = 0;
        // What the peer has sent so far, at most the head limit, and whether
        // it holds the whole head.
        std::string head;
        bool headComplete = false;
        // This round's poll events.
        short revents = 0;
        bool unfinished() const { return socket >= 0 && !headComplete; }
    };
    struct LingeringConnection {
        int socket;
        int64_t untilNs;
    };

    bool listensAtAll() const;
    int firstListeningSocket();
    void listenLoop(int listening);
    int openListeningSocket();
    bool serveListeningSocket(int listening);
    // False when no connection was waiting.
    bool acceptConnection(int listening, int64_t now);
    // Whether the table holds an unfinished head, or room for a new entry.
    bool mayAccept() const;
    // Sends a short reply without waiting and lingers on the connection.
    void answer(int socket, std::string_view reply, int64_t now);
    // Keeps a socket already shut for sending until the peer closes its side
    // or the linger time ends, reading and dropping what it still sends.
    void linger(int socket, int64_t now);
    void adoptFinished(int64_t now);
    void drainLingering(const std::vector<pollfd>& watched, std::size_t first, int64_t now);
    // The table, each round: reads what came of each head, closes what waited
    // too long, answers heads over the limit, hands whole heads to workers.
    void servePending(int64_t now);
    void readHeadBytes(PendingConnection& entry, int64_t now);
    void closeEntry(PendingConnection& entry);
    bool handOver(PendingConnection& connection);
    // Busy workers of the address, whatever they serve.
    int busyWorkersOf(uint32_t address) const;
    // Closes the address's oldest unfinished head accepted no later than
    // acceptedBefore; false when it has none.
    bool closeOldestUnfinished(uint32_t address, int64_t now, int64_t acceptedBefore);
    int unfinishedFrom(uint32_t address, int64_t acceptedBefore) const;
    void closeSurplusWaiting(int64_t now);
    // Room in the table for a new connection from address, made by closing
    // unfinished heads if need be; false when there is none to close.
    bool makeRoomFor(uint32_t address, int64_t now);
    void wakeListener();
    void pauseBeforeRetry();
    void refreshWhitelist(int64_t now);
    // Logs the entries the last parse dropped and whether it admits everyone.
    void reportWhitelist();
    void autoSaveLoop();
    void workerLoop(int worker);
    void serveGuarded(WorkerConnection& worker, int index);
    void endConnection(WorkerConnection& worker);
    void finishConnection(int socket);
    void closeFinished();
    void wakeWorker(WorkerConnection& worker, socket_io::Wake how);

    WebServerHost& host_;
    WebChannelHandlers* handlers_;
    const int port_;
    const std::string machineName_;
    const std::chrono::milliseconds autoSaveDelay_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> listening_{false};
    std::atomic<bool> settingsDirty_{false};
    std::atomic<int> listeningPort_{0};
    platform::AutoResetEvent autoSaveEvent_;
    // An event descriptor the listener polls: a worker that becomes idle (and
    // the stop) wakes it, so that a waiting head is handed over at once.
    // The stop closes it once every thread has ended.
    const int listenerWake_;
    platform::TimedMutex requestMutex_;
    // The listener's own: the whitelist and the connections it holds.
    IpWhitelist whitelist_;
    int64_t whitelistReadNs_ = 0;
    std::vector<PendingConnection> pending_;
    std::vector<LingeringConnection> lingering_;
    std::vector<char> headScratch_;
    // Connections the workers ended, waiting for the listener to linger on them.
    std::mutex finishedMutex_;
    std::vector<int> finished_;
    SessionTable sessions_;
    FrameSlots frameSlots_;
    RefusalLog refusals_{host_};
    int legacyGroup_ = kDefaultLegacyGroup;
    std::array<WorkerConnection, kWorkers> workers_;
    std::thread listenThread_;
    std::thread autoSaveThread_;
};
