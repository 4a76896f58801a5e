/*
 * Checks what entries of different kinds have in common: change flags for each client slot, the
 * mark on the owner, the enabled, shown and available states, cut names, and the texts of
 * headings, breaks and buttons. A changed value raises a flag in the client slots, and
 * takeClientChanges() reads and clears one slot, while valueChangedFor() serves here to look at a
 * flag. The reason of the last change is kept apart from these flags.
 */
#include "param_fixture.h"

#include "params/layout_params.h"
#include "params/p_int.h"
#include "params/param_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ParamBase, SetterMarksEveryClientOnlyWhenTheValueChanges)
{
    ParamFixture f;
    PInt p(f.context(), 100, 0, 255, 1, 64, ParamFixture::names("K", {"K|%d"}));
    EXPECT_FALSE(p.takeClientChanges(0));
    // The entry starts at 64, so setting 64 again is no change: the setter returns false and
    // neither flags nor reason move.
    EXPECT_FALSE(p.setValue(64));
    EXPECT_EQ(p.changeReason(), 0);
    for (int c = 0; c < kClientSlots; ++c) EXPECT_FALSE(p.valueChangedFor(c));

    EXPECT_TRUE(p.setValue(65));
    EXPECT_EQ(p.changeReason(), ChangeReason::Setter);
    EXPECT_TRUE(p.takeClientChanges(3));
    EXPECT_FALSE(p.takeClientChanges(3)) << "a client's flag is cleared by its own look";
    EXPECT_TRUE(p.takeClientChanges(4)) << "another client still sees the change";
    EXPECT_FALSE(p.takeClientChanges(31)) << "slots outside 0..30 are never set";
}

// The owner learns of a change only once the application is ready and the id is registered.
TEST(ParamBase, OwnerIsMarkedOnlyWhenReadyAndRegistered)
{
    AppContext owner;
    ParamTree tree(&owner, {});
    // Entry 525 has the type code Dec, yet it is found as a PInt, so a port can be used through
    // that type.
    auto* port = tree.find<PInt>(525);
    ASSERT_NE(port, nullptr);

    port->setValue(81);
    EXPECT_FALSE(owner.changed.load()) << "not ready yet";

    owner.paramTree.store(&tree);
    owner.ready.store(true);
    // The value has to differ from 81, or the setter would see no change and the owner would stay
    // unmarked whatever its state.
    port->setValue(82);
    EXPECT_TRUE(owner.changed.load());

    AppContext other;
    other.paramTree.store(&tree);
    other.ready.store(true);
    // This owner is ready and has a tree, so the unknown id 9999 is the only thing that keeps it
    // unmarked. The client flags do not depend on registration and are still raised.
    PInt unregistered({&other, &tree.clientBuffers()}, 9999, 0, 10, 1, 0, ParamFixture::names("X", {"X|%d"}));
    unregistered.setValue(5);
    EXPECT_FALSE(other.changed.load()) << "an id without an entry never marks the owner";
    EXPECT_TRUE(unregistered.valueChangedFor(0));
}

TEST(ParamBase, EnabledShownAndAvailableStates)
{
    ParamFixture f;
    PInt p(f.context(), 1, 0, 10, 1, 0, ParamFixture::names("K", {"K|%d"}));
    p.setEnabledSetsShown(true);
    p.setEnabled(true);
    EXPECT_FALSE(p.enabledChangedFor(0));
    p.setShown(false);
    p.setEnabled(true);
    EXPECT_TRUE(p.isShown()) << "an unchanged enabled state is still passed on to shown";
    EXPECT_EQ(p.changeReason(), 0) << "setShown and setEnabled leave the reason alone";

    // Taking an entry out of use counts as a change of both value and enabled state, so clients
    // see it under either flag, and unlike setShown() it sets the reason.
    p.setAvailable(false);
    EXPECT_FALSE(p.isActive());
    EXPECT_TRUE(p.valueChangedFor(1));
    EXPECT_TRUE(p.enabledChangedFor(1));
    EXPECT_EQ(p.changeReason(), ChangeReason::Setter);
}

TEST(ParamBase, NamesAndFormatsAreCut)
{
    ParamFixture f;
    const std::string longFormat(120, 'f');
    const std::string longName(130, 'n');
    ParamNames names;
    names.formats.set({longFormat.c_str()});
    names.shortKey.set("ABCDEFGHIJ");
    names.section.set(longName.c_str());
    names.key.set("key");
    // Written after set() has filled the section, so that the check below shows which variant
    // sectionName() returns.
    std::strcpy(names.section.variants[1], "Second");
    PInt p(f.context(), 1, 0, 10, 1, 0, names);
    // Overlong texts are shortened, not refused: 120 characters of format become 99, and ten of
    // short key become eight.
    EXPECT_EQ(std::string(p.displayFormat(0)).size(), 99u);
    EXPECT_STREQ(p.shortKey().text, "ABCDEFGH");
    EXPECT_STREQ(p.sectionName(), "Second");
    EXPECT_EQ(p.displayText(0, 1), nullptr);
    // Slot 31 is outside the client slots 0..30 and gives null, as a format index without a format
    // does.
    EXPECT_EQ(p.displayText(31, 0), nullptr);
}

TEST(ParamBase, HeadingsBreaksAndButtons)
{
    ParamFixture f;
    PHr heading(f.context(), 11031, "Output", 1);
    PBr lineBreak(f.context(), 1);
    FormatList plus;
    plus.set({"+|"});
    PButton button(f.context(), 11815, plus);
    // A text has the form name, bar, value, so a heading ends with an empty value part. The button
    // label is what stands before the bar.
    EXPECT_EQ(orNull(heading.displayText(2, 0)), "Output|");
    EXPECT_EQ(orNull(lineBreak.displayText(2, 0)), "");
    // A line break has one empty text at index 0 and null after it, so a caller can tell an empty
    // text from the end of the formats.
    EXPECT_EQ(lineBreak.displayText(2, 1), nullptr);
    EXPECT_EQ(lineBreak.id(), -1);
    char label[16];
    EXPECT_STREQ(button.buttonLabel(label), "+");
    EXPECT_EQ(orNull(button.displayText(0, 0)), "+|");
    EXPECT_FALSE(heading.isStored());
}

// Setters on many threads at once and readers clearing their own slots: every
// client still sees the last change (run under ThreadSanitizer too).
TEST(ParamBase, ChangeFlagsAcrossThreads)
{
    ParamFixture f;
    PInt p(f.context(), 1, 0, 1000000, 1, 0, ParamFixture::names("K", {"K|%d"}));
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // The threads use separate number ranges, 0..1999, 10000..11999 and so on, so no
                // value is set twice and a set is not mistaken for no change by a value from
                // another thread.
                p.setValue(t * 10000 + i);
                p.takeClientChanges(t);
            }
        });
    for (auto& thread : threads) thread.join();
    // No thread ever sets -1, so this is certainly a change. It comes after the joins, because a
    // thread still running could clear its slot again before the loop looks.
    p.setValue(-1);
    for (int c = 0; c < kClientSlots; ++c) EXPECT_TRUE(p.takeClientChanges(c));
}

} // namespace
