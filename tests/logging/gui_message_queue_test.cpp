/*
 * Follows messages through the queue in its two phases. Before switchToForwarding it stores them,
 * and the switch replays them into the error list stub; afterwards each post goes straight there.
 * Replacing looks for a message with the given key, in the queue or in the list, and adds a new
 * one if none is found. Entries carry a 20-character time stamp, which the tests strip before
 * comparing.
 */
#include "logging/gui_message_queue.h"
#include "tests/logging/digit_pattern.h"
#include "tests/logging/error_list_stub.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr auto kLevel = GuiMessageKey::InputLevel;

class GuiMessageQueueTest : public ::testing::Test {
protected:
    void postLevel(const char* text) { queue.postReplacing(kLevel, GuiMessageKind::Warning, kLevel, "{}", text); }

    GuiMessageQueue queue;
    ErrorListStub errorList;
};

} // namespace

TEST_F(GuiMessageQueueTest, TextStartsWithTheLocalTimeStamp)
{
    queue.post(GuiMessageKind::Error, "Cannot retrieve default soundcard");
    queue.switchToForwarding(&errorList);
    const std::string text = errorList.entries().at(0).text;
    EXPECT_TRUE(startsWithDigitPattern(text, "9999/99/99 99:99:99 ")) << text;
    EXPECT_EQ(text.substr(ErrorListStub::kStampLength), "Cannot retrieve default soundcard");
}

TEST_F(GuiMessageQueueTest, ReplayShowsTheLast16OldestFirstThenForwards)
{
    // The queue keeps 16 messages, so 20 posts push out 0 to 3 and the replay starts at 4.
    for (int i = 0; i < 20; ++i) queue.post(GuiMessageKind::Warning, "message {}", i);
    queue.switchToForwarding(&errorList);
    queue.post(GuiMessageKind::Ok, "after {}", "switch");

    std::vector<std::string> expected;
    for (int i = 4; i < 20; ++i) expected.push_back("message " + std::to_string(i));
    expected.push_back("after switch");
    EXPECT_EQ(errorList.messages(), expected);
}

TEST_F(GuiMessageQueueTest, KeyedMessageTakesTheSlotOfTheOneItReplaces)
{
    queue.post(GuiMessageKind::Error, "first");
    postLevel("level 1");
    queue.post(GuiMessageKind::Error, "second");
    // Takes the place of level 1, between first and second, instead of moving to the end.
    postLevel("level 2");
    queue.postReplacing(GuiMessageKey::ReceptionLost, GuiMessageKind::Warning, GuiMessageKey::ReceptionLost, "lost");
    queue.switchToForwarding(&errorList);

    EXPECT_EQ(errorList.messages(), (std::vector<std::string>{"first", "level 2", "second", "lost"}))
        << "an unknown key is queued like a plain post";
}

TEST_F(GuiMessageQueueTest, ReplacementTakesOverTheKeyOfTheMessageItReplaces)
{
    queue.postReplacing(GuiMessageKey::ReceptionLost, GuiMessageKind::Warning, GuiMessageKey::ReceptionLost, "lost");
    queue.postReplacing(GuiMessageKey::ReceptionLost, GuiMessageKind::Warning, GuiMessageKey::ReceptionBack, "back");
    // The waiting message now carries ReceptionBack, so the search for ReceptionLost finds nothing
    // and this one is appended.
    queue.postReplacing(GuiMessageKey::ReceptionLost, GuiMessageKind::Warning, GuiMessageKey::ReceptionLost, "lost");
    queue.switchToForwarding(&errorList);
    EXPECT_EQ(errorList.messages(), (std::vector<std::string>{"back", "lost"}));
}

TEST_F(GuiMessageQueueTest, AfterTheSwitchAReplacementEditsTheKeyedEntry)
{
    queue.switchToForwarding(&errorList);
    postLevel("too high");
    postLevel("too high");
    queue.post(GuiMessageKind::Error, "plain");
    postLevel("now OK");
    // A message with only its kind set must leave the keyed entry showing its last text.
    GuiMessage empty;
    empty.kind = GuiMessageKind::Ok;
    queue.replace(kLevel, empty);

    const auto entries = errorList.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text.substr(ErrorListStub::kStampLength), "now OK");
    EXPECT_EQ(entries[0].key, kLevel);
    EXPECT_EQ(entries[0].count, 1);
    EXPECT_EQ(entries[1].text.substr(ErrorListStub::kStampLength), "plain");
}

TEST_F(GuiMessageQueueTest, TextIsCutAt1022CharactersAndANewline)
{
    queue.post(GuiMessageKind::Error, "{}", std::string(2000, 'x'));
    queue.post(GuiMessageKind::Error, "two\nlines");
    queue.switchToForwarding(&errorList);

    const auto entries = errorList.entries();
    ASSERT_EQ(entries.size(), 2u);
    // The stamp's 20 characters and 1002 of the x's make 1022, and the newline is the 1023rd. The
    // short message below is not cut and gets no newline.
    EXPECT_EQ(entries[0].text.size(), 1023u);
    EXPECT_EQ(entries[0].text.substr(1021), "x\n");
    EXPECT_EQ(entries[1].text.substr(ErrorListStub::kStampLength), "two\nlines") << "no line end of its own";
}

TEST(FormatErrorListLine, ReturnsStampAndMessageLengthAndEndsTheLine)
{
    char buffer[kErrorListLineBuffer];
    // The result counts the stamp and the 17 characters of the message, but not the newline.
    EXPECT_EQ(formatErrorListLine(buffer, "Bitstream error {}", 7), 20u + 17u);
    EXPECT_EQ(std::string(buffer + 20), "Bitstream error 7\n");

    // The length returned is that of the uncut text, 1520, although the line in the buffer ends at
    // index 1022. It must not be used as an index into the buffer.
    EXPECT_EQ(formatErrorListLine(buffer, "{}", std::string(1500, 'y')), 20u + 1500u);
    EXPECT_EQ(buffer[1022], '\n');
    EXPECT_EQ(buffer[1023], '\0');
}
