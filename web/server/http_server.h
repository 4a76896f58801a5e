#pragma once

#include "platform/clock.h"
#include "web/server/address_shares.h"
#include "web/server/frame_slots.h"
#include "web/server/ip_whitelist.h"
#include "web/server/limited_warnings.h"
#include "web/server/origin_refusal.h"
#include "web/server/outgoing_reply.h"
#include "web/server/server_limits.h"
#include "web/server/server_mutex.h"
#include "web/server/session_table.h"
#include "web/server/socket_io.h"
#include "web/server/whole_head_turns.h"
#include "web/server/work_line.h"
#include "web/server/worker_connection.h"

#include <array>
#include <poll.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class WebServerHost;
class WebChannelHandlers;

// The browser interface's HTTP/1.0 and WebSocket server: one listening
// thread ("HTTP Server"), which reads the request heads and writes the
// replies, one autosave thread ("HTTP AutoSave") and the workers ("HTTP
// Worker"), which build the replies. Constructing it starts it; stop() (or the
// destructor) ends every thread and joins it. A new port means a new server.
class HttpServer {
public:
    static constexpr int kWorkers = server_limits::kWorkers;
    static constexpr int kDefaultLegacyGroup = 10178;

    static constexpr std::chrono::milliseconds kAutoSaveDelay{30000};
    static constexpr std::chrono::seconds kIdleTime{server_limits::kIdleSeconds};
    // The port argument for a server on a free port that the system picks,
    // so that servers started side by side never compete for one.
    static constexpr int kAnyFreePort = -1;

    // port 0: nothing listens, the other threads run; kAnyFreePort: the
    // system picks the port, which listeningPort() tells. handlers may be null
    // while the channels and pages above the server are not attached. Tests
    // shorten the save's delay and the time after which a silent WebSocket
    // is pinged, and give the listener, the frame slots and the session table
    // a clock of their own (the socket time-outs and the server mutex keep
    // the system's).
    HttpServer(WebServerHost& host, int port, WebChannelHandlers* handlers,
               std::chrono::milliseconds autoSaveDelay = kAutoSaveDelay, std::chrono::seconds idleTime = kIdleTime,
               platform::MonotonicClock clock = platform::monotonicNanoseconds);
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

    // A value changed through a channel, whatever "/instance<N>/" prefix it
    // came through (every prefix reaches the one parameter tree): the
    // settings are saved 30 s after the last change, and at the stop.
    void markSettingsDirty();
    bool settingsDirty() const { return settingsDirty_; }
    // Whether a change waits for its save; the mark is cleared.
    bool takeSettingsDirty() { return settingsDirty_.exchange(false); }

    WebServerHost& host() { return host_; }
    WebChannelHandlers* handlers() { return handlers_; }
    ServerMutex& requestMutex() { return requestMutex_; }
    // For the workers' sends: the stop's cut (workersCut_).
    int workersCut() const { return workersCut_; }
    // Key derivations, one at a time in the order of the presses.
    WorkLine& keyDerivations() { return keyDerivations_; }
    bool stopping() const { return stopping_; }
    // A frame connection silent this long is pinged (server_limits::kIdleSeconds).
    int idleSeconds() const { return static_cast<int>(idleTime_.count()); }
    // For tests: runs on a worker right before it hands its connection back
    // to the listener, so that a test can hold it there. Set before the
    // first connection comes.
    void setHandBackHook(std::function<void()> hook) { handBackHook_ = std::move(hook); }
    // For tests: runs on a worker right after it has handed its connection
    // back, before it looks whether the server stops; and on the listener
    // when it hands a connection to a worker, before the worker is woken.
    // Set before the first connection comes.
    void setHandedBackHook(std::function<void()> hook) { handedBackHook_ = std::move(hook); }
    void setHandOverHook(std::function<void()> hook) { handOverHook_ = std::move(hook); }
    // For tests: runs on the listener when an accept failed for want of a
    // descriptor or memory, and the listener pauses its accepts. Set before
    // the first connection comes.
    void setAcceptPausedHook(std::function<void()> hook) { acceptPausedHook_ = std::move(hook); }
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
        // The request's number in the order requests arrive
        // (ServerMutex::arrive), taken when its head was found whole: the
        // round-robin hand-over to the workers changes no request's place.
        uint64_t arrival = 0;
        // A frame connection waiting for its first frame (acceptedNs is when
        // its wait began): any byte counts as its head, and a WebSocket is
        // pinged once it has been silent for a while.
        SilentFrames frames = SilentFrames::None;
        bool pinged = false;
        // This round's poll events.
        short revents = 0;
        // A head still coming in. A frame connection waiting for a frame is
        // no head: it is kept while its peer answers pings, and never counts
        // against the bounds on unfinished heads.
        bool unfinished() const { return socket >= 0 && !headComplete && frames == SilentFrames::None; }
        bool silentFrames() const { return socket >= 0 && !headComplete && frames != SilentFrames::None; }
        // Unfinished, and accepted no later than time (the end of the grace
        // time of those that may be closed to make room).
        bool unfinishedBy(int64_t time) const { return unfinished() && acceptedNs <= time; }
    };
    struct LingeringConnection {
        int socket;
        int64_t untilNs;
    };
    // A connection whose reply the listener writes as the peer takes it.
    struct WritingConnection {
        int socket = -1;
        uint32_t address = 0;
        OutgoingReply reply;
        // Once the reply is out, the connection waits for its first frame
        // instead of lingering.
        SilentFrames frames = SilentFrames::None;
        int64_t startedNs = 0;
        short revents = 0;
    };
    // A connection a worker is done with, and the reply it queued.
    struct FinishedConnection {
        int socket;
        uint32_t address;
        OutgoingReply reply;
        SilentFrames frames;
        // When the reply's first bytes went out (monotonic nanoseconds).
        int64_t startedNs;
    };

    bool listensAtAll() const;
    int firstListeningSocket();
    void listenLoop(int listening);
    int openListeningSocket();
    bool serveListeningSocket(int listening);
    // One round of the listener after its poll.
    void serveRound(const std::vector<pollfd>& watched, int listening, int64_t now);
    // Accepts up to a batch of waiting connections.
    void acceptBatch(int listening, int64_t now);
    // False when no connection was waiting.
    bool acceptConnection(int listening, int64_t now);
    // Whether a new connection may be taken, if need be by closing one that
    // may be closed to make room.
    bool mayAccept() const;
    // Sends a short reply without waiting and lingers on the connection.
    void answer(int socket, std::string_view reply, int64_t now);
    // Keeps a socket already shut for sending until the peer closes its side
    // or the linger time ends, reading and dropping what it still sends.
    void linger(int socket, int64_t now);
    void closeOldestLingering();
    void adoptFinished(int64_t now);
    void drainLingering(const std::vector<pollfd>& watched, std::size_t first, int64_t now);
    // The replies under way: each is sent as its peer takes it, then the
    // connection lingers; one past its deadline is reset.
    void serveWriting(int64_t now);
    // False when the connection is done with (written out, failed or late).
    bool writeSome(WritingConnection& connection, int64_t now);
    // Resets replies until the queued bytes are within their bounds, of each
    // address and of all.
    void resetBeyondQueuedBounds();
    // Resets the oldest reply under way of the addresses; false when they
    // have none.
    bool resetOldestReply(std::span<const uint32_t> addresses);
    // Resets the reply at place in writing_, which takes the last one there.
    void resetWriting(std::size_t place);
    // The table, each round: reads what came of each head, closes what waited
    // too long, answers heads over the limit, hands whole heads to workers.
    void servePending(int64_t now);
    void readHeadBytes(PendingConnection& entry, int64_t now);
    // Whether the entry has waited too long for its head or first frame, or
    // the peer of a whole head went away.
    bool waitedTooLong(const PendingConnection& entry, int64_t now) const;
    // Asks a WebSocket silent since its handshake whether it is still there.
    void pingIfSilent(PendingConnection& entry, int64_t now) const;
    int64_t idleNs() const { return std::chrono::nanoseconds(idleTime_).count(); }
    void awaitFirstFrame(int socket, uint32_t address, SilentFrames frames, int64_t now);
    void closeEntry(PendingConnection& entry);
    // Hands whole heads to idle workers, round-robin by address in the
    // order of their turns.
    void handOverWholeHeads();
    // The oldest whole head of the next address in turn; null when none.
    PendingConnection* nextWholeHead();
    // Hands the connection to the worker; the entry is left closed.
    void handOver(PendingConnection& connection, WorkerConnection& worker);
    // Connections the server holds: of one address, and in all.
    int connectionsOf(uint32_t address) const;
    int connectionsHeld() const;
    // Closes the oldest unfinished head of the addresses accepted no later
    // than acceptedBefore; false when they have none.
    bool closeOldestUnfinished(std::span<const uint32_t> addresses, int64_t now, int64_t acceptedBefore);
    // One address's unfinished heads past the grace time: their places in
    // the table, oldest first, and how many of them are given up.
    struct WaitingHeads {
        std::vector<std::size_t> entries;
        std::size_t next = 0;
        std::size_t left() const { return entries.size() - next; }
    };
    std::vector<WaitingHeads> waitingByAddress(int64_t graceEnd) const;
    // Closes the address's next oldest head, unless it turns out whole at
    // this last look; either way it waits no more.
    bool giveUpOldest(WaitingHeads& heads, int64_t now);
    // The address with the most heads left gives up its oldest, again and
    // again until enough, told each time whether the head was closed, says
    // to stop or none is left.
    void giveUpFromTheMost(std::vector<WaitingHeads>& waiting, int64_t now,
                           const std::function<bool(bool closed)>& enough);
    // Closes unfinished heads past the grace time beyond the bounds per
    // address and in all.
    void closeSurplusWaiting(int64_t now);
    // Closes the oldest unfinished head past the grace time of the address
    // with the most of those that mayLose; false when there is none.
    bool closeMostWaiting(int64_t now, const std::function<bool(uint32_t address)>& mayLose);
    // Closes the frame connection of the addresses that has waited longest
    // for a frame, with a close frame; false when they have none.
    bool closeSilentLongestFrames(std::span<const uint32_t> addresses);
    // Answers the oldest whole head of the addresses waiting for a worker
    // that the server is busy, and closes it; false when they have none.
    bool shedOldestWholeHead(std::span<const uint32_t> addresses);
    // Makes room by closing one connection of the addresses, the kinds that
    // cost the least first; false when they hold none that may be closed.
    bool giveWayFrom(std::span<const uint32_t> addresses, int64_t now);
    // Connections held, by address.
    AddressShares connectionShares() const;
    // Room for a new connection from address, made by closing connections
    // that may be closed if need be; false when there is none to close.
    bool makeRoomFor(uint32_t address, int64_t now);
    // The same, once every connection the listener may keep is held.
    bool makeRoomInBudget(uint32_t address, int64_t now);
    void wakeListener();
    // Makes an event descriptor readable.
    static void setEvent(int event);
    void pauseBeforeRetry();
    void refreshWhitelist(int64_t now);
    // Logs the entries the last parse dropped and whether it admits everyone.
    void reportWhitelist();
    void autoSaveLoop();
    void workerLoop(int worker);
    void serveGuarded(WorkerConnection& worker, int index);
    void endConnection(WorkerConnection& worker);
    void closeFinished();
    // At the stop: what the socket takes of the reply now goes out; a reply
    // that does not fit is cut by a reset, and a frame connection still
    // waiting for its first frame gets the close frame a worker sends its own
    // at the stop.
    static void closeAtStop(int socket, SilentFrames frames, OutgoingReply* reply = nullptr);
    void wakeWorker(WorkerConnection& worker, socket_io::Wake how);

    WebServerHost& host_;
    WebChannelHandlers* handlers_;
    const int port_;
    const std::string machineName_;
    const std::chrono::milliseconds autoSaveDelay_;
    const std::chrono::seconds idleTime_;
    const platform::MonotonicClock clock_;
    std::function<void()> handBackHook_;
    std::function<void()> handedBackHook_;
    std::function<void()> handOverHook_;
    std::function<void()> acceptPausedHook_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> listening_{false};
    std::atomic<bool> settingsDirty_{false};
    std::atomic<int> listeningPort_{0};
    platform::AutoResetEvent autoSaveEvent_;
    // An event descriptor the listener polls: a worker that hands its
    // connection back (and the stop) wakes it, so that the reply goes out and
    // a waiting head is handed over at once.
    // The stop closes it once every thread has ended.
    const int listenerWake_;
    // An event descriptor the stop sets once the busy workers have had their
    // grace time: each cuts its connection itself, at its next send or in its
    // wait for room, and at its hand-back (socket_io::cutIfSignalled). The
    // stop closes it once every thread has ended.
    const int workersCut_;
    ServerMutex requestMutex_;
    WorkLine keyDerivations_;
    // The listener's own: the whitelist and the connections it holds.
    IpWhitelist whitelist_;
    int64_t whitelistReadNs_ = 0;
    // The connections kept, each with room for a file's descriptor
    // (server_limits).
    int connectionBudget_ = 0;
    // A failed accept leaves the listening socket unpolled until then.
    int64_t acceptPausedUntilNs_ = 0;
    std::vector<PendingConnection> pending_;
    std::vector<WritingConnection> writing_;
    std::vector<LingeringConnection> lingering_;
    std::vector<char> headScratch_;
    // The address that got the last head handed over.
    uint32_t lastHandedTo_ = 0;
    // The addresses with whole heads waiting for a worker, in the order of
    // their turns: each head is counted as it comes whole, and no more once
    // it is handed over or closed.
    WholeHeadTurns headTurns_;
    // Connections the workers ended, with their replies, waiting for the
    // listener to write them. A worker hands its connection back and stops
    // being busy under the mutex, so that the listener, counting under it,
    // finds each connection in one place or the other.
    mutable std::mutex finishedMutex_;
    std::vector<FinishedConnection> finished_;
    SessionTable sessions_;
    // A frame connection made to give up its slot is shut both ways, so that
    // its worker ends it at once even when it is stuck in a send to a reader
    // that takes nothing: the slot counts as free from then on, and a worker
    // that went on holding it would be one fewer for page loads.
    FrameSlots frameSlots_{[this](int worker) {
        wakeWorker(workers_[static_cast<std::size_t>(worker)], socket_io::Wake::ReceiveAndSend);
    }, clock_};
    RefusalLog refusals_{host_};
    // A fault that fails one request (memory exhausted) fails the next ones.
    LimitedWarnings failureWarnings_{host_};
    int legacyGroup_ = kDefaultLegacyGroup;
    std::array<WorkerConnection, kWorkers> workers_;
    std::thread listenThread_;
    std::thread autoSaveThread_;
};
