#pragma once

#include "platform/timed_mutex.h"
#include "web/server/ip_whitelist.h"
#include "web/server/session_table.h"
#include "web/server/socket_io.h"
#include "web/server/worker_connection.h"

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

class WebServerHost;
class WebChannelHandlers;

// The browser interface's HTTP/1.0 and WebSocket server: one listening
// thread ("HTTP Server"), one autosave thread ("HTTP AutoSave") and the
// workers ("HTTP Worker"). Constructing it starts it; stop() (or the
// destructor) ends every thread and joins it. A new port means a new server.
class HttpServer {
public:
    // A WebSocket holds its worker for as long as it is open, and every
    // browser session polls through one. So there is a worker for each
    // session and room for the parallel requests of a page load (browsers
    // open up to six connections to a host); with fewer, the open update
    // sockets would starve every other request.
    static constexpr int kPageLoadWorkers = 7;
    static constexpr int kWorkers = SessionTable::kEntries + kPageLoadWorkers;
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
    std::minstd_rand& sessionGenerator(int worker) { return workers_[static_cast<std::size_t>(worker)].generator; }
    int legacyGroup() const { return legacyGroup_; }
    void setLegacyGroup(int group) { legacyGroup_ = group; }

    // A value changed through a channel: instance 0's settings are saved 30 s
    // after the last change.
    void markSettingsDirty(int instanceIndex);
    bool settingsDirty() const { return settingsDirty_; }

    WebServerHost& host() { return host_; }
    WebChannelHandlers* handlers() { return handlers_; }
    platform::TimedMutex& requestMutex() { return requestMutex_; }
    bool stopping() const { return stopping_; }

private:
    struct PendingConnection {
        int socket;
        bool admitted;
        uint32_t address;
        int64_t acceptedNs;
    };

    void listenLoop();
    int openListeningSocket();
    bool serveListeningSocket(int listening);
    void acceptConnection(int listening, std::array<PendingConnection, 64>& pending, int& count);
    bool handOver(const PendingConnection& connection);
    void pauseBeforeRetry();
    void refreshWhitelist();
    void autoSaveLoop();
    void workerLoop(int worker);
    void serveGuarded(WorkerConnection& worker, int index);
    void endConnection(WorkerConnection& worker);
    void wakeWorker(WorkerConnection& worker, socket_io::Wake how);

    WebServerHost& host_;
    WebChannelHandlers* handlers_;
    const int port_;
    const std::chrono::milliseconds autoSaveDelay_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> settingsDirty_{false};
    std::atomic<int> listeningPort_{0};
    platform::AutoResetEvent autoSaveEvent_;
    // Set when a worker becomes idle, so that a listener waiting for one
    // hands the next connection over at once.
    platform::AutoResetEvent workerIdle_;
    platform::TimedMutex requestMutex_;
    IpWhitelist whitelist_;
    SessionTable sessions_;
    int legacyGroup_ = kDefaultLegacyGroup;
    std::array<WorkerConnection, kWorkers> workers_;
    std::thread listenThread_;
    std::thread autoSaveThread_;
};
