#pragma once

#include "web/server/reply_writer.h"

#include <cstddef>
#include <cstdint>

class ParamTree;
class HttpServer;

// What a route handler is given for one request: the reply side of the
// worker, the path after the "/instance" prefix, the connection's mode flags
// and the server. Handlers run on the worker's thread.
struct RouteRequest {
    ReplyWriter& reply;
    const char* path;
    std::size_t pathOffset; // where the path stands in the worker's request buffer
    int workerIndex;
    int instanceIndex;
    bool upgraded;      // the handshake was answered: framed replies
    bool fakeWebSocket; // opened with the fake keyword
    bool frameMode;     // requests come in frames: no HTTP header on channel replies
    bool ownOrigin;     // the browser showed the request comes from the interface itself
    uint32_t peer;      // the peer's IPv4 address, first octet in the most significant byte
    uint64_t arrival;   // its number in the order requests arrive (ServerMutex::arrive)
    ParamTree* paramTree;
    HttpServer& server;
};
