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
#include <span>
#include <string>
#include <vector>

// The encoder a test puts in, to which the presses go.
struct EncoderSocket final : WebActionHost {
    WebActionHost* encoder = nullptr;

    TarvocomInstanceConfig* instanceConfig() override { return encoder->instanceConfig(); }
    std::string deriveStreamKey(const std::string& password) override { return encoder->deriveStreamKey(password); }
    bool checkStreamKey(const char* key) override { return encoder->checkStreamKey(key); }
    void applyRuntimeSettings() override { encoder->applyRuntimeSettings(); }
    std::span<AppliedDestination> appliedDestinations() override { return encoder->appliedDestinations(); }
};

// What the channels keep from one request to the next: the press record of
// the client slots, the typed keys' repeats and the encoder's place.
struct ChannelState {
    static constexpr uint32_t kPeer = 0x7F000001;

    PressRecord record;
    TypedKeyRepeats keyRepeats;
    EncoderSocket socket;
};

// The channels' own rule for presses and typed keys, with what a request's
// writes did as the tests look at it; with an encoder, the presses are
// carried out on the tree.
struct RecordingEffects final : ChannelState, RequestEffects {
    explicit RecordingEffects(ParamTree& tree) : RequestEffects(tree, record, kPeer, keyRepeats, &socket) {}

    int afterWrites = 0;
    // The buttons whose presses were carried out, in order.
    std::vector<int32_t> actions;
    std::vector<int32_t> unknownIds;
    WebActionHost*& encoder = socket.encoder;

    void afterWrite() override { ++afterWrites; }
    void unknownWidget(int32_t id) override { unknownIds.push_back(id); }

private:
    void inPressTurn(Param& button, const std::function<void(ActionTurn&)>& act) override
    {
        actions.push_back(button.id());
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
    RecordingEffects effects{tree};
    std::vector<uint8_t> buffer = std::vector<uint8_t>(600000);

    ChannelFixture() = default;
    explicit ChannelFixture(const ParamTreeSources& sources) : tree(&owner, sources) {}

    // Every word the groups write, flushed pieces included, with the number of pieces sent.
    std::vector<uint16_t> update(const std::string& groups, int firstSlot = kSessionSlot, int* pieces = nullptr)
    {
        std::vector<uint16_t> all;
        RecordWords words(buffer.data());
        WidgetRecordWriter writer(tree, *graphs, effects);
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
