#include "web/server/route_table.h"

namespace {

constexpr RouteRow kRouteTable[] = {
    {"/websocket", true, Route::NoWebSockets, false},
    {"/log", true, Route::LogRedirect, false},
    {"/log/", true, Route::LogList, false},
    {"/log/", false, Route::LogFile, false},
    {"/st", true, Route::FrameSet, true},
    {"/objects.js", false, Route::ObjectsJs, true},
    {"/update", false, Route::Update, true},
    {"/json", false, Route::Json, true},
    {"/left/", false, Route::IndexFrame, true},
    {"/empty/", false, Route::Splash, false},
    {"/right/", false, Route::SettingsFrame, true},
    {"/image/", false, Route::LegacyImage, false},
    {"/files/", false, Route::LegacyFile, false},
    {"/orvaneimages/", false, Route::ImageFolder, false},
};

constexpr RouteRow kFileRow{"", false, Route::File, false};

} // namespace

const RouteRow& selectRoute(std::string_view path)
{
    for (const RouteRow& row : kRouteTable) {
        if (row.exact ? path == row.pattern : path.starts_with(row.pattern)) return row;
    }
    return kFileRow;
}
