/*
 * Checks the list of 64 message slots that is sent to clients as a block of bytes. A message that
 * repeats raises the count of its slot, a keyed message can take the place of an earlier one, and
 * clearing frees a slot without forgetting what it held. The tests look at the serialized records,
 * at single slots, at the change marks, and at messages that arrive through GuiMessageQueue or
 * from several threads at once.
 */
#include "param_fixture.h"

#include "logging/gui_message_queue.h"
#include "params/error_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <string>
#include <thread>
#include <vector>

namespace {

struct ErrorList : ParamFixture, ::testing::Test {
    POrvaneKoekError list{context(), 11086};

    // Copies the bytes out at once, so a later call on the list cannot alter a result that is
    // still being compared. The returned pointer is not freed here.
    std::vector<uint8_t> records(int client = 0)
    {
        int32_t length = -1;
        const uint8_t* bytes = list.serialize(client, length);
        return std::vector<uint8_t>(bytes, bytes + length);
    }
};

TEST_F(ErrorList, EmptyListIs64FreeRecords)
{
    const std::vector<uint8_t> bytes = records();
    // A free slot takes 4 bytes, the slot number in the second and a zero count in the last two:
    // 64 * 4 = 256.
    ASSERT_EQ(bytes.size(), 256u);
    for (int slot = 0; slot < 64; ++slot) {
        EXPECT_EQ(bytes[slot * 4], 0);
        EXPECT_EQ(bytes[slot * 4 + 1], slot);
        EXPECT_EQ(bytes[slot * 4 + 2], 0);
        EXPECT_EQ(bytes[slot * 4 + 3], 0);
    }
    EXPECT_EQ(orNull(list.displayText(0, 0)), "");
    EXPECT_EQ(list.displayText(0, 1), nullptr);
    char text[8];
    EXPECT_EQ(list.storageText(0, text), nullptr);
}

TEST_F(ErrorList, RecordBytes)
{
    list.addMessage("1234567", GuiMessageKey::None);
    const std::string full(300, 'z');
    list.addMessage(full.c_str(), GuiMessageKey::InputLevel);
    list.addMessage("1234567", GuiMessageKey::None);
    list.addMessage("1234567", GuiMessageKey::None);
    const std::vector<uint8_t> bytes = records();
    // Slot 0, count 3, length 8, then the text. Count and length are two bytes each, high byte
    // first; the 7 characters get a zero byte to make the length even.
    const std::vector<uint8_t> first = {0, 0, 0, 3, 0, 8, '1', '2', '3', '4', '5', '6', '7', 0};
    ASSERT_GE(bytes.size(), first.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 14), first) << "count 3, odd length padded";
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 14, bytes.begin() + 20), (std::vector<uint8_t>{0, 1, 0, 1, 1, 0}))
        << "a 300-character text is kept as 256";
    // The first record takes 14 bytes, the second 6 plus 256 of text, and the 62 free slots 4
    // each: 524 in all.
    EXPECT_EQ(bytes.size(), 14u + 6u + 256u + 62u * 4u);
}

TEST_F(ErrorList, ClearAndRepeats)
{
    list.addMessage("2026/01/01 10:00:00 A", GuiMessageKey::ReceptionLost);
    list.addMessage("2026/01/01 10:00:01 B", GuiMessageKey::None);
    EXPECT_EQ(list.count(1), 1);
    list.takeClientChanges(0);
    list.clear(5);
    EXPECT_FALSE(list.takeClientChanges(0)) << "clearing a free slot marks nothing";
    // -1 clears all slots. The second such call finds nothing to clear and marks nothing.
    list.clear(-1);
    EXPECT_TRUE(list.takeClientChanges(0));
    list.clear(-1);
    EXPECT_FALSE(list.takeClientChanges(0));
    // One past the last slot, so nothing is cleared.
    list.clear(64);
    // The time at the start is the same here, but the key is None. The slot still keeps its
    // ReceptionLost key, which the replacement below relies on.
    list.addMessage("2026/01/01 10:00:00 A", GuiMessageKey::None);
    EXPECT_EQ(list.count(0), 1) << "a repeat of a cleared text returns to its slot";
    list.replaceKeyed(GuiMessageKey::ReceptionLost, "B", GuiMessageKey::ReceptionBack);
    char text[300];
    EXPECT_STREQ(list.text(0, text), "B") << "the keyed slot is found even after it was cleared";
    list.replaceKeyed(GuiMessageKey::InputLevel, "C", GuiMessageKey::InputLevel);
    EXPECT_STREQ(list.text(1, text), "C") << "no slot held the key: added to the first free slot";
    // An empty text takes no slot.
    list.addMessage("", GuiMessageKey::None);
    EXPECT_EQ(list.count(2), 0);
}

TEST_F(ErrorList, FullListDropsNewTextsButCountsRepeats)
{
    for (int i = 0; i < 64; ++i) list.addMessage(("message " + std::to_string(i)).c_str(), GuiMessageKey::None);
    list.takeClientChanges(0);
    // With no free slot and no equal text the message is dropped, so no client is told of a
    // change.
    list.addMessage("one more", GuiMessageKey::None);
    EXPECT_FALSE(list.takeClientChanges(0));
    list.addMessage("message 10", GuiMessageKey::None);
    EXPECT_EQ(list.count(10), 2);
    EXPECT_GT(records().size(), 256u);
}

// A message that comes back in later seconds, all day long, is one entry
// with its count, and a condition that ends and comes back again and again
// (each end a keyed message taking the place of the condition's entry) keeps
// one entry of each key: neither ever fills the list, which still takes a
// new message after them.
TEST_F(ErrorList, MessagesThatComeAgainNeverFillTheList)
{
    char text[300];
    for (int second = 0; second < 100; ++second) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026/01/01 10:%02d:%02d ", second / 60, second % 60);
        list.addMessage((stamp + std::string("Reception lost")).c_str(), GuiMessageKey::None);
        // The number differs in each round, so the text never repeats and the key alone can hold
        // this to one entry.
        list.replaceKeyed(GuiMessageKey::SettingsUnsaved, (stamp + std::to_string(second) + " saves fail").c_str(),
                          GuiMessageKey::SettingsUnsaved);
        list.replaceKeyed(GuiMessageKey::SettingsUnsaved, (stamp + std::string("Saved again")).c_str(),
                          GuiMessageKey::SettingsSavedAgain);
    }
    // Repeats are recognised although the time in front differs, and the slot takes the newest
    // one: second 99 is 10:01:39.
    EXPECT_EQ(list.count(0), 100);
    EXPECT_EQ(std::string(list.text(0, text)), "2026/01/01 10:01:39 Reception lost") << "as last seen";
    list.addMessage("2026/01/01 11:00:00 Something new", GuiMessageKey::None);
    // Slots with a zero count are skipped because a cleared slot may still hold its old text.
    // Sorting keeps the comparison independent of slot order.
    std::vector<std::string> shown;
    for (int slot = 0; slot < 64; ++slot)
        if (list.count(slot) > 0) shown.emplace_back(list.text(slot, text));
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"2026/01/01 10:01:39 Reception lost", "2026/01/01 10:01:39 Saved again",
                                               "2026/01/01 11:00:00 Something new"}));
}

// The message queue replays what it held and forwards from then on.
TEST_F(ErrorList, MessageQueueForwardsToTheList)
{
    GuiMessageQueue queue;
    queue.post(GuiMessageKind::Warning, "queued {}", 1);
    queue.switchToForwarding(&list);
    queue.post(GuiMessageKind::Error, "forwarded {}", 2);
    queue.postReplacing(GuiMessageKey::InputLevel, GuiMessageKind::Warning, GuiMessageKey::InputLevel, "level");
    char text[300];
    // The queued message is replayed during the switch, before the next one is posted, and so gets
    // slot 0.
    EXPECT_NE(std::string(list.text(0, text)).find("queued 1"), std::string::npos);
    EXPECT_NE(std::string(list.text(1, text)).find("forwarded 2"), std::string::npos);
    EXPECT_NE(std::string(list.text(2, text)).find("level"), std::string::npos);
}

TEST_F(ErrorList, PostsAndReadsFromSeveralThreads)
{
    std::vector<std::thread> threads;
    // The text is captured by value because the loop variable changes while earlier threads still
    // run.
    for (const char* text : {"t0", "t1", "t2"})
        threads.emplace_back([&, text] {
            for (int i = 0; i < 200; ++i) list.addMessage(text, GuiMessageKey::None);
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) records(i % 31);
    });
    for (auto& thread : threads) thread.join();
    // The order in which the threads start decides which text gets which slot, so the sum is
    // checked: 3 * 200 = 600. A lost count would make it smaller.
    EXPECT_EQ(list.count(0) + list.count(1) + list.count(2), 600);
}

} // namespace
