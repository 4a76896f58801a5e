#pragma once

#include "config/app_context.h"
#include "params/param_tree.h"
#include "tests/web/actions/turn_here.h"
#include "web/actions/typed_key_repeats.h"
#include "web/actions/web_action_host.h"
#include "web/actions/web_actions.h"
#include "web/channels/record_words.h"
#include "web/channels/request_effects.h"
#include "web/channels/update_reply.h"
#include "web/graphs/graph_workspace.h"
#include "web/server/press_record.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the channels keep from one request to the next: the press record of
// the client slots and the typed keys' repeats.
struct ChannelState {
    static constexpr uint32_t kPeer = 0x7F000001;

    PressRecord record;
    TypedKeyRepeats keyRepeats;
};

// The channels' own rule for presses and typed keys, with what a request's
// writes did as the tests look at it; with an encoder, the presses are
// carried out on the tree.
struct RecordingEffects final : ChannelState, RequestEffects {
    RecordingEffects(ParamTree& tree, WebActionHost* host)
        : RequestEffects(tree, record, kPeer, keyRepeats, host), encoder(host)
    {
    }

    int afterWrites = 0;
    // Run at each write before it is counted (a test's stop).
    std::function<void()> beforeWrite;
    // The buttons whose new presses were taken, in order, and how many
    // presses were carried out.
    std::vector<int32_t> pressed;
    int acted = 0;
    std::vector<int32_t> unknownIds;
    WebActionHost* const encoder;

    void afterWrite() override
    {
        if (beforeWrite) beforeWrite();
        ++afterWrites;
    }
    void unknownWidget(int32_t id) override { unknownIds.push_back(id); }
    void pressButton(Param& button, int slot, int32_t press) override
    {
        pressed.push_back(button.id());
        RequestEffects::pressButton(button, slot, press);
    }

private:
    void inPressTurn(const std::function<void(ActionTurn&)>& act) override
    {
        ++acted;
        TurnHere turn;
        if (encoder != nullptr) act(turn);
    }
};

// A fresh parameter tree and graph workspace, and the update reply of a path's groups.
struct ChannelFixture {
    static constexpr int kSessionSlot = 3;

    AppContext owner;
    ParamTree tree{&owner, {}};
    std::unique_ptr<GraphWorkspace> graphs = std::make_unique<GraphWorkspace>();
    RecordingEffects effects;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(600000);

    // With an encoder, the presses are carried out on the tree.
    explicit ChannelFixture(WebActionHost* encoder = nullptr) : effects(tree, encoder) {}
    explicit ChannelFixture(const ParamTreeSources& sources) : tree(&owner, sources), effects(tree, nullptr) {}

    // Every word the groups write, flushed pieces included, with the number of pieces sent.
    std::vector<uint16_t> update(const std::string& groups, int firstSlot = kSessionSlot, int* pieces = nullptr)
    {
        std::vector<uint16_t> all;
        RecordWords words(buffer.data());
        UpdatePathWriter writer(tree, *graphs, effects);
        auto take = [&](RecordWords& w) {
            for (int32_t i = RecordWords::kFirstWord; i < w.position(); ++i) all.push_back(w.word(i));
            if (pieces) ++*pieces;
        };
        writeUpdateGroups(groups.c_str(), firstSlot, writer, words, 131072, take);
        take(words);
        effects.keyRepeats.endRequest(firstSlot);
        return all;
    }
};
