#pragma once

#include "web/server/session_table.h"

#include <chrono>

// The limits of the web server, in one place: how many connections it holds,
// how long each may take, and how long it waits for its own resources. A
// request head is at most request_head::kHeadLimit bytes.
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

// Accepted connections waiting for their first bytes or for a free worker.
// A full table stops the accepting: further connections wait in the backlog.
inline constexpr int kPendingConnections = 64;
// Room for a burst of connections (a page load opens several at once, and
// the listener runs at the lowest priority): a full queue drops connection
// attempts, which then wait a second or more for the peer's retry.
inline constexpr int kBacklog = 256;
// Connections one address may have waiting for their request head: accepted
// and silent for kSilentGrace, or with a head still coming in, in the table or
// in a worker. A browser opens up to six to a host at once. Beyond this the
// address's oldest waiting connections in the table are closed, and no more
// of its unfinished heads go to workers, so that silent and slow connections
// cannot take every worker or the whole table. A connection whose whole head
// has arrived never counts and is never closed to make room: a burst queues.
inline constexpr int kWaitingPerAddress = 8;
// A connection counts as silent (or slow) once it has been accepted this
// long without a whole head: a client that is only a moment late with its
// request, in a burst from one address, is never taken for an idle one.
inline constexpr std::chrono::seconds kSilentGrace{1};
// A connection that sends nothing for this long after it was accepted is
// closed; a worker waits this long for the rest of a head.
inline constexpr std::chrono::seconds kHeadTime{5};
// After the head: a silent WebSocket is pinged after this time and closed
// when it stays silent for as long again; a send to a peer that takes
// nothing fails after it too.
inline constexpr int kIdleSeconds = 30;
// Peers outside the whitelist are answered at once by the listener; their
// connections, and every connection a worker ended, are then kept this long,
// at most this many, to take in what the peer still sends, so that the close
// does not reset the reply away.
inline constexpr int kLingeringConnections = 64;
inline constexpr std::chrono::seconds kLingerTime{2};
// The whitelist setting is read again at most this often.
inline constexpr std::chrono::seconds kWhitelistRefresh{1};
// The listener's poll, its pause while every worker is busy, and its retries
// of a port it cannot listen on (one a minute).
inline constexpr int kPollMs = 250;
inline constexpr std::chrono::milliseconds kBusyPause{100};
inline constexpr int kListenRetrySteps = 600;
// A request that needs the server mutex gets a 500 reply after this wait.
inline constexpr std::chrono::milliseconds kMutexWait{2000};
// At stop, busy workers get this long, all together, to send their last
// bytes before their sends fail too.
inline constexpr std::chrono::milliseconds kStopGrace{1000};

} // namespace server_limits
