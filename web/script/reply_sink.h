#pragma once

#include <string_view>

// Where a reply goes: each call hands on one piece of the reply, in order.
// The writers never examine whether a piece arrived; the connection's end
// ends the reply. A server that begins to stop cuts long replies short.
class ReplySink {
public:
    virtual ~ReplySink() = default;
    virtual void send(std::string_view bytes) = 0;
    virtual bool stopRequested() const { return false; }
};
