#pragma once

#include "web/server/session_table.h"

#include <chrono>
#include <cstdint>

// The limits of the web server, in one place: how many connections it holds,
// how long each may take, and how long it waits for its own resources. A
// request head is at most request_head::kHeadLimit bytes, and a reply kept
// while the server mutex is held at most ReplyWriter::kHeldLimit.
namespace server_limits {

// A frame connection (a WebSocket, or one opened with the fake keyword) holds
// its worker for as long as it is open, and every browser session polls
// through one. So there is a worker for each session, and the page-load
// workers, which no frame connection may take, serve the parallel requests of
// a page load (browsers open up to six connections to a host).
inline constexpr int kFrameConnections = SessionTable::kEntries;
inline constexpr int kPageLoadWorkers = 7;
inline constexpr int kWorkers = kFrameConnections + kPageLoadWorkers;
// Frame connections one address may hold (a browser's open tabs), so that
// one address cannot take the frame connections of every other; a frame
// connection beyond either limit is refused right after its head.
inline constexpr int kFrameConnectionsPerAddress = 6;
// Parallel connections a browser opens to a host during a page load.
inline constexpr int kBrowserConnections = 6;
// Busy workers one address may hold, frame connections and replies under way
// alike: its frame connections and one page load. Even when it holds its
// share and other addresses hold every other frame connection, a page-load
// worker is left for the next address. Further whole heads from it wait in
// the table for one of its workers.
inline constexpr int kWorkersPerAddress = kFrameConnectionsPerAddress + kBrowserConnections;
static_assert(kWorkersPerAddress + (kFrameConnections - kFrameConnectionsPerAddress) < kWorkers);

// Accepted connections waiting in the listener for their whole head, or with
// it for a worker of their address's share. A worker never waits for a head.
inline constexpr int kPendingConnections = 128;
// Connections one address may have in the table: half of it, so that one
// address never fills it, and still room for everyone behind one NAT or
// proxy loading pages at once. Beyond this a new connection from the address
// takes the place of its oldest unfinished head, or is answered at once that
// the server is busy.
inline constexpr int kPendingPerAddress = kPendingConnections / 2;
// Room for a burst of connections (a page load opens several at once, and
// the listener runs at the lowest priority): a full queue drops connection
// attempts, which then wait a second or more for the peer's retry.
inline constexpr int kBacklog = 256;
// Unfinished heads one address may have in the table once they have waited
// kSilentGrace. A browser opens up to six connections to a host at once.
// Beyond this the address's oldest unfinished heads are closed, so that
// silent and slow connections cannot take the whole table; a full table
// makes room the same way, at the address with the most unfinished heads.
// A connection whose whole head has arrived never counts and is never
// closed to make room: a burst queues.
inline constexpr int kWaitingPerAddress = 8;
// A connection counts as silent (or slow) once it has been accepted this
// long without a whole head: a client that is only a moment late with its
// request, in a burst from one address, is never taken for an idle one.
inline constexpr std::chrono::seconds kSilentGrace{1};
// A connection whose head has not all arrived this long after it was
// accepted is closed unanswered; so is one whose peer closed before the end.
inline constexpr std::chrono::seconds kHeadTime{5};
// After the head: a silent WebSocket is pinged after this time and closed
// when it stays silent for as long again.
inline constexpr int kIdleSeconds = 30;
// A reply (each answer on a frame connection too) must be taken within this
// time from its first byte, plus the time a reader on a slow link (64 kbit/s)
// takes for its bytes: a 223 KB style sheet may take 37 s. A reader too slow
// for that, or one that takes nothing, is cut off, so that it cannot hold a
// worker for long.
inline constexpr std::chrono::seconds kReplyTimeFloor{10};
inline constexpr int64_t kSlowestReaderBytesPerSecond = 8000;
// Peers outside the whitelist, heads over the limit and connections over
// their address's share are answered at once by the listener; those
// connections, and every connection a worker ended, are then kept this long,
// at most this many, to take in what the peer still sends, so that the close
// does not reset the reply away.
inline constexpr int kLingeringConnections = 64;
inline constexpr std::chrono::seconds kLingerTime{2};
// The whitelist setting is read again at most this often.
inline constexpr std::chrono::seconds kWhitelistRefresh{1};
// The listener's poll (it also wakes when a worker becomes idle), and its
// retries of a port it cannot listen on (one a minute, in steps that notice
// the stop).
inline constexpr int kPollMs = 250;
inline constexpr std::chrono::milliseconds kRetryStep{100};
inline constexpr int kListenRetrySteps = 600;
// A request that needs the server mutex gets a 500 reply after this wait.
inline constexpr std::chrono::milliseconds kMutexWait{2000};
// At stop, busy workers get this long, all together, to send their last
// bytes before their sends fail too.
inline constexpr std::chrono::milliseconds kStopGrace{1000};

} // namespace server_limits
