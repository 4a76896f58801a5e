#pragma once

#include "web/server/embedded_file_table.h"
#include "web/server/route_request.h"

#include <string>
#include <string_view>
#include <vector>

// Every path that no earlier route takes: "/favicon.ico" and paths without a
// leading "/" get the not-found reply, "/html/..." a file from the first of
// webFolders that holds it (or its copy in diskCopies when none does),
// anything else a file of the embedded web application (a name without a dot
// is one of the application's own pages: its index.html).
void serveFileRequest(RouteRequest& request, const EmbeddedFileTable& webAppFiles, const EmbeddedFileTable& diskCopies,
                      const std::vector<std::string>& webFolders);

// A "/html/" name that may be opened: segments separated by "/", none of them
// empty, "." or "..", and no "\", NUL or percent-escape.
bool isSafeDiskName(std::string_view name);

// Sends a regular file after a cacheable 200 head of contentType, a chunk
// at a time. False (nothing sent) when it cannot be opened, is no regular
// file, or is a symbolic link while links are not to be followed.
enum class Links { Follow, Refuse };
bool sendDiskFile(const ReplyWriter& reply, const std::string& path, std::string_view contentType,
                  Links links = Links::Follow);

// The not-found reply, framed on an upgraded connection.
void sendNotFound(RouteRequest& request);
