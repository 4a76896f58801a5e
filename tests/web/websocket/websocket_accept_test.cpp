/*
 * Checks the two halves of the WebSocket opening handshake: finding the client's key in the
 * request head and computing the accept value that answers it. The keys are passed straight to
 * each function, so the halves are tested apart. The last test covers the path keyword of the fake
 * form and the size of the fixed reply head.
 */
#include "web/websocket/websocket_accept.h"
#include "web/websocket/websocket_handshake.h"

#include <gtest/gtest.h>

#include <string>

TEST(WebSocketAccept, Rfc6455ExampleKeyGivesItsAcceptValue)
{
    EXPECT_EQ(webSocketAcceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// The GUID has 36 characters, so a key of 100 keeps only its first 27, and a key of 200 is itself
// cut to 127 with no GUID left.
TEST(WebSocketAccept, LongKeysAreCutWithTheGuidTo127Characters)
{
    // Expected values from Python's hashlib over (key + GUID)[:127].
    EXPECT_EQ(webSocketAcceptValue(std::string(100, 'k')), "CYCLzDKM0Brs6Q57Pzt4J6pp8SI=");
    EXPECT_EQ(webSocketAcceptValue(std::string(200, 'k')), "2MWOcG9NoXkJ5w2qevr61ObBkOM=");
}

TEST(WebSocketHandshake, OnlyAKeyHeaderLineGivesTheKey)
{
    // Names match in any case, blanks before the value are skipped, and the value ends at the next
    // blank or line end, so "x:y z" gives "x:y". A missing key and a blank one both give an empty
    // result.
    struct Case {
        const char* head;
        const char* key;
    } cases[] = {
        {" HTTP/1.1\r\nHost: a\r\nSec-WebSocket-Key: abc==\r\n\r\n", "abc=="},
        {" HTTP/1.1\r\nsec-websocket-key:\t x:y z\r\n\r\n", "x:y"},
        {" HTTP/1.1\nSEC-WEBSOCKET-KEY:k\n\n", "k"},
        // The name inside another header's value, or not at a line's start, is no key.
        {" HTTP/1.1\r\nX: Sec-WebSocket-Key7 z\r\n\r\n", ""},
        {" HTTP/1.1\r\nX: Sec-WebSocket-Key: abc==\r\n\r\n", ""},
        {" HTTP/1.1\r\nReferer: http://a/?Sec-WebSocket-Key:abc\r\n\r\n", ""},
        {" HTTP/1.1\r\n Sec-WebSocket-Key: abc==\r\n\r\n", ""},
        {" HTTP/1.1\r\nSec-WebSocket-Key : abc==\r\n\r\n", ""},
        {" Sec-WebSocket-Key: abc==\r\n\r\n", ""},
        {" HTTP/1.1\r\nSec-WebSocket-Keys: abc==\r\n\r\n", ""},
        {" HTTP/1.1\r\nSec-WebSocket-Key:   \r\n\r\n", ""},
        {" HTTP/1.1\r\nSec-WebSocket-Key:\r\n\r\n", ""},
        {" HTTP/1.1\r\nHost: a\r\n\r\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(websocket::findWebSocketKey(c.head), c.key) << c.head;
}

TEST(WebSocketHandshake, FakeKeywordIsCaseSensitiveWithoutSlash)
{
    // The keyword matches as a prefix, so whatever follows it does not matter.
    EXPECT_TRUE(websocket::isFakeWebSocketPath("FAKEWEBSOCKET"));
    EXPECT_TRUE(websocket::isFakeWebSocketPath("FAKEWEBSOCKETxyz"));
    EXPECT_FALSE(websocket::isFakeWebSocketPath("/FAKEWEBSOCKET"));
    EXPECT_FALSE(websocket::isFakeWebSocketPath("fakewebsocket"));
    EXPECT_EQ(websocket::kReplyHead.size(), 139u);
}
