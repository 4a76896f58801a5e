#pragma once

#include <chrono>

// The limits of the web server, in one place: how many connections it holds,
// how long each may take, and how long it waits for its own resources. The
// number of workers is HttpServer::kWorkers (one per session and a few for
// page loads); a request head is at most request_head::kHeadLimit bytes.
namespace server_limits {

// Accepted connections waiting for their first bytes or for a free worker.
inline constexpr int kPendingConnections = 64;
// Room for a burst of connections (a page load opens several at once, and
// the listener runs at the lowest priority): a full queue drops connection
// attempts, which then wait a second or more for the peer's retry.
inline constexpr int kBacklog = 256;
// Connections one address may have waiting for their request head (accepted
// and silent, or with a head still coming in). A browser opens up to six to a
// host at once; a new connection beyond this closes the address's oldest
// silent one, so that silent and slow connections cannot take every worker.
// Connections past their head (each open tab's WebSocket) do not count.
inline constexpr int kWaitingPerAddress = 8;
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
