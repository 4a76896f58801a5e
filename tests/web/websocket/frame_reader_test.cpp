/*
 * Checks how client frames are read and how server frame headers are written, with bytes held in
 * memory in place of a socket. Frames are built by clientFrame or spelled out byte by byte, then
 * go through read, which wraps them in a MemorySource and runs readClientFrame. The payload that
 * comes back points into the buffer the caller passed, so that buffer must stay alive and
 * unresized while the payload is checked.
 */
#include "web/websocket/frame_format.h"
#include "web/websocket/frame_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Frames from memory, as a socket would deliver them.
class MemorySource : public websocket::ByteSource {
public:
    explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool receive(uint8_t* into, std::size_t n, bool) override
    {
        // at_ never passes the size, so the unsigned difference cannot wrap. When too few bytes
        // are left, nothing is copied and at_ stays where it was.
        if (bytes_.size() - at_ < n) return false;
        std::memcpy(into, bytes_.data() + at_, n);
        at_ += n;
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    std::size_t at_ = 0;
};

// The length takes its shortest form: up to 125 in the second byte, up to 65535 in two bytes after
// the marker 126, beyond that in eight after 127, high byte first. A masked frame with first byte
// 0x81 and length 200 starts 0x81, 0xFE, 0x00, 0xC8, then the key.
std::vector<uint8_t> clientFrame(uint8_t first, std::size_t length, bool masked = true)
{
    std::vector<uint8_t> frame;
    frame.reserve(14 + length);
    frame.push_back(first);
    const uint8_t mask = masked ? 0x80 : 0;
    if (length < 126) {
        frame.push_back(static_cast<uint8_t>(mask | length));
    } else if (length <= 0xFFFF) {
        frame.push_back(static_cast<uint8_t>(mask | 126));
        frame.push_back(static_cast<uint8_t>(length >> 8));
        frame.push_back(static_cast<uint8_t>(length));
    } else {
        frame.push_back(static_cast<uint8_t>(mask | 127));
        for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<uint8_t>(length >> shift));
    }
    const uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
    if (masked) {
        for (const uint8_t k : key) frame.push_back(k);
    }
    for (std::size_t i = 0; i < length; ++i) {
        const uint8_t plain = static_cast<uint8_t>('a' + i % 26);
        frame.push_back(masked ? static_cast<uint8_t>(plain ^ key[i % 4]) : plain);
    }
    return frame;
}

websocket::ClientFrame read(std::vector<uint8_t> bytes, std::vector<uint8_t>& buffer, bool fake = false)
{
    MemorySource source(std::move(bytes));
    buffer.resize(websocket::kFrameBufferSize);
    return websocket::readClientFrame(source, buffer.data(), fake);
}

} // namespace

TEST(FrameReader, UnmasksEveryLengthFormIntoANulTerminatedPath)
{
    // From 126 on these lengths take two bytes; 256 is 0x0100, so swapped bytes would read as 1.
    // 32768 is the largest request accepted: the next test has 32769 refused as too large.
    for (std::size_t length : {0u, 6u, 125u, 126u, 256u, 32768u}) {
        std::vector<uint8_t> buffer;
        const websocket::ClientFrame frame = read(clientFrame(0x81, length), buffer);
        ASSERT_EQ(frame.kind, websocket::FrameKind::Request) << length;
        EXPECT_EQ(frame.length, length);
        EXPECT_EQ(frame.payload[length], 0);
        for (std::size_t i = 0; i < length; ++i) ASSERT_EQ(frame.payload[i], 'a' + i % 26);
    }
}

TEST(FrameReader, SortsFramesByOpcodeAndRefusesWhatItDoesNotServe)
{
    // The low four bits of the first byte are the opcode: 1 and 2 give requests, even with the
    // final bit 0x80 clear as in 0x01, while 0, 3 and 11 are refused. A ping of 126 bytes is too
    // large because control frames carry at most 125.
    struct Case {
        uint8_t first;
        std::size_t length;
        bool masked;
        websocket::FrameKind kind;
    } cases[] = {
        {0x82, 3, true, websocket::FrameKind::Request},  {0x01, 3, true, websocket::FrameKind::Request},
        {0x89, 3, true, websocket::FrameKind::Ping},     {0x8A, 0, true, websocket::FrameKind::Pong},
        {0x88, 2, true, websocket::FrameKind::Close},    {0x80, 3, true, websocket::FrameKind::Refused},
        {0x83, 3, true, websocket::FrameKind::Refused},  {0x8B, 3, true, websocket::FrameKind::Refused},
        {0x81, 3, false, websocket::FrameKind::Unmasked}, {0x81, 32769, true, websocket::FrameKind::TooLarge},
        {0x81, 65536, true, websocket::FrameKind::TooLarge}, {0x89, 126, true, websocket::FrameKind::TooLarge},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer;
        EXPECT_EQ(read(clientFrame(c.first, c.length, c.masked), buffer).kind, c.kind) << int(c.first) << " " << c.length;
    }
}

TEST(FrameReader, HugeAnnouncedLengthsAndCutFramesNeverOverrunTheBuffer)
{
    std::vector<uint8_t> buffer;
    // The length is 2^64 - 1, where adding even 1 for a terminator would wrap to 0. No payload
    // follows the key, so TooLarge also shows that the length is judged before any payload is
    // asked for.
    std::vector<uint8_t> huge = {0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
    EXPECT_EQ(read(huge, buffer).kind, websocket::FrameKind::TooLarge);
    std::vector<uint8_t> cut = clientFrame(0x81, 200);
    // 199 of the 200 announced bytes remain, so the source cannot fill the read.
    cut.resize(cut.size() - 1);
    EXPECT_EQ(read(cut, buffer).kind, websocket::FrameKind::Failed);
    EXPECT_EQ(read({0x81}, buffer).kind, websocket::FrameKind::Failed);
}

TEST(FrameReader, FakeFormIsFourteenBytesAndAlwaysARequest)
{
    // The path starts after 2 + 4 bytes and is taken as it stands: the four 9s are not applied as
    // a key, which would turn '/' into '&'.
    std::vector<uint8_t> fake = {0x00, 0x00, 9, 9, 9, 9, '/', 'u', 'p', 'd', 'a', 't', 'e', 0};
    std::vector<uint8_t> buffer;
    const websocket::ClientFrame frame = read(fake, buffer, true);
    ASSERT_EQ(frame.kind, websocket::FrameKind::Request);
    EXPECT_STREQ(reinterpret_cast<const char*>(frame.payload), "/update");
    EXPECT_EQ(frame.payload - buffer.data(), 6);
}

TEST(FrameFormat, ServerHeadersTakeTheShortestLengthForm)
{
    struct Case {
        uint64_t length;
        std::vector<uint8_t> header;
    } cases[] = {
        {125, {0x81, 125}},
        {126, {0x81, 126, 0, 126}},
        {65535, {0x81, 126, 0xFF, 0xFF}},
        {65536, {0x81, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t bytes[16] = {};
        // The header is written backwards from the given end, so its start depends on its size:
        // bytes + 10 for length 125, bytes + 2 for 65536.
        const uint8_t* start = websocket::writeFrameHeader(bytes + 12, c.length, 0x81);
        EXPECT_EQ(std::vector<uint8_t>(start, static_cast<const uint8_t*>(bytes + 12)), c.header) << c.length;
    }
}
