#pragma once

#include "web/server/embedded_file_table.h"
#include "web/server/route_request.h"

// "/image/" and "/files/": a frame-interface file from the embedded table,
// typed by the last character of the path.
void serveLegacyFile(RouteRequest& request, const EmbeddedFileTable& legacyFiles);

// "/empty/": the black splash page of the frame interface's right frame.
void sendSplashPage(RouteRequest& request);

// "/left/" while the frame interface's menu can take no session: it says
// every session is in use and loads itself again every 10 seconds.
void sendSessionWaitPage(RouteRequest& request);

// "/orvaneimages/": a PNG file from the image folder under the working
// folder; a symbolic link there is not followed.
void serveImageFolderFile(RouteRequest& request);

// A single file name from a request: no "/", "\", "..", NUL or empty name.
bool isPlainFileName(std::string_view name);
