#pragma once

#include "web/server/outgoing_reply.h"
#include "web/server/route_request.h"

#include <memory>
#include <string>
#include <string_view>

// "/log/": the log files the program writes ("tarvocom_*.log" regular files
// of the log folder, no links), the greatest name first, each a link to the
// viewer.
void sendLogFileList(const ReplyWriter& reply, const std::string& logFolder);

// "/log/<name>": one of those log files, a coloured line per log line; any
// other name gets the "File not found" line. The file is read as the peer
// takes the page, and no further once it has gone.
void sendLogFile(RouteRequest& request, const std::string& logFolder);

// The viewer's lines of an open log file, whose descriptor the source takes:
// made a step at a time as the peer takes the page, so that a large log is
// never held whole, and reading ends when the peer has gone. A line longer
// than 256 characters is shown in pieces of that size, all in its style.
std::unique_ptr<ReplySource> logLinesOf(int fd);

// The colour of a log line by the level letters at its fixed positions, and
// whether it is bold.
struct LogLineStyle {
    std::string_view colour;
    bool bold;
};
LogLineStyle logLineStyle(std::string_view line);
