#pragma once

#include "platform/auto_reset_event.h"
#include "web/server/reply_writer.h"
#include "web/server/request_head.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// A connection that carries frames (a WebSocket, or one opened with the fake
// keyword) and has sent none since its head.
enum class SilentFrames : uint8_t { None, WebSocket, RawFrames };

// One worker of the server: the connection the listening thread hands it
// once its whole request head has arrived, its request and output buffers.
struct WorkerConnection {
    // True from the listener's hand-over until the worker has handed the
    // connection back, with the reply it queued, for the listener to write
    // and close.
    std::atomic<bool> busy{false};
    platform::AutoResetEvent wakeEvent;
    // Guards socket, so that another thread (the stop, or a frame connection
    // taking this one's slot) may shut it down to wake a blocked worker while
    // the worker hands the connection back; the listener closes it. While the
    // worker runs, nothing but a shutdown is done to it from another thread
    // (socket_io). A connection still handed to a worker once the workers are
    // joined is ended by the stop's thread: cut, then closed.
    std::mutex socketMutex;
    int socket = -1;
    // The peer's IPv4 address, first octet in the most significant byte;
    // written by the listener at the hand-over, to count the connections of
    // each address.
    uint32_t peer = 0;
    // The number of the request in the order requests arrive
    // (ServerMutex::arrive): taken by the listener when it found the head
    // whole (for a frame connection that waited in its table, the first
    // bytes of its frame), and by the worker for each frame it reads whole
    // from the socket.
    uint64_t arrival = 0;
    // Bytes of the request the listener read (the whole head, and what came
    // with it) and put at the start of requestBuffer at the hand-over.
    std::size_t headBytes = 0;
    // Set by the listener: the connection waited in its table for its first
    // frame, whose bytes are now the head bytes.
    SilentFrames resumed = SilentFrames::None;
    // Set by the worker: the frame connection has sent no frame yet, so it
    // goes back to the listener's table to wait for one instead of holding
    // the worker.
    SilentFrames awaitsFrame = SilentFrames::None;
    std::unique_ptr<char[]> requestBuffer = std::make_unique<char[]>(request_head::kBufferSize);
    ReplyWriter reply;
    std::thread thread;
};
