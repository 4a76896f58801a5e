/*
 * Runs packets through StreamEncryptor::protect() and compares the result with fixed vectors,
 * published AES answers and a receiver-side decoder. A key text waits in pendingKeyText until a
 * packet is protected with protection switched on; a valid one then moves to streamKeyText. A
 * protected packet keeps its first byte, gains a checksum byte behind it, and has the whole
 * 16-byte blocks of what follows the first byte encrypted. The last tests derive keys from
 * passwords and check where a key may appear.
 */
#include "config/instance_config.h"
#include "tests/transport/captured_messages.h"
#include "tools/test_receiver/packet_unprotect.h"
#include "transport/crc8.h"
#include "transport/stream_key.h"
#include "transport/stream_protector.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes hex(const std::string& text)
{
    // The loop takes whole pairs, so an odd last digit is dropped.
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

const char* const kKey = "000102030405060708090a0b0c0d0e0f";

class Protection : public ::testing::Test {
protected:
    Protection() : messages(config) {}

    // Only stores the key; the encryptor picks it up at the next protect(), so a test can change
    // keys between two packets.
    void setKey(const char* text)
    {
        config.stream.pendingKeyText.set(text);
        config.stream.protectStream = true;
    }

    // Protects a copy of packet; the result has the length protect() gives.
    Bytes protect(const Bytes& packet)
    {
        Bytes buffer = packet;
        // protect() works in place and may add one byte, so the room must be there before the
        // call. The length it returns is the packet's own when protection is off, one more when it
        // is on, and 0 for a dropped packet.
        buffer.push_back(0);
        buffer.resize(encryptor.protect(buffer.data(), static_cast<uint32_t>(packet.size())));
        return buffer;
    }

    // config stands first because messages and encryptor are built on it; members are destroyed in
    // reverse order, so it also outlives them.
    TarvocomInstanceConfig config;
    CapturedMessages messages;
    StreamEncryptor encryptor{&config};
};

Bytes counting(uint8_t first, int count)
{
    Bytes out(count);
    // The count runs in uint8_t and wraps from 255 to 0, so long packets repeat after 256 bytes.
    std::iota(out.begin(), out.end(), first);
    return out;
}

} // namespace

TEST(Crc8, CatalogueValues)
{
    // These belong to the CRC-8 with polynomial 0x07 and start value 0, whose check value over the
    // digits 1 to 9 is 0xF4.
    EXPECT_EQ(crc8::kTable[1], 0x07);
    EXPECT_EQ(crc8::kTable[255], 0xF3);
    const std::string check = "123456789";
    EXPECT_EQ(crc8::compute(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xF4);
}

TEST_F(Protection, SwitchedOffLeavesPacketsAlone)
{
    // Set directly, since setKey() would switch protection on as well.
    config.stream.pendingKeyText.set(kKey);
    const Bytes packet = counting(3, 40);
    EXPECT_EQ(protect(packet), packet);
    EXPECT_EQ(config.stream.pendingKeyText.get(), kKey) << "a pending key waits while protection is off";
}

TEST_F(Protection, PacketVectors)
{
    setKey(kKey);
    struct Case {
        Bytes packet;
        Bytes expected;
    };
    // The lengths lie around one block. The checksum joins the bytes after the first, so 16 bytes
    // give a body of exactly one block. With 17, one byte is left over and stays plain, the final
    // 0x10. With 15 the body is too short to encrypt, and only the checksum 0x14 is inserted. A
    // single byte leaves nothing to sum, which gives 0.
    Bytes sixteen = counting(0, 16), seventeen = counting(0, 17), fifteen = counting(0, 15);
    sixteen[0] = 3;
    seventeen[0] = 3;
    fifteen[0] = 2;
    const Case cases[] = {
        {sixteen, hex("034462dc8a661f51c160d32f5e9b550bb2")},
        {seventeen, hex("0311fd916b3b658855d9fe38683528d8fa10")},
        {{0x01}, {0x01, 0x00}},
        {fifteen, hex("02140102030405060708090a0b0c0d0e")},
    };
    for (const auto& c : cases) EXPECT_EQ(protect(c.packet), c.expected);
    // The first protect() above took the key over and emptied the pending text.
    EXPECT_EQ(config.stream.streamKeyText.get(), kKey);
    EXPECT_TRUE(config.stream.pendingKeyText.empty());
}

// FIPS-197 known answers: the second 16-byte block of the body is encrypted on
// its own, so a plaintext placed there must come out as the published cipher text.
TEST_F(Protection, AesKnownAnswersThroughTheProtectionPath)
{
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
    };
    for (const auto& c : cases) {
        setKey(c.key);
        // 32 bytes give a body of two blocks. The checksum shifts the packet by one, so packet[16]
        // to packet[31] form the second block and come out from out[17] on.
        Bytes packet(32, 0x55);
        const Bytes plain = hex(c.plain);
        std::copy(plain.begin(), plain.end(), packet.begin() + 16);
        packet[0] = 3;
        const Bytes out = protect(packet);
        ASSERT_EQ(out.size(), 33u);
        EXPECT_EQ(Bytes(out.begin() + 17, out.end()), hex(c.cipher)) << c.key;
    }
}

TEST_F(Protection, ReceiverStepsGiveThePacketBack)
{
    setKey("00112233445566778899AABBCCDDEEFF");
    const auto key = test_receiver::parseKey("00112233445566778899aabbccddeeff");
    ASSERT_TRUE(key);
    // The body is as long as the packet: 15 holds no whole block, 16 exactly one, 17 and 433 leave
    // one byte over, and 4095 makes 255 blocks and 15 plain bytes.
    for (const int length : {1, 2, 15, 16, 17, 31, 32, 433, 4095}) {
        Bytes packet = counting(7, length);
        const Bytes out = protect(packet);
        ASSERT_EQ(out.size(), packet.size() + 1);
        EXPECT_EQ(out[0], packet[0]);
        const auto back = test_receiver::unprotect(out, *key);
        ASSERT_TRUE(back) << length;
        EXPECT_EQ(*back, packet);
    }
}

TEST_F(Protection, EqualBlocksGiveEqualCipherText)
{
    setKey(kKey);
    // The first block holds the checksum and so differs from the others; the two compared here
    // consist of 0x42 alone.
    Bytes packet(49, 0x42);
    packet[0] = 1;
    packet[1] = 0x42;
    const Bytes out = protect(packet);
    EXPECT_EQ(Bytes(out.begin() + 17, out.begin() + 33), Bytes(out.begin() + 33, out.begin() + 49));
}

// Fails closed: a key text that does not decode drops the packets, with one
// message, until a valid key arrives; the next valid key applies from the next packet.
TEST_F(Protection, InvalidKeyDropsPacketsUntilAValidOneArrives)
{
    // 31 digits, one short of a 16-byte key.
    setKey("000102030405060708090a0b0c0d0e0");
    const Bytes packet = counting(3, 20);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(protect(packet).empty());
    EXPECT_TRUE(messages.waitForLog("Failed to decode stream protection key, incorrect length"));
    EXPECT_EQ(messages.guiCount("Failed to decode stream protection key, incorrect length"), 1u);

    setKey(kKey);
    const Bytes out = protect(packet);
    ASSERT_EQ(out.size(), packet.size() + 1);
    EXPECT_EQ(*test_receiver::unprotect(out, *test_receiver::parseKey(kKey)), packet);
}

TEST_F(Protection, TypedKeyCheck)
{
    StreamProtector checker(&config);
    EXPECT_TRUE(checker.checkKey("000102030405060708090A0B0C0D0E0F"));
    EXPECT_FALSE(checker.checkKey(""));
    // Has to be checked before the calls below, which may report this very message.
    EXPECT_EQ(messages.guiCount("incorrect length"), 0u) << "an empty text is refused silently";
    EXPECT_FALSE(checker.checkKey("000102030405060708090a0b0c0d0e0"));
    // This text and the next have the full 32 characters and fail on one of them, the g and the
    // blank.
    EXPECT_FALSE(checker.checkKey("000102030405060708090a0b0c0d0e0g"));
    EXPECT_FALSE(checker.checkKey("000102030405060708090a0b 0d0e0f0"));
    EXPECT_TRUE(messages.waitForLog("Failed to decode stream protection key, incorrect length"));
}

// Expected values from an independent Argon2 implementation (libargon2:
// Argon2i, t = 4, m = 32768 KiB, p = 1, 16 bytes, salt "tarvocom-stream1").
TEST(StreamKey, Argon2iOfFixedPasswords)
{
    TarvocomInstanceConfig config;
    CapturedMessages messages(config);
    const struct {
        std::string password;
        const char* key;
    } cases[] = {
        {"correct horse battery staple", "0313dcf185d9e71a36bb871b499c38b9"},
        {"", "853a41b92d6760f2391eb3191dfd5079"},
        {std::string(128, 'x'), "eee590309dd31a81554e8781ecae9d4d"},
    };
    for (const auto& c : cases) {
        // From the second pass on the previous case's key is still pending, because no encryptor
        // is there to take it; a derivation that stored or cleared anything would show.
        const std::string before = config.stream.pendingKeyText.get();
        const std::string derived = deriveAuthenticationKey(c.password, &config);
        EXPECT_EQ(derived, c.key);
        EXPECT_EQ(config.stream.pendingKeyText.get(), before) << "deriving stores nothing";
        setPendingKey(derived, &config);
        EXPECT_EQ(config.stream.pendingKeyText.get(), c.key);
        EXPECT_EQ(messages.guiCount("New authentication key"), 0u) << "a derived key is not in use yet";
    }
}

// The error list names the key in use; the log never holds a key.
TEST(StreamKey, TheKeyInUseIsShownInTheErrorListOnly)
{
    TarvocomInstanceConfig config;
    CapturedMessages messages(config);
    reportKeyInUse("0313dcf185d9e71a36bb871b499c38b9", &config);
    EXPECT_EQ(messages.guiCount("New authentication key: 0313dcf185d9e71a36bb871b499c38b9\nSet this key on your "
                                "server and all your clients so that they can authenticate the stream."),
              1u);
    // Key and message opening are searched for separately, so a log line that merely left out the
    // key would be noticed too.
    EXPECT_EQ(messages.logCount("0313dcf185d9e71a36bb871b499c38b9"), 0u);
    EXPECT_EQ(messages.logCount("New authentication key"), 0u);
}
