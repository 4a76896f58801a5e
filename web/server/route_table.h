#pragma once

#include <string_view>

// The routes of the server, tested in this order on the raw path (after the
// "/instance" prefix); the first row that matches serves the request. A path
// that matches no row is a file request.
enum class Route {
    NoWebSockets,
    LogRedirect,
    LogList,
    LogFile,
    FrameSet,
    ObjectsJs,
    Update,
    Json,
    IndexFrame,
    Splash,
    SettingsFrame,
    LegacyImage,
    LegacyFile,
    ImageFolder,
    File,
};

// A page holds no secret and changes nothing: another site may link to it.
// An action changes a setting or carries a secret (the stream key, the
// setting values) or the log: it is served only to a request that the
// browser marks as coming from the interface's own origin.
enum class RouteKind { Page, Action };

struct RouteRow {
    std::string_view pattern;
    bool exact;    // the whole path, else the pattern as a prefix
    Route route;
    // The handler reads or writes server state (sessions, the selected group,
    // parameters) and so runs under the server mutex.
    bool needsLock;
    RouteKind kind;
};

const RouteRow& selectRoute(std::string_view path);

// The kind of a request path as it arrives, "/instance" prefix and all.
RouteKind routeKindOf(std::string_view path);

// What the log names a request by: its route's pattern ("/json", "/log/"),
// never the rest of its path, which may carry a typed key; a file by its path.
std::string_view routeNameOf(std::string_view path);
