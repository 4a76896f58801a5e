#pragma once

#include "web/server/route_table.h"
#include "web/server/worker_connection.h"
#include "web/websocket/frame_reader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class HttpServer;
struct RouteRequest;

// Serves one connection on a worker's thread: reads the request head,
// refuses requests for other web sites, answers the
// WebSocket handshake, and routes the request, or in frame mode the request
// of every frame, until the connection ends.
class ConnectionHandler : private websocket::ByteSource {
public:
    ConnectionHandler(HttpServer& server, WorkerConnection& worker, int workerIndex);
    // Gives back the frame connection's slot.
    ~ConnectionHandler();
    ConnectionHandler(const ConnectionHandler&) = delete;
    ConnectionHandler& operator=(const ConnectionHandler&) = delete;
    void serve();

private:
    // Reads the head; returns the bytes received and sets headEnd_.
    std::size_t readHead();
    // Sends the refusal page for a request from another site or without the
    // proof its route needs; true when refused.
    bool refusesOrigin(std::string_view path, std::string_view afterPath);
    // Answers the handshake of a frame connection (key empty: the fake
    // keyword's) and serves its frames, or hands it back to wait for its first.
    void openFrames(std::string_view key, std::size_t received);
    // A frame connection that waited in the listener for its first frame.
    void resumeFrames(SilentFrames kind);
    // Takes a frame slot and serves frames until the connection ends.
    void runFrames();
    void frameLoop();
    void answerControlFrame(const websocket::ClientFrame& frame);
    void sendClose(uint16_t status);
    void serveRequest(char* path);
    // Ends a request the stop cut short: nothing built goes out, and the
    // connection is reset.
    void dropReply();
    void dispatch(Route route, RouteRequest& request);
    bool receive(uint8_t* into, std::size_t n, bool frameStart) override;

    HttpServer& server_;
    WorkerConnection& worker_;
    int workerIndex_;
    bool upgraded_ = false;
    bool fakeWebSocket_ = false;
    bool frameMode_ = false;
    bool ownOrigin_ = false;
    bool holdsFrameSlot_ = false;
    bool closing_ = false;
    bool pingOutstanding_ = false;
    std::size_t headEnd_ = 0;
    // Bytes that came with the head (a client that sends its first frame at
    // once); the frame loop reads them before the socket.
    std::vector<uint8_t> early_;
    std::size_t earlyRead_ = 0;
    // Whether the frame being read took bytes from the socket. One that came
    // whole within the bytes the listener read keeps the number the listener
    // took then.
    bool readSocket_ = false;
};
