#include "web/server/socket_io.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace socket_io {

namespace {

thread_local bool receiveTimedOut = false;

timeval seconds(int s)
{
    timeval tv{};
    tv.tv_sec = s;
    return tv;
}

} // namespace

long sendAll(int socket, const void* data, std::size_t n)
{
    const char* at = static_cast<const char*>(data);
    std::size_t left = n;
    while (left > 0) {
        const ssize_t sent = ::send(socket, at, left, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return -1;
        at += sent;
        left -= static_cast<std::size_t>(sent);
    }
    return static_cast<long>(n);
}

long receiveSome(int socket, void* into, std::size_t n)
{
    ssize_t got;
    do {
        got = ::recv(socket, into, n, 0);
    } while (got < 0 && errno == EINTR);
    receiveTimedOut = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    return static_cast<long>(got);
}

bool lastReceiveTimedOut()
{
    return receiveTimedOut;
}

void setTimeouts(int socket, int receiveSeconds, int sendSeconds)
{
    const timeval rcv = seconds(receiveSeconds);
    const timeval snd = seconds(sendSeconds);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
}

void wake(int socket, Wake how)
{
    ::shutdown(socket, how == Wake::Receive ? SHUT_RD : SHUT_RDWR);
}

void closeSocket(int socket)
{
    ::close(socket);
}

} // namespace socket_io
