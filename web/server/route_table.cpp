#include "web/server/route_table.h"

#include "web/server/request_gate.h"

namespace {

constexpr RouteKind kPage = RouteKind::Page;
constexpr RouteKind kAction = RouteKind::Action;

// The setting pages of the frame interface ("/right/") show the setting
// values, the stream key among them; the frame set and its menu frame only
// name the session, which grants nothing.
constexpr RouteRow kRouteTable[] = {
    {"/websocket", true, Route::NoWebSockets, false, kAction},
    {"/log", true, Route::LogRedirect, false, kAction},
    {"/log/", true, Route::LogList, false, kAction},
    {"/log/", false, Route::LogFile, false, kAction},
    {"/st", true, Route::FrameSet, true, kPage},
    {"/objects.js", false, Route::ObjectsJs, true, kAction},
    {"/update", false, Route::Update, true, kAction},
    {"/json", false, Route::Json, true, kAction},
    {"/left/", false, Route::IndexFrame, true, kPage},
    {"/empty/", false, Route::Splash, false, kPage},
    {"/right/", false, Route::SettingsFrame, true, kAction},
    {"/image/", false, Route::LegacyImage, false, kPage},
    {"/files/", false, Route::LegacyFile, false, kPage},
    {"/orvaneimages/", false, Route::ImageFolder, false, kPage},
};

// The application's and the frame interface's files: HTML, scripts, styles,
// images and help, none with a secret in it.
constexpr RouteRow kFileRow{"", false, Route::File, false, kPage};

} // namespace

const RouteRow& selectRoute(std::string_view path)
{
    for (const RouteRow& row : kRouteTable) {
        if (row.exact ? path == row.pattern : path.starts_with(row.pattern)) return row;
    }
    return kFileRow;
}

RouteKind routeKindOf(std::string_view path)
{
    return selectRoute(path.substr(instancePrefixLength(path))).kind;
}

std::string_view routeNameOf(std::string_view path)
{
    const RouteRow& row = selectRoute(path.substr(instancePrefixLength(path)));
    return row.route == Route::File ? path : row.pattern;
}
