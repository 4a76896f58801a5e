#include "web/actions/web_actions.h"

#include "params/blank_text.h"
#include "params/p_bool.h"
#include "params/p_enum.h"
#include "params/p_int.h"
#include "params/p_string.h"
#include "params/param_tree.h"
#include "config/instance_config.h"
#include "logging/gui_message_queue.h"
#include "transport/stream_key.h"
#include "web/actions/key_fields.h"
#include "web/actions/web_action_host.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kPasswordToKey = 11285;
constexpr int32_t kActivateKey = 11287;
constexpr int32_t kInsertFirst = 11815;
constexpr int32_t kRemoveFirst = 11915;
constexpr int32_t kEnabledFirst = 4217;
constexpr int32_t kAddressFirst = 4317;
constexpr int32_t kPortFirst = 4417;
constexpr int32_t kAdapterFirst = 4653;
constexpr int32_t kActiveOutputs = 6998;
constexpr int kDestinations = 100;
constexpr int kLastMovable = kDestinations - 2; // the buttons of index 99 have no action
constexpr int32_t kDefaultPort = 8854;
constexpr int32_t kAutomaticAdapter = -1;
constexpr std::size_t kKeyLength = 32;

// One destination entry of the tree.
struct DestinationEntry {
    PBool* enabled;
    PString* address;
    PInt* port;
    PEnum* adapter;

    bool complete() const { return enabled && address && port && adapter; }
};

DestinationEntry entryAt(ParamTree& tree, int n)
{
    return {tree.find<PBool>(kEnabledFirst + n), tree.find<PString>(kAddressFirst + n), tree.find<PInt>(kPortFirst + n),
            tree.find<PEnum>(kAdapterFirst + n)};
}

std::string textOf(PString* p) { return p ? p->text() : std::string(); }

int32_t selectedAdapter(const PEnum& adapter)
{
    const int32_t k = adapter.clampedIndex();
    if (adapter.customSelected() || k < 0 || k >= adapter.count()) return PEnum::kCustomValue;
    return adapter.entries()[k].value;
}

void copyEntry(const DestinationEntry& to, const DestinationEntry& from)
{
    to.enabled->setValue(from.enabled->value());
    const std::string address = textOf(from.address);
    if (!to.address->equals(address.c_str())) to.address->setValue(address.c_str());
    to.port->setValue(from.port->value());
    to.adapter->setValue(selectedAdapter(*from.adapter));
}

void emptyEntry(const DestinationEntry& entry)
{
    entry.enabled->setValue(false);
    entry.address->setValue("");
    entry.port->setValue(kDefaultPort);
    entry.adapter->setValue(kAutomaticAdapter);
}

bool allEntries(ParamTree& tree, DestinationEntry* entries)
{
    for (int n = 0; n < kDestinations; ++n) {
        entries[n] = entryAt(tree, n);
        if (!entries[n].complete()) return false;
    }
    return true;
}

void changeOutputCount(ParamTree& tree, int delta)
{
    if (PInt* outputs = tree.find<PInt>(kActiveOutputs))
        outputs->setValue(std::clamp<int64_t>(outputs->value() + delta, 1, kDestinations));
}

// A destination runs for an applied entry only while its identifier is one the
// sender gave: a negative one is none, or one whose removal is requested.
bool destinationInUse(const DestinationEntry& entry, const AppliedDestination& applied)
{
    return entry.enabled->value() || applied.enabled || applied.destinationId >= 0;
}

// A "+" that cannot add says why: the last entry would be pushed out and its
// running destination lost without an entry to stop it, or it is the "+" of
// the last entry itself.
void reportFullList(WebActionHost& host)
{
    if (TarvocomInstanceConfig* config = host.instanceConfig())
        config->guiMessages.post(GuiMessageKind::Warning, "No room for another destination: {} is the most",
                                 kDestinations);
}

void insertDestination(ParamTree& tree, WebActionHost& host, int n)
{
    DestinationEntry entries[kDestinations];
    const std::span<AppliedDestination> applied = host.appliedDestinations();
    if (!allEntries(tree, entries) || applied.size() < kDestinations) return;
    if (destinationInUse(entries[kDestinations - 1], applied[kDestinations - 1])) {
        reportFullList(host);
        return;
    }
    for (int a = kDestinations - 1; a > n; --a) copyEntry(entries[a], entries[a - 1]);
    emptyEntry(entries[n]);
    changeOutputCount(tree, +1);
    std::copy_backward(applied.begin() + n, applied.begin() + kDestinations - 1, applied.begin() + kDestinations);
    applied[static_cast<std::size_t>(n)] = AppliedDestination{};
}

void removeDestination(ParamTree& tree, WebActionHost& host, int n)
{
    DestinationEntry entries[kDestinations];
    const std::span<AppliedDestination> applied = host.appliedDestinations();
    if (!allEntries(tree, entries) || applied.size() < kDestinations) return;
    for (int a = n; a < kDestinations - 1; ++a) copyEntry(entries[a], entries[a + 1]);
    emptyEntry(entries[kDestinations - 1]);
    changeOutputCount(tree, -1);
    // The removed destination's running state moves to the freed last index,
    // so that the next apply sees it against an empty entry and stops it.
    AppliedDestination removed{};
    removed.enabled = applied[static_cast<std::size_t>(n)].enabled;
    removed.destinationId = applied[static_cast<std::size_t>(n)].destinationId;
    std::copy(applied.begin() + n + 1, applied.begin() + kDestinations, applied.begin() + n);
    applied[kDestinations - 1] = removed;
}

// Both key buttons end here once their key is made and its turn taken: the
// key becomes the pending key, the tree's stream key and the error list's
// newest key line.
void putKeyInUse(const std::string& text, PString& key, WebActionHost& host)
{
    TarvocomInstanceConfig* config = host.instanceConfig();
    setPendingKey(text, config);
    host.applyRuntimeSettings();
    key.setValue(text.substr(0, kKeyLength).c_str());
    reportKeyInUse(text, config);
}

void passwordToKey(ParamTree& tree, WebActionHost& host, ActionTurn& turn)
{
    auto* password = tree.find<PString>(KeyFields::kTypedPassword);
    auto* key = tree.find<PString>(KeyFields::kStreamKey);
    if (!password || !key) return;
    const std::string typed = textOf(password);
    std::string derived;
    turn.runOutsideLock([&] { derived = host.deriveStreamKey(typed); });
    if (derived.empty() || !turn.takeKeyTurn()) return;
    putKeyInUse(derived, *key, host);
    // Another tab may have typed a new password during the derivation: that
    // one stays for its own press.
    if (textOf(password) == typed) password->setValue("");
}

void activateTypedKey(ParamTree& tree, WebActionHost& host, ActionTurn& turn)
{
    auto* typed = tree.find<PString>(KeyFields::kTypedKey);
    auto* key = tree.find<PString>(KeyFields::kStreamKey);
    if (!typed || !key) return;
    const std::string text = textOf(typed).substr(0, kKeyLength);
    // A refused key changes nothing, so it takes no turn from a key being derived.
    if (!host.checkStreamKey(text.c_str()) || !turn.takeKeyTurn()) return;
    putKeyInUse(text, *key, host);
    typed->setValue("");
}

// The two key buttons are usable once their field holds text other than
// spaces. Their shown state follows that text only at the next refresh, so a
// press asks the text itself, which its request has written by then, whether
// the text came in the same request or before it.
bool usable(const Param& button, ParamTree& tree)
{
    if (button.id() == kPasswordToKey) return !isBlankText(textOf(tree.find<PString>(KeyFields::kTypedPassword)));
    if (button.id() == kActivateKey) return !isBlankText(textOf(tree.find<PString>(KeyFields::kTypedKey)));
    return button.isEnabled();
}

} // namespace

void applyWebAction(Param& button, ParamTree& tree, WebActionHost* host, ActionTurn& turn)
{
    if (host == nullptr || !usable(button, tree)) return;
    const int32_t id = button.id();
    if (id == kPasswordToKey) passwordToKey(tree, *host, turn);
    else if (id == kActivateKey) activateTypedKey(tree, *host, turn);
    else if (id >= kInsertFirst && id <= kInsertFirst + kLastMovable) insertDestination(tree, *host, id - kInsertFirst);
    else if (id == kInsertFirst + kDestinations - 1) reportFullList(*host);
    else if (id >= kRemoveFirst && id <= kRemoveFirst + kLastMovable) removeDestination(tree, *host, id - kRemoveFirst);
}
