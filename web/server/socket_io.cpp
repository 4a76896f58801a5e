/*
 * Moves bytes over the server's sockets so that no send outlasts its deadline. sendAll and
 * sendReply look at the cut event first, then alternate between sending what the kernel takes and
 * sleeping in waitForRoom, which watches the socket and the event in one poll. Receives block
 * instead, up to the time-out set on the socket, and record for the calling thread whether that
 * time-out ended them.
 */
#include "web/server/socket_io.h"

#include "platform/clock.h"
#include "web/server/outgoing_reply.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace socket_io {

namespace {

thread_local bool receiveTimedOut = false;

} // namespace

bool waitForRoom(int socket, int64_t deadlineNs, int cutEvent)
{
    for (;;) {
        // Worked out anew on each pass, so an interrupted poll does not start the wait over.
        const int64_t leftNs = deadlineNs - platform::monotonicNanoseconds();
        if (leftNs <= 0) return false;
        // poll passes over a negative descriptor: without cutEvent, only the socket counts.
        pollfd watched[] = {{socket, POLLOUT, 0}, {cutEvent, POLLIN, 0}};
        // Rounded up to whole milliseconds: 1 ns left waits 1 ms, where rounding down would give 0
        // and spin until the deadline.
        const int ready = ::poll(watched, 2, static_cast<int>((leftNs + 999'999) / 1'000'000));
        // Looked at before the socket's room, so the cut wins when both are ready.
        if (ready > 0 && watched[1].revents != 0) {
            cut(socket);
            return false;
        }
        // An error or hang-up on the socket also ends up here; the caller's next send then meets
        // the failure.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool cutIfSignalled(int socket, int cutEvent)
{
    pollfd signal{cutEvent, POLLIN, 0};
    if (cutEvent < 0 || ::poll(&signal, 1, 0) <= 0) return false;
    cut(socket);
    return true;
}

long sendAll(int socket, const void* data, std::size_t n, int64_t deadlineNs, int cutEvent)
{
    if (cutIfSignalled(socket, cutEvent)) return -1;
    const char* at = static_cast<const char*>(data);
    std::size_t left = n;
    while (left > 0) {
        // MSG_DONTWAIT keeps a full buffer from blocking inside send, where neither the deadline
        // nor cutEvent would be noticed.
        const ssize_t sent = ::send(socket, at, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            at += sent;
            left -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        // Only a full buffer leads to the wait; errno is tested before waitForRoom can change it.
        if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !waitForRoom(socket, deadlineNs, cutEvent))
            return -1;
    }
    return static_cast<long>(n);
}

bool sendReply(int socket, OutgoingReply& reply, int64_t deadlineNs, int cutEvent)
{
    if (cutIfSignalled(socket, cutEvent)) return false;
    for (;;) {
        const OutgoingReply::Progress progress = reply.sendSome(socket);
        if (progress != OutgoingReply::Progress::Blocked) return progress == OutgoingReply::Progress::Done;
        if (!waitForRoom(socket, deadlineNs, cutEvent)) return false;
    }
}

long receiveSome(int socket, void* into, std::size_t n)
{
    ssize_t got;
    do {
        got = ::recv(socket, into, n, 0);
    } while (got < 0 && errno == EINTR);
    // Set by each receive, so a later success or an orderly close (0) clears an earlier time-out.
    receiveTimedOut = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    return static_cast<long>(got);
}

bool lastReceiveTimedOut()
{
    return receiveTimedOut;
}

void setReceiveTimeout(int socket, int seconds)
{
    // 0 seconds means no time-out to the kernel: the receive would then wait without limit.
    timeval limit{};
    limit.tv_sec = seconds;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

void wake(int socket, Wake how)
{
    ::shutdown(socket, how == Wake::Receive ? SHUT_RD : SHUT_RDWR);
}

void cut(int socket)
{
    // Disconnecting a TCP socket resets its connection and wakes every wait
    // on it; a shutdown would send the peer an orderly end instead. A socket
    // already closed by its peer has nothing left to reset, so the result
    // does not matter.
    sockaddr none{};
    none.sa_family = AF_UNSPEC;
    static_cast<void>(::connect(socket, &none, sizeof none));
}

void closeSocket(int socket)
{
    ::close(socket);
}

void resetSocket(int socket)
{
    resetOnClose(socket);
    ::close(socket);
}

void resetOnClose(int socket)
{
    // Linger switched on with a time of 0 makes close drop unsent bytes and reset the connection.
    const ::linger reset{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

} // namespace socket_io
