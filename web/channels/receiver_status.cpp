/*
 * Sends a receiver-status widget's ring of entries in two forms: entry by entry as record words,
 * and as flag counts in a JSON element. Both go through readReceiverStatus, which takes the new
 * data first and returns a view that points into the widget's block. A view without entries means
 * there is no block, and both writers then leave the entries out.
 */
#include "web/channels/receiver_status.h"

#include "params/p_receiver_status.h"
#include "web/channels/widget_kinds.h"
#include "web/script/widget_type.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int32_t kMaxWidth = ReceiverStatusBlock::kEntries;
constexpr int32_t kMaxHeight = 1023;
constexpr int32_t kValueScale = 6000;
constexpr int32_t kWordLimit = 10000;
constexpr int32_t kNoValue = 32768;

int32_t valueWord(const ReceiverStatusPair& p)
{
    // A set value of 90000 gives 15. No limited value shares its 16-bit word with kNoValue, since
    // -10000 is sent as 55536.
    return p.set ? std::clamp(p.value / kValueScale, -kWordLimit, kWordLimit) : kNoValue;
}

} // namespace

ReceiverStatusView readReceiverStatus(PReceiverStatus& widget)
{
    widget.takeNewData();
    const ReceiverStatusBlock* block = widget.block();
    if (block == nullptr) return {};
    // The view holds a pointer, not a copy, so it must not be used after the block is gone.
    return {ReceiverStatusBlock::kEntries, block->entryCount.load(), block->entries.data()};
}

void writeReceiverStatusGroup(const GroupCall& call)
{
    auto& widget = static_cast<PReceiverStatus&>(call.param);
    const int32_t height = std::clamp(call.g(3), 0, kMaxHeight);
    // A height of 0 forces the width to 0 too, so no entries are written.
    const int32_t width = height == 0 ? 0 : std::clamp(call.g(2), 0, kMaxWidth);
    // Comes before the due check, so the new data is taken even when no record follows.
    const ReceiverStatusView view = readReceiverStatus(widget);
    if (!call.due()) return;
    // When nothing is drawn the record still carries the width, but no entry words.
    const bool drawn = width > 0 && view.entries != nullptr && widget.isEnabled() && widget.isShownInGui();
    const int32_t start = beginRecord(call, WidgetType::DizerereVazezeve);
    putDisplayState(call, width, height);
    // The index counts back from entryCount, and the double remainder brings a negative one into
    // the ring: with entryCount 3 and width 5, the first index is -2 and becomes kMaxWidth - 2.
    for (int32_t k = 0; drawn && k < width; ++k) {
        // The newest width entries, oldest first.
        const int32_t index = ((view.entryCount - width + k) % kMaxWidth + kMaxWidth) % kMaxWidth;
        const ReceiverStatusEntry& e = view.entries[index];
        call.words->put(valueWord(e.keyframe));
        call.words->put(valueWord(e.packet));
        call.words->put(valueWord(e.recovery));
        // The flag is the word's top bit: a value of 20 goes out as 32788 when set.
        call.words->put(e.silence.value + (e.silence.set ? kNoValue : 0));
    }
    finishRecord(call, start);
}

std::string receiverStatusElement(PReceiverStatus& widget)
{
    const ReceiverStatusView view = readReceiverStatus(widget);
    // Stays all 0 when there is no block; total_count is the ring's size either way.
    int counts[4] = {};
    for (int32_t i = 0; view.entries != nullptr && i < view.width; ++i) {
        const ReceiverStatusEntry& e = view.entries[i];
        counts[0] += e.keyframe.set ? 1 : 0;
        counts[1] += e.packet.set ? 1 : 0;
        counts[2] += e.recovery.set ? 1 : 0;
        counts[3] += e.silence.set ? 1 : 0;
    }
    char element[512];
    std::snprintf(element, sizeof element,
                  "\"%d\": { \"enabled\": \"%d\", \"active\": \"%d\", \"total_count\": \"%d\", "
                  "\"keyframes_received\": \"%d\", \"packets_received\": \"%d\", \"packets_recovered\": \"%d\", "
                  "\"played_silence\": \"%d\" }",
                  widget.id(), widget.isEnabled() ? 1 : 0, widget.isShownInGui() ? 1 : 0,
                  ReceiverStatusBlock::kEntries, counts[0], counts[1], counts[2], counts[3]);
    return element;
}
