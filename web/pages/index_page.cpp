#include "params/layout_params.h"
#include "params/param_tree.h"
#include "web/pages/frame_pages.h"
#include "web/pages/frame_text.h"
#include "web/pages/widget_markup.h"
#include "web/script/path_number.h"

namespace {

// A level is expanded while the menu stays within this many rows.
constexpr int32_t kRowBudget = 32;
constexpr std::size_t kRowLabelLength = 127;

constexpr std::string_view kSpacing =
    "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
    "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
    "&nbsp;&nbsp;";
static_assert(kSpacing.size() == 240);

// The position of a group entry in the tree, or -1 for any other id.
int32_t groupPosition(const ParamTree& tree, int32_t id)
{
    int32_t first = 0, end = 0;
    if (id == ParamTree::kWholeTreeGroup || !dynamic_cast<PSubLevel*>(tree.findById(id))) return -1;
    tree.groupRange(id, first, end);
    return first - 1;
}

} // namespace

void FramePages::serveIndex(ReplySink& sink, std::string_view path)
{
    constexpr std::string_view route = "/left/";
    int32_t sessionId = 0;
    if (path.size() > route.size()) {
        const int32_t group = leadingNumber(path.substr(route.size()));
        currentGroup_ = group == 0 ? kRootGroup : group;
        sessionId = numberAfter(path, '?');
    }
    sink.send(kPageHeader);
    sendIndexPage(sink, sessionId);
}

void FramePages::sendIndexPage(ReplySink& sink, int32_t sessionId)
{
    if (!tree_) return;
    PageOutput out(sink);
    out.text("<html>\n");
    out.text("<head>\n");
    out.text("<title>Orvane Tarvocom Encoder web interface - index</title>\n");
    out.text("<style type=\"text/css\">\n");
    out.text("a { text-decoration:none; }\n");
    out.text("</style>\n");
    out.text("</head>\n");
    out.text("<body style=\"font-size:10pt; white-space:nowrap; color:#FFFFFF; background-color:#102030; \">\n");

    GroupPath path{};
    const int length = pathTo(dynamic_cast<PSubLevel*>(tree_->findById(currentGroup_)), path);
    int32_t cursor = -1;
    const int lowestIndex =
        length == 0 || tree_->findNextChildGroup(path[0]->id(), path[0]->id(), cursor) ? 0 : 1;
    Expanded expanded{};
    if (length > 0) {
        int32_t rows = (length - lowestIndex) + 1 + (lowestIndex < length ? activeChildCount(path[lowestIndex]) : 0);
        expanded[static_cast<std::size_t>(lowestIndex)] = true;
        for (int j = lowestIndex + 1; j < length; ++j) {
            const int32_t more = activeChildCount(path[static_cast<std::size_t>(j)]) - 1;
            if (more > 0) rows += more;
            if (rows <= kRowBudget) expanded[static_cast<std::size_t>(j)] = true;
        }
    }
    const int r = length - 1;
    if (length > 0 && path[static_cast<std::size_t>(r)]->id() == kRootGroup)
        writeBranch(out, path, expanded, lowestIndex, r, sessionId);
    else if (Param* root = tree_->findById(kRootGroup))
        writeRow(out, *root, sessionId);

    out.text("<font size=1><br/></font>\n");
    out.text("</body>\n");
    out.text("</html>\n");
}

int FramePages::pathTo(PSubLevel* current, GroupPath& path) const
{
    if (!current) return 0;
    int length = 0;
    path[static_cast<std::size_t>(length++)] = current;
    for (PSubLevel* e = current; length < kMaxPath;) {
        const int32_t p = groupPosition(*tree_, e->id());
        const int32_t level = e->level();
        if (p <= 0 || level == 0) break;
        PSubLevel* parent = nullptr;
        for (int32_t q = p - 1; q >= 0 && !parent; --q) {
            auto* g = dynamic_cast<PSubLevel*>(tree_->entry(q));
            if (g && g->level() == level - 1) parent = g;
        }
        if (!parent) break;
        path[static_cast<std::size_t>(length++)] = parent;
        e = parent;
    }
    return length;
}

int32_t FramePages::activeChildCount(const PSubLevel* g) const
{
    int32_t count = 0;
    int32_t cursor = -1;
    for (Param* c = tree_->findNextChildGroup(g->id(), g->id(), cursor); c;
         c = tree_->findNextChildGroup(g->id(), c->id(), cursor))
        if (c->isActive()) ++count;
    return count;
}

void FramePages::writeRow(PageOutput& out, Param& group, int32_t sessionId) const
{
    const bool selected = group.id() == currentGroup_;
    out.text(selected ? "<div style=\"background-image: url(/image/web__subselection_headerselected.png); width:100%; "
                        "height:21px; left:4px; top:3px;\">"
                      : "<div style=\"background-image: url(/image/web__subselection_headernotselected.png); "
                        "width:100%; height:21px; left:4px; top:3px;\">");
    out.text("<a href=\"../left/");
    out.format("%d", group.id());
    out.format("?%d", sessionId);
    out.text("\" onClick=\"parent.right.location='../right/");
    out.format("%d", group.id());
    out.text(",'+parent.right.innerWidth+");
    out.format("'?%d'", sessionId);
    out.text("\"><font color=#");
    out.text(selected ? "000000>" : "FFFFFF>");
    const auto* level = dynamic_cast<const PSubLevel*>(&group);
    for (int32_t i = 0; level && i < level->level(); ++i) out.text("&nbsp;&nbsp;&nbsp;");
    const char* label = group.displayText(kFramePageClient, 0);
    char escaped[kRowLabelLength + 1];
    out.text(std::string_view(escaped, escapeFrameText(label ? label : "", escaped, kRowLabelLength)));
    out.text(kSpacing);
    out.text("</font></a>");
    out.text("</div>\n");
}

void FramePages::writeBranch(PageOutput& out, const GroupPath& path, const Expanded& expanded, int lowestIndex,
                             int index, int32_t sessionId) const
{
    PSubLevel* g = path[static_cast<std::size_t>(index)];
    if (!g->isActive()) return;
    writeRow(out, *g, sessionId);
    if (expanded[static_cast<std::size_t>(index)])
        writeChildren(out, path, expanded, lowestIndex, index, sessionId);
    else if (index > lowestIndex)
        writeBranch(out, path, expanded, lowestIndex, index - 1, sessionId);
}

void FramePages::writeChildren(PageOutput& out, const GroupPath& path, const Expanded& expanded, int lowestIndex,
                               int index, int32_t sessionId) const
{
    const PSubLevel* g = path[static_cast<std::size_t>(index)];
    int32_t cursor = -1;
    for (Param* c = tree_->findNextChildGroup(g->id(), g->id(), cursor); c;
         c = tree_->findNextChildGroup(g->id(), c->id(), cursor)) {
        if (!c->isActive()) continue;
        if (index > lowestIndex && c == path[static_cast<std::size_t>(index - 1)])
            writeBranch(out, path, expanded, lowestIndex, index - 1, sessionId);
        else
            writeRow(out, *c, sessionId);
    }
}
