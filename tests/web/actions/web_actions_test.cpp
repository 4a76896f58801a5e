/*
 * Presses the web interface's buttons on a real parameter tree and checks what applyWebAction
 * leaves behind: the settings, the applied copies of the destinations, the key in use and the
 * messages posted. ActionFixture ties the parts together, with TestEncoder in the encoder's place
 * and PostedMessages collecting the texts. A test fills the fields a button works on, presses it,
 * then reads the tree and the encoder. Destination n has its settings at fixed ids plus n, its
 * insert button at 11815 + n and its remove button at 11915 + n. The two key buttons have the id
 * of their text field plus one.
 */
#include "config/app_context.h"
#include "config/instance_config.h"
#include "logging/gui_message_queue.h"
#include "params/p_bool.h"
#include "params/p_enum.h"
#include "params/p_int.h"
#include "params/p_string.h"
#include "params/param_tree.h"
#include "web/actions/web_action_host.h"
#include "tests/web/actions/turn_here.h"
#include "transport/stream_key.h"
#include "web/actions/web_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Derives a key with the real derivation but accepts one by its length, and counts applies instead
// of carrying them out. The applied list has indexes 0 to 99, one for each destination in the
// settings.
struct TestEncoder : WebActionHost {
    TarvocomInstanceConfig config;
    std::array<AppliedDestination, 100> applied{};
    int applies = 0;
    bool keyValid = true;
    std::string validated;

    TarvocomInstanceConfig* instanceConfig() override { return &config; }
    std::string deriveStreamKey(const std::string& password) override
    {
        return deriveAuthenticationKey(password, &config);
    }
    bool checkStreamKey(const char* key) override
    {
        // Kept even when the key is refused, so an empty text here afterwards shows that the check
        // was not asked at all.
        validated = key;
        return keyValid && std::strlen(key) == 32;
    }
    void applyRuntimeSettings() override { ++applies; }
    std::span<AppliedDestination> appliedDestinations() override { return applied; }
};

// What the actions post to the interface's error list.
struct PostedMessages : GuiMessageTarget {
    std::vector<std::string> texts;
    void addMessage(const char* text, GuiMessageKey) override { texts.emplace_back(text); }
    void replaceKeyed(GuiMessageKey, const char* text, GuiMessageKey) override { texts.emplace_back(text); }
};

struct ActionFixture {
    // Declared before tree, which is built with its address.
    AppContext owner;
    ParamTree tree{&owner, {}};
    TestEncoder encoder;
    PostedMessages posted;
    TurnHere turn;

    ActionFixture() { encoder.config.guiMessages.switchToForwarding(&posted); }
    // How many posted messages hold text.
    std::size_t messages(std::string_view text) const
    {
        return std::count_if(posted.texts.begin(), posted.texts.end(),
                             [&](const std::string& t) { return t.find(text) != std::string::npos; });
    }

    void press(int32_t id)
    {
        Param* button = tree.findById(id);
        // ASSERT_NE returns from press alone: with an unknown id the test is marked as failed, but
        // its next lines still run.
        ASSERT_NE(button, nullptr) << id;
        // A disabled insert button does nothing, so the press enables it first. Tests of the
        // enabled state call applyWebAction themselves.
        button->setEnabled(true);
        applyWebAction(*button, tree, &encoder, turn);
    }
    std::string text(int32_t id)
    {
        char out[1100];
        return tree.find<PString>(id)->valueText(out);
    }
    // Destination n: enabled, address and port; applied copy with a running id.
    void setDestination(int n, const char* address, int32_t port)
    {
        tree.find<PBool>(4217 + n)->setValue(true);
        tree.find<PString>(4317 + n)->setValue(address);
        tree.find<PInt>(4417 + n)->setValue(port);
        // The copy matches the settings, as if the destination were already running. Its id, 100 +
        // n, differs from its index, so a test can follow an entry as it moves: destination 1
        // stays 101 wherever it ends up.
        auto& a = encoder.applied[static_cast<std::size_t>(n)];
        a.enabled = true;
        std::strcpy(a.address, address);
        a.port = port;
        a.destinationId = 100 + n;
    }
};

// Inserting at 1 in a list of three moves entries 1 and 2 to 2 and 3 and leaves defaults in the
// gap: off, no address, port 8854, list value -1. The applied copies must move in step with the
// settings, so that ids 101 and 102 stay with their addresses.
TEST(WebActions, InsertMovesEntriesAndTheirAppliedCopies)
{
    ActionFixture f;
    f.setDestination(0, "10.0.0.1", 9000);
    f.setDestination(1, "10.0.0.2", 9001);
    f.setDestination(2, "10.0.0.3", 9002);
    f.tree.find<PInt>(6998)->setValue(3);
    f.press(11815 + 1);
    EXPECT_EQ(f.text(4317 + 2), "10.0.0.2");
    EXPECT_EQ(f.text(4317 + 3), "10.0.0.3");
    EXPECT_EQ(f.tree.find<PInt>(4417 + 3)->value(), 9002);
    EXPECT_EQ(f.text(4317 + 1), "");
    EXPECT_FALSE(f.tree.find<PBool>(4217 + 1)->value());
    EXPECT_EQ(f.tree.find<PInt>(4417 + 1)->value(), 8854);
    EXPECT_EQ(f.tree.find<PEnum>(4653 + 1)->currentValue(), -1);
    EXPECT_EQ(f.tree.find<PInt>(6998)->value(), 4);
    EXPECT_EQ(f.encoder.applied[2].destinationId, 101) << "moved destinations keep running";
    EXPECT_EQ(f.encoder.applied[3].destinationId, 102);
    EXPECT_EQ(f.encoder.applied[1].destinationId, -1);
    EXPECT_EQ(f.encoder.applied[1].port, 8854);
}

// Removing 1 moves entry 2 up and parks the removed one's applied copy at index 99, still on and
// with its id 101. The setting at 99 is off, so the two differ there, and that difference tells
// the next apply what to stop.
TEST(WebActions, RemoveKeepsTheRemovedDestinationToBeStopped)
{
    ActionFixture f;
    f.setDestination(0, "10.0.0.1", 9000);
    f.setDestination(1, "10.0.0.2", 9001);
    f.setDestination(2, "10.0.0.3", 9002);
    f.tree.find<PInt>(6998)->setValue(3);
    f.press(11915 + 1);
    EXPECT_EQ(f.text(4317 + 1), "10.0.0.3");
    EXPECT_EQ(f.tree.find<PInt>(6998)->value(), 2);
    EXPECT_EQ(f.encoder.applied[1].destinationId, 102);
    EXPECT_TRUE(f.encoder.applied[99].enabled) << "the removed one is stopped by the next apply";
    EXPECT_EQ(f.encoder.applied[99].destinationId, 101);
    EXPECT_FALSE(f.tree.find<PBool>(4217 + 99)->value());

    // Pressed on the one row left, the button must not take the count to 0.
    f.tree.find<PInt>(6998)->setValue(1);
    f.press(11915);
    EXPECT_EQ(f.tree.find<PInt>(6998)->value(), 1) << "never below one output";
}

// With the count at 100, an insert still works while index 99 is free: entry 98 moves to 99 and
// the count stays. The second insert would push that entry off the end, and as its applied copy is
// on, the press is refused with a message.
TEST(WebActions, ListEndsAndAFullList)
{
    ActionFixture f;
    f.tree.find<PInt>(6998)->setValue(100);
    f.setDestination(98, "10.0.0.98", 9098);
    f.press(11915 + 99);
    EXPECT_EQ(f.text(4317 + 98), "10.0.0.98") << "the buttons of index 99 do nothing";
    f.press(11815 + 10);
    EXPECT_EQ(f.text(4317 + 99), "10.0.0.98");
    EXPECT_EQ(f.tree.find<PInt>(6998)->value(), 100) << "at most 100 outputs";
    EXPECT_TRUE(f.posted.texts.empty());
    f.press(11815 + 10);
    EXPECT_EQ(f.text(4317 + 99), "10.0.0.98") << "a running last entry is never pushed out";
    // 198 is 100 + 98, the id given at index 98: the copy moved once, with the first insert, and
    // not again.
    EXPECT_EQ(f.encoder.applied[99].destinationId, 198);
    constexpr std::string_view kFull = "No room for another destination: 100 is the most";
    EXPECT_EQ(f.messages(kFull), 1u) << "the refused + says why";
    f.press(11815 + 99);
    EXPECT_EQ(f.messages(kFull), 2u);
    EXPECT_EQ(f.posted.texts.size(), 2u);
}

// A removed destination is stopped by the apply that follows the press, which
// leaves its applied entry at index 99 off with the removal requested (-2);
// nothing runs there any more, so the list has room for a "+" again.
TEST(WebActions, InsertAfterARemovedDestinationWasStopped)
{
    ActionFixture f;
    f.setDestination(0, "10.0.0.1", 9000);
    f.setDestination(1, "10.0.0.2", 9001);
    f.tree.find<PInt>(6998)->setValue(2);
    // Row 1 moves up to 0 and the count falls from 2 to 1. The insert further down brings the
    // count back to 2 and moves that row to 1 again, with its id 101.
    f.press(11915);
    // The test plays the part of the apply here, since TestEncoder only counts applies. Without
    // these two lines the copy at 99 would still look like a running entry.
    f.encoder.applied[99].enabled = false;
    f.encoder.applied[99].destinationId = -2;
    f.press(11815);
    EXPECT_EQ(f.tree.find<PInt>(6998)->value(), 2);
    EXPECT_EQ(f.text(4317 + 0), "");
    EXPECT_EQ(f.text(4317 + 1), "10.0.0.2");
    EXPECT_EQ(f.encoder.applied[1].destinationId, 101);
}

// A key of 16 characters fails the check and stays in its field. One of 32 characters goes to
// 5350, the key in use, and its field is emptied.
TEST(WebActions, TypedKeyIsTakenOnlyWhenValid)
{
    ActionFixture f;
    f.tree.find<PString>(11286)->setValue("0123456789abcdef");
    f.press(11287);
    EXPECT_EQ(f.text(11286), "0123456789abcdef") << "a short key stays for correction";
    const std::string key = "00112233445566778899aabbccddeeff";
    f.tree.find<PString>(11286)->setValue(key.c_str());
    f.press(11287);
    EXPECT_EQ(f.text(5350), key);
    EXPECT_EQ(f.text(11286), "");
}

// A turn that checks, as the work outside the lock ends, that nothing was
// stored yet, and gives each key the turn the test chose.
struct CheckedTurn : ActionTurn {
    ActionFixture& f;
    bool keysTakeTurns = true;
    int unlockedRuns = 0;
    int keyTurns = 0;

    explicit CheckedTurn(ActionFixture& fixture) : f(fixture) {}
    void runOutsideLock(const std::function<void()>& work) override
    {
        ++unlockedRuns;
        // The checks after the work compare with this text, but expect a count of zero applies and
        // no pending key outright, so this turn needs a fixture in which no key was put in use
        // before.
        const std::string before = f.text(5350);
        work();
        EXPECT_EQ(f.text(5350), before);
        EXPECT_TRUE(f.encoder.config.stream.pendingKeyText.empty());
        EXPECT_EQ(f.encoder.applies, 0);
    }
    bool takeKeyTurn() override
    {
        // Counted whether or not the turn is granted, which tells a key that was denied its turn
        // from one that never asked.
        ++keyTurns;
        return keysTakeTurns;
    }
};

// The derivation takes long: it runs with the lock let go, and the key is
// stored only once the lock is taken again, when its turn comes.
TEST(WebActions, PasswordBecomesTheArgon2iKey)
{
    ActionFixture f;
    CheckedTurn turn(f);
    f.tree.find<PString>(11284)->setValue("correct horse battery staple");
    Param* button = f.tree.findById(11285);
    button->setEnabled(true);
    // Called directly, because press would hand over the fixture's own turn instead of the
    // checking one.
    applyWebAction(*button, f.tree, &f.encoder, turn);
    EXPECT_EQ(turn.unlockedRuns, 1);
    EXPECT_EQ(turn.keyTurns, 1);
    EXPECT_EQ(f.text(5350), "0313dcf185d9e71a36bb871b499c38b9");
    EXPECT_EQ(f.text(11284), "");
    EXPECT_EQ(f.encoder.applies, 1);
    EXPECT_EQ(f.encoder.config.stream.pendingKeyText.get(), "0313dcf185d9e71a36bb871b499c38b9");
}

// A key whose turn is gone (a later key action put its key in use) changes
// nothing: no key, no apply, no key line, and its field keeps its text. A
// refused typed key asks for no turn, so it takes none from a key in the making.
TEST(WebActions, AKeyWithoutItsTurnChangesNothing)
{
    ActionFixture f;
    CheckedTurn turn(f);
    turn.keysTakeTurns = false;
    const std::string before = f.text(5350);
    // The turns are running totals: the derived key asks once, the valid typed key makes it 2, and
    // the key of 16 characters does not ask, so it stays at 2.
    const struct {
        int32_t field;
        const char* text;
        int turns;
    } presses[] = {
        {11284, "correct horse battery staple", 1},
        {11286, "00112233445566778899aabbccddeeff", 2},
        {11286, "0123456789abcdef", 2},
    };
    for (const auto& p : presses) {
        f.tree.find<PString>(p.field)->setValue(p.text);
        Param* button = f.tree.findById(p.field + 1);
        button->setEnabled(true);
        applyWebAction(*button, f.tree, &f.encoder, turn);
        EXPECT_EQ(turn.keyTurns, p.turns) << p.text;
        EXPECT_EQ(f.text(5350), before) << p.text;
        EXPECT_EQ(f.text(p.field), p.text);
    }
    EXPECT_TRUE(f.encoder.config.stream.pendingKeyText.empty());
    EXPECT_EQ(f.encoder.applies, 0);
    EXPECT_EQ(f.messages("New authentication key: "), 0u);
}

// The key buttons follow their field's text, which can come in the same
// request as the click, before the buttons' shown state is refreshed.
TEST(WebActions, KeyButtonsFollowTheTypedText)
{
    ActionFixture f;
    Param* toKey = f.tree.findById(11285);
    Param* activate = f.tree.findById(11287);
    // These states decide nothing. With blank fields the enabled button does nothing either, and
    // further down each button acts after being disabled, because its field holds text.
    toKey->setEnabled(false);
    activate->setEnabled(true);
    for (const char* blank : {"", " ", "    "}) {
        f.tree.find<PString>(11284)->setValue(blank);
        f.tree.find<PString>(11286)->setValue(blank);
        applyWebAction(*toKey, f.tree, &f.encoder, f.turn);
        applyWebAction(*activate, f.tree, &f.encoder, f.turn);
        EXPECT_EQ(f.encoder.applies, 0) << "nothing typed: \"" << blank << "\"";
        EXPECT_EQ(f.encoder.validated, "");
    }
    // Clears the spaces the loop left, so that only the password field holds text for the next
    // press.
    f.tree.find<PString>(11286)->setValue("");

    f.tree.find<PString>(11284)->setValue("correct horse battery staple");
    applyWebAction(*toKey, f.tree, &f.encoder, f.turn);
    EXPECT_EQ(f.text(5350), "0313dcf185d9e71a36bb871b499c38b9");
    const std::string key = "00112233445566778899aabbccddeeff";
    f.tree.find<PString>(11286)->setValue(key.c_str());
    activate->setEnabled(false);
    applyWebAction(*activate, f.tree, &f.encoder, f.turn);
    EXPECT_EQ(f.text(5350), key);
}

// Whichever button puts a key in use, the error list's newest key line
// names it; a typed key that is refused adds none.
TEST(WebActions, TheNewestKeyLineNamesTheKeyInUse)
{
    ActionFixture f;
    const std::string derived = "0313dcf185d9e71a36bb871b499c38b9";
    const std::string typed = "00112233445566778899aabbccddeeff";
    // keyLines is a running total: the refused key of the third step leaves it at 2 with the typed
    // key in use, and the password of the first step adds a line again in the fourth, although its
    // key was named before.
    struct Step {
        int32_t field;
        std::string text;
        std::string inUse;
        std::size_t keyLines;
    } steps[] = {
        {11284, "correct horse battery staple", derived, 1},
        {11286, typed, typed, 2},
        {11286, "0123456789abcdef", typed, 2},
        {11284, "correct horse battery staple", derived, 3},
    };
    for (const Step& s : steps) {
        f.tree.find<PString>(s.field)->setValue(s.text.c_str());
        f.press(s.field + 1);
        EXPECT_EQ(f.text(5350), s.inUse) << s.text;
        EXPECT_EQ(f.messages("New authentication key: "), s.keyLines) << s.text;
        // After the time stamp.
        EXPECT_TRUE(f.posted.texts.back().ends_with("New authentication key: " + s.inUse +
                                                    "\nSet this key on your server and all your clients so that they "
                                                    "can authenticate the stream."))
            << s.text << ": " << f.posted.texts.back();
    }
}

TEST(WebActions, DisabledButtonsAndNoEncoderDoNothing)
{
    ActionFixture f;
    f.setDestination(0, "10.0.0.1", 9000);
    Param* insert = f.tree.findById(11815);
    insert->setEnabled(false);
    applyWebAction(*insert, f.tree, &f.encoder, f.turn);
    // Had the insert acted, row 0 would be empty and this address would be in row 1.
    EXPECT_EQ(f.text(4317), "10.0.0.1");
    f.tree.find<PString>(11284)->setValue("pw");
    // The field holds text, so it is the missing encoder that stops this press: the password stays
    // and no key is made.
    applyWebAction(*f.tree.findById(11285), f.tree, nullptr, f.turn);
    EXPECT_EQ(f.text(11284), "pw");
    EXPECT_EQ(f.encoder.applies, 0);
}

} // namespace
