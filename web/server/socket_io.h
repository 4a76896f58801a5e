#pragma once

#include <cstddef>
#include <cstdint>

class OutgoingReply;

// Socket calls of the web server. Sends never raise SIGPIPE (a browser that
// went away is the common case) and are repeated until every byte is out, the
// socket fails, the deadline passes or the connection is cut.
//
// A send may be given cutEvent: an event descriptor that another thread makes
// readable to end every such connection at once (-1: none). The sending
// thread then cuts its connection itself (see cut), before its next byte or
// in its wait for room. A thread never disconnects a socket that another one
// may be sending on: a disconnect makes the descriptor stand for a new,
// unconnected socket, as a close and reopen would, under whatever send is in
// progress on it. Once the thread that sent on a socket has ended (a worker
// joined), the thread that took the socket over may cut it.
namespace socket_io {

// Bytes sent, or -1 when the socket failed, or the deadline (monotonic
// nanoseconds) passed, or the connection was cut, before all were out.
long sendAll(int socket, const void* data, std::size_t n, int64_t deadlineNs, int cutEvent = -1);

// Waits until the socket takes more bytes; false once the deadline has
// passed, or once cutEvent is readable (the connection is then cut).
// Progress never moves the deadline: a reader that takes a few bytes at a
// time gets no more time than one that takes none.
bool waitForRoom(int socket, int64_t deadlineNs, int cutEvent = -1);

// Sends the whole reply; false when the socket failed, the deadline passed
// or the connection was cut first.
bool sendReply(int socket, OutgoingReply& reply, int64_t deadlineNs, int cutEvent = -1);

// Cuts the connection once cutEvent is readable, and then says so; false at
// once with -1.
bool cutIfSignalled(int socket, int cutEvent);

// One receive; the result of recv (0 when the peer closed, -1 on error or
// time-out).
long receiveSome(int socket, void* into, std::size_t n);

// True when the last failed receive was a time-out.
bool lastReceiveTimedOut();

// The time-out of each receive on an accepted connection.
void setReceiveTimeout(int socket, int seconds);

// Wakes a thread blocked on the socket, from another thread; the owner still
// closes it. Waking only the receive lets the thread still send its last
// bytes. A shutdown leaves the descriptor what it was, so it may overlap the
// owner's sends.
enum class Wake { Receive, ReceiveAndSend };
void wake(int socket, Wake how);

void closeSocket(int socket);

// Closes with a reset: the bytes still queued for the peer are dropped at
// once. An ordinary close leaves the kernel sending them on, for minutes, to
// a reader that takes nothing, each such connection holding its send buffer
// after the server has let it go.
void resetSocket(int socket);
// Makes the socket's close, whoever closes it later, a reset.
void resetOnClose(int socket);
// Ends the connection with a reset now, whoever then closes the socket and
// whatever it does with it later (no byte nor orderly end follows): the peer
// never takes the part of a reply sent so far for the whole of it. Only the
// thread that sends on the socket cuts it, or the one that took the socket
// over once that thread has ended; the owner still closes the descriptor.
void cut(int socket);

} // namespace socket_io
