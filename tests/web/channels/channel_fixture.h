#pragma once

#include "config/app_context.h"
#include "params/param_tree.h"
#include "tests/web/actions/turn_here.h"
#include "web/actions/typed_key_repeats.h"
#include "web/actions/web_actions.h"
#include "web/channels/record_words.h"
#include "web/channels/update_reply.h"
#include "web/channels/widget_write_effects.h"
#include "web/graphs/graph_workspace.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What a request's writes did, as the tests look at it; with an encoder, the
// presses are carried out on the tree.
struct RecordingEffects : WidgetWriteEffects {
    int afterWrites = 0;
    std::map<int, int32_t> lastPress;
    std::vector<int32_t> actions;
    std::vector<int32_t> unknownIds;
    TypedKeyRepeats keyRepeats;
    ParamTree* tree = nullptr;
    WebActionHost* encoder = nullptr;

    void afterWrite() override { ++afterWrites; }
    bool takeButtonPress(int slot, int32_t press) override
    {
        auto [it, inserted] = lastPress.try_emplace(slot, press);
        if (!inserted && it->second == press) return false;
        it->second = press;
        return true;
    }
    bool repeatsEarlierWrite(int slot, int32_t id, std::string_view text) override
    {
        return keyRepeats.repeats(slot, id, text, *tree, !presses.empty());
    }
    // Carried out once the request's values are written, as the channels do.
    void runAction(Param& button) override
    {
        actions.push_back(button.id());
        presses.push_back(&button);
    }
    void actOnPresses()
    {
        TurnHere turn;
        if (encoder)
            for (Param* button : presses)
                keyRepeats.carryOutPress(*tree, [&] { applyWebAction(*button, *tree, encoder, turn); });
        presses.clear();
    }
    std::vector<Param*> presses;
    void unknownWidget(int32_t id) override { unknownIds.push_back(id); }
};

// A fresh parameter tree and graph workspace, and the update reply of a path's groups.
struct ChannelFixture {
    static constexpr int kSessionSlot = 3;

    AppContext owner;
    ParamTree tree{&owner, {}};
    std::unique_ptr<GraphWorkspace> graphs = std::make_unique<GraphWorkspace>();
    RecordingEffects effects;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(600000);

    ChannelFixture() { effects.tree = &tree; }
    explicit ChannelFixture(const ParamTreeSources& sources) : tree(&owner, sources) { effects.tree = &tree; }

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
        effects.actOnPresses();
        take(words);
        effects.keyRepeats.endRequest(firstSlot);
        return all;
    }
};
