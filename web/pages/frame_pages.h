#pragma once

#include "web/pages/page_output.h"
#include "web/script/reply_sink.h"

#include <array>
#include <cstdint>

class Param;
class ParamTree;
class PSubLevel;

// The bodies of the frame interface's pages that the server writes after
// their reply head: the index page of the left frame ("/left/") and the
// settings overview page of the right frame ("/right/"), both for the group
// the frame interface shows and the session the server has settled. The
// overview's column width is one value for the whole server, as the frame
// interface has always had it. Callers serialise the calls (the server's
// request mutex).
class FramePages {
public:
    static constexpr int32_t kRootGroup = 10178;

    explicit FramePages(ParamTree* tree) : tree_(tree) {}

    void sendIndexPage(ReplySink& sink, int32_t sessionId, int32_t currentGroup);
    void sendSettingsOverview(ReplySink& sink, int32_t browserWidth, int32_t sessionId, int32_t currentGroup);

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
        bool destinationOpen = false;
    };

    // The positions [first, end) of the entries the overview shows: the current group's own entries up to its first subgroup.
    void overviewRange(int32_t group, int32_t& first, int32_t& end) const;
    int32_t widthSum(int32_t first, int32_t end) const;
    static int32_t columnWidthFor(int32_t browserWidth, int32_t widthSum);
    bool writeEntries(const ReplySink& sink, PageOutput& out, Overview& o, int32_t first, int32_t end);
    void writeHeading(PageOutput& out, Overview& o, Param& heading);
    void writeBreak(PageOutput& out, Overview& o, int32_t columns);
    void openDestination(PageOutput& out, Overview& o);
    void closeDestination(PageOutput& out, Overview& o);
    void closeSection(PageOutput& out, Overview& o);
    void closeColumn(PageOutput& out, Overview& o);

    int pathTo(PSubLevel* current, GroupPath& path) const;
    int32_t lowestListedIndex(const GroupPath& path, int length) const;
    void expand(const GroupPath& path, int length, int lowestIndex, Expanded& expanded) const;
    int32_t activeChildCount(const PSubLevel* g) const;
    // What every row of one index page shares.
    struct Rows {
        PageOutput& out;
        const GroupPath& path;
        const Expanded& expanded;
        int lowestIndex;
        int32_t sessionId;
        int32_t currentGroup;
    };
    void writeRow(const Rows& rows, Param& group) const;
    void writeBranch(const Rows& rows, int index) const;
    void writeChildren(const Rows& rows, int index) const;

    ParamTree* tree_;
    int32_t columnWidth_ = 0;
};
