#pragma once

#include "web/pages/page_output.h"
#include "web/script/reply_sink.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

class Param;
class ParamTree;
class PSubLevel;

// The pages of the frame interface that the server writes: the index page of
// the left frame ("/left/") and the settings overview page of the right frame
// ("/right/"). The group they show and the overview's column width are one
// value for the whole server, as the frame interface has always had it.
// Callers serialise the calls (the server's request mutex).
class FramePages {
public:
    static constexpr int32_t kRootGroup = 10178;
    static constexpr std::string_view kPageHeader =
        "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nCache-Control: no-cache, no-store, "
        "must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n";
    static constexpr std::string_view kOverviewHeader =
        "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\nCache-Control: no-cache, no-store, "
        "must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n";

    FramePages(ParamTree* tree, const std::atomic<bool>& stopRequested) : tree_(tree), stopRequested_(stopRequested) {}

    // "/left/<group>?<session>": stores the group and writes the reply with the index page.
    void serveIndex(ReplySink& sink, std::string_view path);
    // "/right/<group>,<width>?<session>": stores the group and writes the reply with the overview page.
    void serveOverview(ReplySink& sink, ScriptSessions& sessions, std::string_view path);

    void sendIndexPage(ReplySink& sink, int32_t sessionId);
    // A session id of 0 opens a session for the page; a negative one gets the 409 reply alone.
    void sendSettingsOverview(ReplySink& sink, ScriptSessions& sessions, int32_t browserWidth, int32_t sessionId);

    int32_t currentGroup() const { return currentGroup_; }
    int32_t columnWidth() const { return columnWidth_; }

private:
    static constexpr int kMaxPath = 64;
    using GroupPath = std::array<PSubLevel*, kMaxPath>;
    using Expanded = std::array<bool, kMaxPath>;

    // The walk state of one overview page.
    struct Overview {
        bool firstColumnPending = true;
        bool filterOpen = false;
        bool columnOpen = false;
        bool sectionOpen = false;
    };

    // The positions [first, end) of the entries the overview shows: the current group's own entries up to its first subgroup.
    void overviewRange(int32_t& first, int32_t& end) const;
    int32_t widthSum(int32_t first, int32_t end) const;
    static int32_t columnWidthFor(int32_t browserWidth, int32_t widthSum);
    bool writeEntries(PageOutput& out, Overview& o, int32_t first, int32_t end);
    void writeHeading(PageOutput& out, Overview& o, Param& heading);
    void writeBreak(PageOutput& out, Overview& o, int32_t columns);
    void closeSection(PageOutput& out, Overview& o);
    void closeColumn(PageOutput& out, Overview& o);

    int pathTo(PSubLevel* current, GroupPath& path) const;
    int32_t activeChildCount(const PSubLevel* g) const;
    void writeRow(PageOutput& out, Param& group, int32_t sessionId) const;
    void writeBranch(PageOutput& out, const GroupPath& path, const Expanded& expanded, int lowestIndex, int index,
                     int32_t sessionId) const;
    void writeChildren(PageOutput& out, const GroupPath& path, const Expanded& expanded, int lowestIndex, int index,
                       int32_t sessionId) const;

    ParamTree* tree_;
    const std::atomic<bool>& stopRequested_;
    int32_t currentGroup_ = kRootGroup;
    int32_t columnWidth_ = 0;
};
