#pragma once

#include "web/server/limited_warnings.h"

#include <cstdint>
#include <string>
#include <string_view>

class WebServerHost;

// Why a request was refused before its route: the Host names this machine by
// a name that is not its own (a rebinding DNS name), or an action came
// without the browser's proof that the interface's own pages sent it.
enum class RefusalCause { ForeignHost, NoOriginProof };

// The whole 403 reply: the heading "No access to this URL!", what happened
// and how to reach the address (its link inside the interface; https, or a
// loopback address), and a link to the interface the path belongs to ("/st"
// for the frame interface's frames, else "/"). The path is shown cut to a
// length, with its control bytes escaped, and HTML-escaped.
std::string originRefusalPage(RefusalCause cause, std::string_view path);

// One log line per refusal, through a limiter shared by the server's
// workers, so that a page that sends refused requests by the thousand
// cannot flood the log.
class RefusalLog {
public:
    explicit RefusalLog(WebServerHost& host) : warnings_(host) {}

    // peer: the IPv4 address, first octet in the most significant byte;
    // what: the route or file asked for.
    void record(RefusalCause cause, uint32_t peer, std::string_view what);

private:
    LimitedWarnings warnings_;
};
