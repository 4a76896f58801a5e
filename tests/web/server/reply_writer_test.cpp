/*
 * Checks the exact bytes that ReplyWriter puts on a socket, for plain HTTP replies and for
 * WebSocket frames. The fixture gives the writer one end of a socket pair; a test sends its whole
 * reply, then drains the other end and compares. Sending and reading take turns on one thread, so
 * a reply has to fit in the socket buffers. Draining also ends the sending direction, so it comes
 * after a test's last send.
 */
#include "web/server/reply_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A connected socket pair: the writer sends on one end, the test reads the other.
class ReplyWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0);
        // Asks for 4 MiB each way because nothing reads while a test is still sending: a blocking
        // send into a full buffer would never return. The largest reply here is 600020 bytes.
        const int size = 4 << 20;
        ::setsockopt(ends_[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        ::setsockopt(ends_[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        writer_.startConnection(ends_[0]);
    }
    void TearDown() override
    {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }

    // Shutting down the sending side lets the loop finish: read returns 0 at the end of the stream
    // instead of waiting for more.
    std::vector<uint8_t> received()
    {
        ::shutdown(ends_[0], SHUT_WR);
        std::vector<uint8_t> bytes;
        uint8_t chunk[65536];
        ssize_t n;
        while ((n = ::read(ends_[1], chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
        return bytes;
    }

    std::string text() { const auto b = received(); return std::string(b.begin(), b.end()); }

    int ends_[2] = {-1, -1};
    ReplyWriter writer_;
};

} // namespace

TEST_F(ReplyWriterTest, HeaderWithCachingLine)
{
    writer_.sendHeader("text/css", true);
    EXPECT_EQ(text(), "HTTP/1.0 200 OK\r\nContent-Type: text/css\r\nCache-Control: hmax-age=3600\r\n\r\n");
}

TEST_F(ReplyWriterTest, HeaderWithoutCaching)
{
    writer_.sendHeader("application/json", false);
    EXPECT_EQ(text(), "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nCache-Control: no-cache, no-store, "
                      "must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n");
}

TEST_F(ReplyWriterTest, HtmlPagesKeepTheirRefererAtHomeAndOutOfOtherSitesFrames)
{
    // The cache lines equal those of the JSON reply above; the last three headers come with the
    // text/html type, even though a charset follows it.
    writer_.sendHeader("text/html; charset=ISO-8859-1", false);
    EXPECT_EQ(text(), "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\nCache-Control: no-cache, no-store, "
                      "must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\nReferrer-Policy: same-origin\r\n"
                      "Content-Security-Policy: frame-ancestors 'self'\r\nX-Frame-Options: SAMEORIGIN\r\n\r\n");
}

TEST_F(ReplyWriterTest, BufferedTextFramesTakeEveryLengthForm)
{
    // These lengths lie on both sides of the points where the header grows, giving headers of 2,
    // 4, 4 and 10 bytes.
    for (std::size_t length : {125u, 126u, 65535u, 65536u}) {
        writer_.resetOutput();
        writer_.appendText(true, std::string(length, 'x'));
        writer_.flushOutput(true, true);
    }
    const std::vector<uint8_t> bytes = received();
    std::size_t at = 0;
    for (std::size_t length : {125u, 126u, 65535u, 65536u}) {
        ASSERT_LT(at + 10, bytes.size());
        EXPECT_EQ(bytes[at], 0x81) << length;
        std::size_t header = 2;
        uint64_t announced = bytes[at + 1];
        if (announced == 126) {
            // Extended lengths are big-endian: 65535 arrives as FF FF.
            announced = (bytes[at + 2] << 8) | bytes[at + 3];
            header = 4;
        } else if (announced == 127) {
            announced = 0;
            for (int i = 0; i < 8; ++i) announced = (announced << 8) | bytes[at + 2 + i];
            header = 10;
        }
        EXPECT_EQ(announced, length);
        at += header + length;
    }
    EXPECT_EQ(at, bytes.size());
}

TEST_F(ReplyWriterTest, EmptyFinalFlushAndRawMode)
{
    // A final flush with nothing buffered still sends a frame, 81 00.
    writer_.flushOutput(true, true);
    writer_.appendText(false, "abc");
    writer_.appendText(false, "");
    writer_.flushOutput(false, true);
    EXPECT_EQ(received(), (std::vector<uint8_t>{0x81, 0x00, 'a', 'b', 'c'}));
}

TEST_F(ReplyWriterTest, ReplyPastTheFlushThresholdGoesOutInTwoFrames)
{
    writer_.appendText(true, std::string(300000, 'a'));
    writer_.appendText(true, std::string(300000, 'b'));
    EXPECT_TRUE(writer_.messageOpen());
    writer_.flushOutput(true, true);
    EXPECT_FALSE(writer_.messageOpen());
    const std::vector<uint8_t> bytes = received();
    // Both payloads need a 10-byte header. The first frame is text without the final bit (0x01),
    // so the message stays open; the second header, at 300010, is a final continuation (0x80).
    ASSERT_EQ(bytes.size(), 600000u + 20u);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[10 + 300000], 0x80);
}

TEST_F(ReplyWriterTest, BinaryFramesCarryTheirTagInTheFirstFrameOnly)
{
    uint8_t* payload = writer_.outputBuffer() + 36;
    std::fill(payload, payload + 65534, 0x55);
    // The two-byte tag counts towards the announced length: 4 bytes give 6, 65533 give 65535, and
    // 65534 give 65536, which needs the 8-byte form.
    writer_.sendWebSocketFrame(true, payload, 4, true, 0);
    writer_.sendWebSocketFrame(true, payload, 65533, true, 0);
    writer_.sendWebSocketFrame(true, payload, 65534, true, 0);
    writer_.sendWebSocketFrame(true, payload, 1, false, 7);
    // A continuation has no tag, so the 7 passed here does not reach the wire.
    writer_.sendWebSocketFrame(true, payload, 1, true, 7);
    const std::vector<uint8_t> b = received();
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), (std::vector<uint8_t>{0x82, 0x06, 0x00, 0x00}));
    std::size_t at = 8;
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + at, b.begin() + at + 6), (std::vector<uint8_t>{0x82, 0x7E, 0xFF, 0xFF, 0, 0}));
    at += 4 + 65535;
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + at, b.begin() + at + 12),
              (std::vector<uint8_t>{0x82, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
    at += 10 + 65536;
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + at, b.end()),
              (std::vector<uint8_t>{0x02, 0x03, 0x00, 0x07, 0x55, 0x80, 0x01, 0x55}));
}

TEST_F(ReplyWriterTest, StatusRepliesRawAndFramed)
{
    writer_.sendStatusReply(false, 404, "NOT FOUND", "Page not found");
    writer_.sendStatusReply(true, 404, "NOT FOUND", "Page not found");
    writer_.sendStatusReply(true, 409, "SESSION ERROR", "odd");
    const std::string raw = "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html\r\n\r\n"
                            "Page not found";
    // A framed status is the code in two big-endian bytes, then the text: 404 is 01 94, and 0x10
    // counts 2 + 14. The three letters of "odd" gain a zero byte, making 6; the explicit length
    // keeps that byte in the string.
    std::string expected = raw + std::string("\x82\x10\x01\x94", 4) + "Page not found" +
                           std::string("\x82\x06\x01\x99odd\0", 8);
    EXPECT_EQ(text(), expected);
}
