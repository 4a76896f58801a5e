#pragma once

#include <string>
#include <string_view>

// The server's own answers that it is there but too busy to serve a request
// now: its 503 to a connection over its address's share, its 500 to a
// request whose turn at the server mutex did not come in time. Over HTTP
// each is a page whose title and heading are its fixed text, by which both
// interfaces' scripts tell it from a proxy's page for a server that is away.
// Shown as a page (the first load of either interface, a frame of the frame
// set), it asks again by itself after a pause, as the menu's page while no
// session is free does, and links to itself for a person who will not wait.

inline constexpr std::string_view kTooManyConnections = "Too many open connections";
inline constexpr std::string_view kServerError = "500 Server error";

// A script statement that loads the page again 2 s after it ran, so that a
// busy server is asked again every few seconds (its busy answer itself takes
// up to kMutexWait), and again every 15 s while the same page is still there:
// a frame in WebKit keeps its page when a load fails (as while the encoder
// restarts), and would otherwise never ask again. A load the repeat finds
// still under way (a slow link) is started again.
inline constexpr std::string_view kLoadAgainScript =
    "setTimeout(function again() { location.reload(); setTimeout(again, 15000); }, 2000)";

// The page whose fixed text is text.
std::string busyPage(std::string_view text);

// The whole 503 reply, head and page.
std::string_view busyReply();

// The 500 answer's page; its head goes with the reply's status.
std::string_view serverErrorPage();
