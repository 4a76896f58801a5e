#pragma once

#include <cstdint>
#include <string>

class PReceiverStatus;
struct ReceiverStatusEntry;

// What both channels read of a receiver-status widget; reading takes the
// block's new-data flag, so every client gets the widget's next record.
struct ReceiverStatusView {
    int32_t width = 0;
    int32_t entryCount = 0;
    const ReceiverStatusEntry* entries = nullptr;
};
ReceiverStatusView readReceiverStatus(PReceiverStatus& widget);

// The JSON channel's element of the widget: its states and, over the whole
// ring, how many entries carry each of the four flags.
std::string receiverStatusElement(PReceiverStatus& widget);
