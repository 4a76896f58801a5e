#include "platform/clock.h"
#include "web/server/socket_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::size_t kReplySize = 4u << 20;

int64_t inMilliseconds(int ms)
{
    return platform::monotonicNanoseconds() + std::chrono::nanoseconds(std::chrono::milliseconds(ms)).count();
}

// A connected pair with small buffers: the server side sends on ends[0].
struct SmallPair {
    SmallPair()
    {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        const int size = 16384;
        ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        ::setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~SmallPair()
    {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    SmallPair(const SmallPair&) = delete;
    SmallPair& operator=(const SmallPair&) = delete;
    int ends[2] = {-1, -1};
};

// Reads until the other side shuts; pauseMs between reads of chunk bytes.
std::size_t readAllFrom(int socket, std::size_t chunk, int pauseMs)
{
    std::string buffer(chunk, '\0');
    std::size_t total = 0;
    ssize_t got;
    while ((got = ::recv(socket, buffer.data(), buffer.size(), 0)) > 0) {
        total += static_cast<std::size_t>(got);
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return total;
}

} // namespace

// The deadline holds for the whole send: a reader that takes a little now and
// then does not win more time with each piece, and is cut off.
TEST(SocketIo, ASendEndsAtItsDeadlineWhateverTheReaderTakes)
{
    SmallPair pair;
    std::size_t taken = 0;
    std::thread reader([&] { taken = readAllFrom(pair.ends[1], 4096, 2); });
    const std::string reply(kReplySize, 'x');
    EXPECT_EQ(socket_io::sendAll(pair.ends[0], reply.data(), reply.size(), inMilliseconds(300)), -1);
    ::shutdown(pair.ends[0], SHUT_WR);
    reader.join();
    EXPECT_LT(taken, kReplySize);
}

// A reader that takes the reply gets all of it, however often the send waits.
TEST(SocketIo, AReaderThatKeepsUpGetsTheWholeReply)
{
    SmallPair pair;
    std::size_t taken = 0;
    std::thread reader([&] { taken = readAllFrom(pair.ends[1], 65536, 0); });
    const std::string reply(kReplySize, 'x');
    EXPECT_EQ(socket_io::sendAll(pair.ends[0], reply.data(), reply.size(), inMilliseconds(60000)),
              static_cast<long>(kReplySize));
    ::shutdown(pair.ends[0], SHUT_WR);
    reader.join();
    EXPECT_EQ(taken, kReplySize);
}
