#pragma once

#include "platform/auto_reset_event.h"
#include "web/server/reply_writer.h"
#include "web/server/request_head.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// One worker of the server: the connection the listening thread hands it,
// its request and output buffers.
struct WorkerConnection {
    // True from the listener's hand-over until the worker has handed the
    // connection back (shut for sending) for the listener to close.
    std::atomic<bool> busy{false};
    platform::AutoResetEvent wakeEvent;
    // Guards socket, so that stop wakes a blocked worker while the worker
    // hands the connection back; the listener closes it.
    std::mutex socketMutex;
    int socket = -1;
    // The peer's IPv4 address, first octet in the most significant byte;
    // written by the listener at the hand-over, to count the connections of
    // each address.
    uint32_t peer = 0;
    // Set once the whole request head has arrived (the listener saw it at the
    // hand-over, or the worker has read it): the connection no longer counts
    // as one waiting for its head.
    std::atomic<bool> headRead{false};
    std::unique_ptr<char[]> requestBuffer = std::make_unique<char[]>(request_head::kBufferSize);
    ReplyWriter reply;
    std::thread thread;
};
