#pragma once

#include <cstdint>
#include <string_view>

// Where a reply goes: each call hands on one piece of the reply, in order.
// The writers never examine whether a piece arrived; the connection's end ends the reply.
class ReplySink {
public:
    virtual ~ReplySink() = default;
    virtual void send(std::string_view bytes) = 0;
};

// The web sessions as the widget script and the frame pages need them.
class ScriptSessions {
public:
    virtual ~ScriptSessions() = default;
    // Opens a session in a free entry (else the oldest) and returns its new id.
    virtual int32_t createSession() = 0;
    // Ages the table and returns the session's first client slot, or -1 when no entry holds the id.
    virtual int32_t findSession(int32_t sessionId) = 0;
};

// Session id -1 names the clients that control the system without a session of their own.
inline constexpr int32_t kSessionlessId = -1;
inline constexpr int32_t kSessionlessClientSlot = 29;

// The reply to a request that names a session no entry holds any more.
inline constexpr std::string_view kSessionGoneReply =
    "HTTP/1.0 409 SERVER ERROR\r\nContent-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: "
    "*\r\n\r\nSession is no longer active";
