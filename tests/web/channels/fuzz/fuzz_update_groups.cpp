// Update paths from a browser against the real parameter tree: the group
// parser, every kind's record writer and the writes groups carry. The first
// byte picks the session's first client slot; the rest is the path.
#include "config/app_context.h"
#include "params/param_tree.h"
#include "tests/web/channels/quiet_effects.h"
#include "web/channels/record_words.h"
#include "web/channels/update_reply.h"
#include "web/graphs/graph_workspace.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Built once: a tree takes long to build, and what one input stores is a
// state the next may meet in a browser's session too.
struct Channel {
    AppContext owner;
    ParamTree tree{&owner, {}};
    std::unique_ptr<GraphWorkspace> graphs = std::make_unique<GraphWorkspace>();
    QuietEffects effects;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(600000);
};

constexpr int32_t kFlushWords = 131072;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Channel channel;
    if (size < 1) return 0;
    // Slots 3 to 27 (odd) are browser sessions, 29 the remote control.
    const int firstSlot = 3 + 2 * (data[0] % 14);
    const std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
    RecordWords words(channel.buffer.data());
    UpdatePathWriter writer(channel.tree, *channel.graphs, channel.effects);
    writeUpdateGroups(path.c_str(), firstSlot, writer, words, kFlushWords, [](RecordWords& w) {
        if (w.position() > 2 * kFlushWords) __builtin_trap();
    });
    return 0;
}
