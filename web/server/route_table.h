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

struct RouteRow {
    std::string_view pattern;
    bool exact;    // the whole path, else the pattern as a prefix
    Route route;
    // The handler reads or writes server state (sessions, the selected group,
    // parameters) and so runs under the server mutex.
    bool needsLock;
};

const RouteRow& selectRoute(std::string_view path);
