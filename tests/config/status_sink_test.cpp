/*
 * Checks which messages and state changes a status object leaves in its instance configuration.
 * Status calls post to config.guiMessages, which holds them until switchToForwarding passes them
 * to the error list stub, where the tests read texts, keys and repeat counts. The stamp tests push
 * ranges of positions and count losses into them; a stamp is reported once later stamps have
 * followed it. The sender tests leave the message path aside and compare the announcements
 * recorded for packets with explicit times, so that timeouts need no waiting.
 */
#include "config/instance_config.h"
#include "config/status_sink.h"
#include "tests/logging/error_list_stub.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <cstring>

namespace {

class StatusSinkTest : public ::testing::Test {
protected:
    // Members are built in this order, and status is constructed from config, so config has to
    // come first.
    TarvocomInstanceConfig config;
    StandaloneTarvocomStatus status{config};
    ErrorListStub errorList;
};

} // namespace

TEST_F(StatusSinkTest, InputLevelTexts)
{
    struct Case {
        bool bad;
        float level;
        const char* text;
    };
    // With the flag set, the level decides the direction, and the gain change is its distance from
    // 1: 1.25 gives 25% too much, 0.5 gives 50% too little. The cases share one key, so the list
    // holds one text throughout.
    const Case cases[] = {
        {true, 1.25f, "Input level too high! Measured 125.00%, decrease input gain with 25.00%."},
        {true, 0.5f, "Input level too low! Measured 50.00%, increase input gain with 50.00%."},
        {false, 0.995f, "Input level is now OK. Measured 99.50%"},
    };
    config.guiMessages.switchToForwarding(&errorList);
    for (const auto& c : cases) {
        status.setInputLevel(c.bad, c.level);
        EXPECT_EQ(errorList.messages(), std::vector<std::string>{c.text});
        EXPECT_EQ(errorList.entries().at(0).key, GuiMessageKey::InputLevel);
    }
}

TEST_F(StatusSinkTest, LevelMessagesReplaceEachOtherBeforeAndAfterTheSwitch)
{
    config.guiMessages.post(GuiMessageKind::Error, "other");
    status.setInputLevel(true, 1.25f);
    status.setInputLevel(true, 1.5f);
    config.guiMessages.switchToForwarding(&errorList);
    EXPECT_EQ(errorList.messages(), (std::vector<std::string>{
                                        "other", "Input level too high! Measured 150.00%, decrease input gain with 50.00%."}));

    // Replacing a keyed entry sets its count back to 1, while adding an equal text would raise it.
    // The count of 1 therefore shows that repeated levels take the replacing path.
    status.setInputLevel(true, 1.5f);
    status.setInputLevel(true, 1.5f);
    EXPECT_EQ(errorList.entries().at(1).count, 1);
    status.setInputLevel(false, 0.995f);
    EXPECT_EQ(errorList.messages(), (std::vector<std::string>{"other", "Input level is now OK. Measured 99.50%"}));
}

TEST_F(StatusSinkTest, GpsStampIsCopiedIntoTheConfiguration)
{
    GpsStampStatus stamp;
    stamp.locked = true;
    stamp.state = 1;
    stamp.matchedCode = 43210;
    stamp.meanOffset = 0.125f;
    status.setGpsStamp(stamp);

    std::lock_guard lock(config.gpsStatusMutex);
    EXPECT_TRUE(config.gpsStatus.locked);
    EXPECT_EQ(config.gpsStatus.state, 1);
    EXPECT_EQ(config.gpsStatus.matchedCode, 43210u);
    EXPECT_EQ(config.gpsStatus.meanOffset, 0.125f);
}

TEST_F(StatusSinkTest, ReceptionTexts)
{
    config.guiMessages.switchToForwarding(&errorList);
    status.updateReceptionWindow(4080, 3, true, false);
    EXPECT_TRUE(errorList.messages().empty()) << "no reception window to show";
    // The second outage text replaces the first. 125 seconds are 2 * 60 + 5, written 2m05s here
    // but 2m5s once the stream is back.
    status.reportNoPackets(59);
    status.reportNoPackets(125);
    EXPECT_EQ(errorList.messages(), std::vector<std::string>{"Receiving no Tarvocom packets since 2m05s"});
    status.reportStreamBack(125, 4);
    EXPECT_EQ(errorList.messages(), std::vector<std::string>{"Received no Tarvocom packets during 2m5s - Stream is back "
                                                             "(received 4 undecodable packets in the meantime)"});
    EXPECT_EQ(errorList.entries().at(0).key, GuiMessageKey::ReceptionBack);
    status.reportNoPackets(3); // the earlier entry holds ReceptionBack now: a new entry
    // Replaces the entry opened just above, so two stream-back texts stand side by side.
    status.reportStreamBack(3, 0);
    status.reportWrongVersion(7);
    status.reportWrongVersion(8);
    status.reportStreamSwitch();
    status.reportOutputOverflow();
    status.reportBufferReset(50.5, 120.4);
    status.reportLateAudio(0.25);
    EXPECT_EQ(errorList.messages(),
              (std::vector<std::string>{
                  "Received no Tarvocom packets during 2m5s - Stream is back (received 4 undecodable packets in the "
                  "meantime)",
                  "Received no Tarvocom packets during 3s - Stream is back (received 0 undecodable packets in the "
                  "meantime)",
                  "Packet received is from a different version of Tarvocom! Packet version is 8. Cannot decode.",
                  "Switching to another stream", "MPX Output buffer full, overwriting samples",
                  "Buffer out of range (50.50% / 120ms full) - resetting",
                  "Audio loss\nPackets arrived too late\n0.250 Seconds of silence"}));
    EXPECT_EQ(errorList.entries().at(2).key, GuiMessageKey::WrongVersion);
}

// The stamp ring of the receiving side, reported by the message sink once it has moved on from a stamp.
class StampSinkTest : public StatusSinkTest {
protected:
    static constexpr uint64_t kBlock = 2040;
};

TEST_F(StampSinkTest, AFinishedStampReportsItsLossesOnce)
{
    config.guiMessages.switchToForwarding(&errorList);
    status.pushStamp(0, 10 * kBlock);
    // Blocks 0 to 6 arrive. Block 7, lost with false, is reported as missing. Blocks 8 and 9 are
    // lost with true, but block 9 is received afterwards and counts as recovered, which leaves one
    // too late.
    status.countReceivedBlocks(0, 7 * kBlock);
    status.countLostBlock(7 * kBlock, false);
    status.countLostBlock(8 * kBlock, true);
    status.countLostBlock(9 * kBlock, true);
    status.countReceivedBlocks(9 * kBlock, 10 * kBlock); // one late block came after all
    // Position 100 lies within 0 to 20400, so the silence goes into the first stamp's report
    // instead of a late-audio message.
    status.addToStamp(0.5, 100);
    EXPECT_TRUE(errorList.messages().empty());

    status.pushStamp(10 * kBlock, 20 * kBlock);
    status.countLostBlock(10 * kBlock, true);
    status.countReceivedBlocks(11 * kBlock, 20 * kBlock);
    status.pushStamp(20 * kBlock, 30 * kBlock);
    status.countReceivedBlocks(20 * kBlock, 30 * kBlock);
    status.pushStamp(30 * kBlock, 40 * kBlock);     // a stamp without losses says nothing
    status.countLostBlock(5 * kBlock, false);       // the first stamp was reported already
    EXPECT_EQ(errorList.messages(),
              (std::vector<std::string>{
                  "Audio loss\n1 Packets missing / 1 Packets too late / 1 Recovered but too late\nPlayed 0.500 "
                  "seconds of silence\n0 - 20400 ",
                  "Audio loss\n0 Packets missing / 1 Packets too late\nPlayed 0.000 seconds of silence\n20400 - "
                  "40800\nCPU load possibly too high"}));
}

TEST_F(StampSinkTest, SilenceOutsideTheRingIsLateAudio)
{
    config.guiMessages.switchToForwarding(&errorList);
    status.addToStamp(1.0, 0); // before any stamp
    // The loop runs to kSize inclusive, one stamp more than the ring holds, which drops the stamp
    // starting at 0. Position 0 then belongs to no stamp, as before the first push, and its
    // silence is reported as late audio.
    for (uint64_t i = 0; i <= ReceptionStampRing::kSize; ++i) status.pushStamp(i * kBlock, (i + 1) * kBlock);
    status.addToStamp(0.125, 0);            // the first stamp has left the ring
    status.addToStamp(0.125, 10 * kBlock);  // the newest holds it
    EXPECT_EQ(errorList.messages(),
              (std::vector<std::string>{"Audio loss\nPackets arrived too late\n1.000 Seconds of silence",
                                        "Audio loss\nPackets arrived too late\n0.125 Seconds of silence"}));
}

// Records what the sender table announces.
class SenderRecorder final : public TarvocomStatus {
public:
    using TarvocomStatus::TarvocomStatus;
    using TarvocomStatus::packetReceivedAt;
    // Kept in call order, because the tests also check that a packet's own sender is handled
    // before others time out.
    std::vector<std::string> events;

private:
    void senderAdded(const char* address) override { events.push_back(std::string("added ") + address); }
    void senderTimedOut(const char* address) override { events.push_back(std::string("timed out ") + address); }
    void senderReturned(const char* address) override { events.push_back(std::string("returned ") + address); }
    void senderTableFull() override { events.emplace_back("full"); }
};

// The socket address of a numeric host and port.
sockaddr_storage sender(const char* host, const char* port)
{
    sockaddr_storage address{};
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // If the conversion fails, the address stays zeroed. The result is copied before freeaddrinfo,
    // since ai_addr points into the freed list.
    if (getaddrinfo(host, port, &hints, &found) == 0) {
        std::memcpy(&address, found->ai_addr, found->ai_addrlen);
        freeaddrinfo(found);
    }
    return address;
}

using Events = std::vector<std::string>;

TEST(SenderTableTest, SendersAreAddedTimedOutAndReturned)
{
    constexpr int64_t kSecond = 1'000'000'000;
    TarvocomInstanceConfig config;
    SenderRecorder status(config);
    status.packetReceivedAt(sender("10.0.0.1", "1000"), 1 * kSecond);
    status.packetReceivedAt(sender("10.0.0.1", "2000"), 2 * kSecond); // an IPv4 sender is its address, any port
    status.packetReceivedAt(sender("2001:db8::1", "1000"), 3 * kSecond);
    status.packetReceivedAt(sender("2001:db8::1", "2000"), 3 * kSecond); // an IPv6 sender is its whole socket address
    sockaddr_storage local{};
    local.ss_family = AF_UNIX;
    status.packetReceivedAt(local, 4 * kSecond);
    EXPECT_EQ(status.events, (Events{"added 10.0.0.1", "added 2001:db8::1", "added 2001:db8::1",
                                     "added IP Family invalid"}));

    status.events.clear();
    status.packetReceivedAt(sender("2001:db8::1", "1000"), 7 * kSecond); // 5 s exactly: still there
    status.packetReceivedAt(sender("2001:db8::1", "1000"), 7 * kSecond + 1);
    EXPECT_EQ(status.events, Events{"timed out 10.0.0.1"});
    status.events.clear();
    // The IPv6 sender on port 2000 (seen at 3 s) and the AF_UNIX one (4 s) are now over 5 s old.
    // Port 1000 was refreshed at 7 s and stays.
    status.packetReceivedAt(sender("10.0.0.1", "3000"), 9 * kSecond + 1);
    EXPECT_EQ(status.events, (Events{"returned 10.0.0.1", "timed out 2001:db8::1", "timed out IP Family invalid"}));
}

TEST(SenderTableTest, AFullTableTurnsNewSendersAwayUntilOneTimesOut)
{
    constexpr int64_t kSecond = 1'000'000'000;
    TarvocomInstanceConfig config;
    SenderRecorder status(config);
    for (int i = 0; i < SenderTable::kSize; ++i)
        status.packetReceivedAt(sender(("10.0.0." + std::to_string(i + 1)).c_str(), "1"), kSecond + i);
    status.events.clear();
    status.packetReceivedAt(sender("10.0.1.1", "1"), 2 * kSecond);
    EXPECT_EQ(status.events, Events{"full"});
    // All time out at once; the new sender takes the entry seen longest ago.
    status.events.clear();
    status.packetReceivedAt(sender("10.0.1.1", "1"), 9 * kSecond);
    // One refusal and ten timeouts. The packet is turned away before the old entries time out, so
    // only the sender's next packet finds room.
    EXPECT_EQ(status.events.size(), 11u);
    EXPECT_EQ(status.events.at(0), "full");
    status.events.clear();
    status.packetReceivedAt(sender("10.0.1.1", "1"), 9 * kSecond);
    status.packetReceivedAt(sender("10.0.0.2", "1"), 9 * kSecond);
    EXPECT_EQ(status.events, (Events{"added 10.0.1.1", "returned 10.0.0.2"}));
}
