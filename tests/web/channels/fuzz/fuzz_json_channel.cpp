// JSON channel paths from a browser against the real parameter tree: percent
// decoding, the scanner, the values applied and the reply. The reply must stay
// one line of valid UTF-8 whose strings hold no raw control character.
#include "config/app_context.h"
#include "params/param_tree.h"
#include "tests/web/channels/quiet_effects.h"
#include "web/channels/json_string.h"
#include "web/channels/json_widget_step.h"
#include "web/channels/percent_decode.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

struct StringSink : JsonTextSink {
    std::string text;
    void append(std::string_view t) override { text += t; }
};

struct Channel {
    AppContext owner;
    ParamTree tree{&owner, {}};
    QuietEffects effects;
};

std::size_t countOf(const std::string& text, char c) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), c)); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Channel channel;
    std::string request(reinterpret_cast<const char*>(data), size);
    percentDecodeInPlace(request.data());
    JsonWidgetStep step(channel.tree, 29, channel.effects);
    StringSink sink;
    runJsonRequest(request.data(), step, sink);

    const std::string& reply = sink.text;
    if (std::any_of(reply.begin(), reply.end(), [](char c) { return c != '\n' && static_cast<unsigned char>(c) < 0x20; }))
        __builtin_trap();
    if (countOf(reply, '\n') != 1) __builtin_trap();
    // Escaped once more, a reply of valid UTF-8 grows only by the backslash
    // before each quote, backslash and line end; a byte outside UTF-8 would
    // grow by five.
    std::string again;
    appendJsonString(again, reply);
    if (again.size() != reply.size() + countOf(reply, '"') + countOf(reply, '\\') + countOf(reply, '\n'))
        __builtin_trap();
    return 0;
}
