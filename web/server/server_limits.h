#pragma once

#include "web/server/session_table.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

// The limits of the web server, in one place: how many connections it holds,
// how long each may take, and how long it waits for its own resources. A
// request head is at most request_head::kHeadLimit bytes, and a reply queued
// or kept while the server mutex is held at most ReplyWriter::kHeldLimit.
namespace server_limits {

// A frame connection (a WebSocket, or one opened with the fake keyword) holds
// its worker from its first frame for as long as it is open, and every
// browser session polls through one. Until its first frame it waits in the
// listener's table, so that connections that upgrade and say nothing hold no
// worker; there it is no head (the bounds on unfinished heads leave it
// alone), but it counts among its address's connections, and a WebSocket
// is kept while it answers pings (kIdleSeconds). So there is a worker for each
// session, and the page-load workers, which no frame connection may take,
// build the replies of every other request, each in moments: a worker hands
// its reply to the listener, which writes it as the peer takes it, so no
// reader, however slow, keeps a worker.
inline constexpr int kFrameConnections = SessionTable::kEntries;
inline constexpr int kPageLoadWorkers = 7;
inline constexpr int kWorkers = kFrameConnections + kPageLoadWorkers;
// However many addresses hold the frame connections, page-load workers are
// left; whole heads wait for them round-robin by address, in the order the
// addresses came, so every address's first head is next but for one head of
// each other waiting address.
static_assert(kWorkers - kFrameConnections >= 1);
// Frame connections one address may hold (a browser's open tabs), so that
// one address cannot take the frame connections of every other. When all
// are held, a connection gives way as FrameSlots says: to an address holding
// less than its share of them (kFrameConnections over the addresses holding
// some, rounded down, never less than one) first an idle connection (one that
// has asked for nothing for kFrameSlotIdleTime: a hidden tab, whose page opens
// a new one when it is shown) of an address over its share, then an idle one
// of an address within its share that holds more than one, then one of the
// address holding the most when that is over its share, else, when nobody is,
// any idle one; to an address at or over its share only an idle connection of
// its own or of an address over its share. So thirteen hidden tabs never
// shut out a tab in use, and a busy address never ends another computer's
// hidden tab. Any other frame connection beyond either limit is refused right
// after its head.
inline constexpr int kFrameConnectionsPerAddress = 6;
// A tab on show asks for its values far more often than this; a hidden
// one asks for nothing and answers pings.
inline constexpr std::chrono::seconds kFrameSlotIdleTime{60};

// A browser session created or named within kSessionLive is live (the web
// app names its session with every request it polls with, the frame
// interface with every click): only a new page of the session's own address
// takes its entry, or a proven page from an address under its share when the
// session's address holds the most and more than its share (see
// SessionTable). One nobody has named for kSessionStale is stale, a tab
// closed or left, and any new page takes it, with or without the proof of
// origin, so that a bookmark opens after a day of tabs opened and closed.
// Between the two it is quiet (a tab in the background, or closed): a page
// with that proof takes it when it comes from the entry's own address, or
// from an address under its share: first the quiet entries of every address
// over its share, then those of an address within its share that holds
// more than one, and an address's only entry only while no address holds
// more than its share, so that a busy script's excess goes first and a
// computer's only tab keeps its place; or from an address at its share,
// when the entry's address is over its share and the entry was named
// longer ago than any of the asker's own.
inline constexpr std::chrono::minutes kSessionLive{1};
inline constexpr std::chrono::minutes kSessionStale{10};

// The connections the listener keeps (heads coming in or waiting for a
// worker, replies being written, connections lingering, and those the
// workers hold): the process's limit, which the start raises to the hard
// limit, less those kept for everything else (sound, files, logs, the
// stream's sockets), over the descriptors one connection may hold, and at
// most kMaxConnections, which bounds what the table and the poll cost. A
// reply drawn from a disk file or a log holds the open file besides its
// socket for as long as it is written, so every connection keeps room for
// one: readers of files that take nothing never run the process out of
// descriptors before the bounds below make room. A connection is never
// refused or closed to make room short of this.
inline constexpr int kReservedDescriptors = 256;
inline constexpr int kDescriptorsPerConnection = 2;
inline constexpr int kMaxConnections = 4096;
// One address holds at most half of them; beyond that the address's
// unfinished heads past kSilentGrace make room, or it is answered at once
// that the server is busy. Once all are held, a lingering connection makes
// room, then an unfinished head past kSilentGrace (for an address at or
// over its share, only one of its own or of an address over its share);
// then, for an address holding less than its share (the budget over the
// addresses holding some, rounded down), the addresses over their share
// give way, those holding the most first (those that tie together, whatever
// their numbers): their oldest reply under way is reset, or their oldest
// unfinished head closed, or their frame connection waiting longest for a
// frame closed, or their oldest whole head waiting for a worker answered
// that the server is busy; when the most hold only what workers hold, the
// next over their share give way. So a few addresses that hold every
// connection never shut another out. Everyone behind one NAT or proxy
// shares an address.
inline constexpr int kConnectionShareDivisor = 2;
// Should a new connection's descriptor fail all the same (the system's own
// limit reached, or the rest of the process beyond its reserve), the
// listener leaves the waiting connections in the backlog this long rather
// than ask for them again at once, round after round.
inline constexpr std::chrono::milliseconds kAcceptPause{250};
// Room for a burst of connections (a page load opens several at once, and
// the listener runs at the lowest priority): a full queue drops connection
// attempts, which then wait a second or more for the peer's retry.
inline constexpr int kBacklog = 256;
// Connections the listener accepts in one go before it reads heads and hands
// whole ones to workers again: a burst never starves the heads in the table.
inline constexpr int kAcceptBatch = 32;
// A connection counts as silent (or slow) once it has been accepted this
// long without a whole head: a client that is only a moment late with its
// request, in a burst from one address, or a browser's preconnect, is never
// taken for an idle one. Within this time, or once its head is whole, a
// connection is closed to make room only for an address holding less than
// its share, and only at an address over its share, as said above: its
// oldest reply under way reset, its oldest unfinished head closed however
// young, its frame connection closed, or its whole head answered that the
// server is busy.
inline constexpr std::chrono::seconds kSilentGrace{1};
// Unfinished heads past kSilentGrace one address may have (a browser opens
// up to six connections to a host at once), and all addresses together:
// beyond either the oldest are closed unanswered, at the address with the
// most for the total, so that silent and slow connections cost little.
inline constexpr int kWaitingPerAddress = 8;
inline constexpr int kWaitingConnections = 64;
static_assert(kWaitingConnections >= 4 * kWaitingPerAddress);
// A connection whose head has not all arrived this long after it was
// accepted is closed unanswered; so is one whose peer closed before the end.
inline constexpr std::chrono::seconds kHeadTime{5};
// Bytes of queued replies the listener holds in memory for one address and
// for all (a file is read a chunk at a time, and the files inside the
// executable cost nothing): a slow reader costs memory, and this bounds it.
// Each reply a worker hands back is counted: one that takes its address past
// its bound resets that address's oldest replies until it is within it, and
// one that takes all past the total resets the oldest of the address holding
// the most, so an address holding less than its share never pays, and no
// head waits for queued bytes. Besides these, each reply being built holds
// at most ReplyWriter::kHeldLimit. One address's bound holds its largest
// reply and a page load besides, and the total takes eight such addresses.
inline constexpr int64_t kQueuedBytesPerAddress = 8 << 20;
inline constexpr int64_t kQueuedBytes = 8 * kQueuedBytesPerAddress;
// After the head: a silent WebSocket is pinged after this time and closed
// when it stays silent for as long again (a raw-frame one is closed at once).
inline constexpr int kIdleSeconds = 30;
// A reply (each answer on a frame connection too) must be taken within this
// time from its first byte, plus the time a reader on a slow link (64 kbit/s)
// takes for its bytes: a 223 KB style sheet may take 37 s. A reader too slow
// for that, or one that takes nothing, is cut off, so that it cannot hold
// its reply's memory (or a frame connection's worker) for long.
inline constexpr std::chrono::seconds kReplyTimeFloor{10};
inline constexpr int64_t kSlowestReaderBytesPerSecond = 8000;
inline constexpr int64_t kReplyTimeFloorNs = std::chrono::nanoseconds(kReplyTimeFloor).count();
// The time the slowest reader takes for bytes.
constexpr int64_t slowestReadingNs(int64_t bytes)
{
    return bytes * 1'000'000'000 / kSlowestReaderBytesPerSecond;
}
// Work the listener gives one reply in one round (bytes sent, read from its
// file or made by its source, a log page's lines say): a reader that takes
// everything at once, of a long log page say, would otherwise keep the
// listener from every other reply, head and connection for as long as the
// page takes to make. Each ready reply gets this share, round after round.
inline constexpr std::size_t kReplyBytesPerRound = 128 << 10;
// Peers outside the whitelist, heads over the limit and connections over
// their address's share are answered at once by the listener; those
// connections, and every connection whose reply is out, are then kept this
// long, at most this many, to take in what the peer still sends, so that the
// close does not reset the reply away.
inline constexpr int kLingeringConnections = 64;
inline constexpr std::chrono::seconds kLingerTime{2};
// The whitelist setting is read again at most this often.
inline constexpr std::chrono::seconds kWhitelistRefresh{1};
// The listener's poll (it also wakes when a worker hands a reply over), and its
// retries of a port it cannot listen on (one a minute, in steps that notice
// the stop).
inline constexpr int kPollMs = 250;
inline constexpr std::chrono::milliseconds kRetryStep{100};
inline constexpr int kListenRetrySteps = 600;
// A request that needs the server mutex gets a 500 reply after this wait.
// The mutex's turns go round the addresses (ServerMutex). Only the first
// take is bounded: a reply that let the mutex go for a wait for samples, or
// for a key's derivation, takes it again in turn however long that waits
// (and is dropped when the stop began meanwhile).
inline constexpr std::chrono::milliseconds kMutexWait{2000};
// An update reply holds the server mutex this long before it lets other
// addresses in between two of its groups: short enough that a round of
// every address stays far below kMutexWait, long enough that a page's update
// of some fifty groups is served in one turn, not in fifty rounds. No other
// reply gives way in the middle: the widget script, a "/json" reply and the
// settings frames hold the mutex for as long as they take to build, bounded
// by their size, not by the turn.
inline constexpr std::chrono::milliseconds kMutexTurn{10};
// At stop, busy workers get this long, all together, to send their last
// bytes before their connections are cut with a reset.
inline constexpr std::chrono::milliseconds kStopGrace{1000};

} // namespace server_limits
