#pragma once

#include <cstddef>

// Socket calls of the web server. Sends never raise SIGPIPE (a browser that
// went away is the common case) and are repeated until every byte is out or
// the socket fails.
namespace socket_io {

// Bytes sent, or -1 when the socket failed before all were out.
long sendAll(int socket, const void* data, std::size_t n);

// One receive; the result of recv (0 when the peer closed, -1 on error or
// time-out).
long receiveSome(int socket, void* into, std::size_t n);

// True when the last failed receive was a time-out.
bool lastReceiveTimedOut();

// Time-outs for receives and sends on an accepted connection.
void setTimeouts(int socket, int receiveSeconds, int sendSeconds);

// Wakes a thread blocked on the socket; the owner still closes it. Waking
// only the receive lets the thread still send its last bytes.
enum class Wake { Receive, ReceiveAndSend };
void wake(int socket, Wake how);

void closeSocket(int socket);

} // namespace socket_io
