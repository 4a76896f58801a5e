#pragma once

#include <cstddef>
#include <cstdint>

class OutgoingReply;

// Socket calls of the web server. Sends never raise SIGPIPE (a browser that
// went away is the common case) and are repeated until every byte is out, the
// socket fails or the deadline passes.
namespace socket_io {

// Bytes sent, or -1 when the socket failed, or the deadline (monotonic
// nanoseconds) passed, before all were out.
long sendAll(int socket, const void* data, std::size_t n, int64_t deadlineNs);

// Waits until the socket takes more bytes; false once the deadline has
// passed. Progress never moves the deadline: a reader that takes a few bytes
// at a time gets no more time than one that takes none.
bool waitForRoom(int socket, int64_t deadlineNs);

// Sends the whole reply; false when the socket failed or the deadline
// passed first.
bool sendReply(int socket, OutgoingReply& reply, int64_t deadlineNs);

// One receive; the result of recv (0 when the peer closed, -1 on error or
// time-out).
long receiveSome(int socket, void* into, std::size_t n);

// True when the last failed receive was a time-out.
bool lastReceiveTimedOut();

// The time-out of each receive on an accepted connection.
void setReceiveTimeout(int socket, int seconds);

// Wakes a thread blocked on the socket; the owner still closes it. Waking
// only the receive lets the thread still send its last bytes. Cut wakes both
// and ends the connection with a reset at once: the peer never takes the
// part of a reply sent so far for the whole of it, whenever the owner comes
// to close it.
enum class Wake { Receive, ReceiveAndSend, Cut };
void wake(int socket, Wake how);

void closeSocket(int socket);

// Closes with a reset: the bytes still queued for the peer are dropped at
// once. An ordinary close leaves the kernel sending them on, for minutes, to
// a reader that takes nothing, each such connection holding its send buffer
// after the server has let it go.
void resetSocket(int socket);
// Makes the socket's close, whoever closes it later, a reset.
void resetOnClose(int socket);
// Ends the connection with a reset now, whoever holds the socket and
// whatever it does with it later (no byte nor orderly end follows); every
// thread blocked on it wakes. The owner still closes the descriptor.
void cut(int socket);

} // namespace socket_io
