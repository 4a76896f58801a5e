/*
 * Writes the left frame's menu as a tree that is opened along the way to the current group. pathTo
 * collects that group and its ancestors, with the current one at index 0 and the topmost at the
 * last index; lowestListedIndex and expand then settle which of these levels list their children.
 * writeBranch and writeChildren call each other down the path, and writeRow prints one group. The
 * path and the flags must be complete before the first row, because the row count decides how much
 * is opened.
 */
#include "params/layout_params.h"
#include "params/param_tree.h"
#include "web/pages/frame_pages.h"
#include "web/pages/frame_text.h"
#include "web/pages/widget_markup.h"

namespace {

// A level is expanded while the menu stays within this many rows.
constexpr int32_t kRowBudget = 32;
constexpr std::size_t kRowLabelLength = 127;

constexpr std::string_view kSpacing =
    "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
    "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
    "&nbsp;&nbsp;";
// 40 non-breaking spaces of 6 characters each; they sit inside the link, so it reaches past the
// label.
static_assert(kSpacing.size() == 240);

// The position of a group entry in the tree, or -1 for any other id.
int32_t groupPosition(const ParamTree& tree, int32_t id)
{
    int32_t first = 0, end = 0;
    if (id == ParamTree::kWholeTreeGroup || !dynamic_cast<PSubLevel*>(tree.findById(id))) return -1;
    tree.groupRange(id, first, end);
    // groupRange gives the entries after the group's own, so the group sits one before first.
    return first - 1;
}

} // namespace

void FramePages::sendIndexPage(ReplySink& sink, int32_t sessionId, int32_t currentGroup)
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
    const int length = pathTo(dynamic_cast<PSubLevel*>(tree_->findById(currentGroup)), path);
    const int lowestIndex = lowestListedIndex(path, length);
    Expanded expanded{};
    expand(path, length, lowestIndex, expanded);
    const Rows rows{out, path, expanded, lowestIndex, sessionId, currentGroup};
    const int top = length - 1;
    // When the path does not end at the root group, the menu shrinks to the root's row alone.
    if (length > 0 && path[static_cast<std::size_t>(top)]->id() == kRootGroup)
        writeBranch(rows, top);
    else if (Param* root = tree_->findById(kRootGroup))
        writeRow(rows, *root);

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
        // The parent is the nearest earlier group whose level is one lower, so the tree must list
        // a parent ahead of its children.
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

// 0 when the current group has child groups to list; 1 shows it among its siblings.
int32_t FramePages::lowestListedIndex(const GroupPath& path, int length) const
{
    if (length == 0) return 0;
    int32_t cursor = -1;
    return tree_->findNextChildGroup(path[0]->id(), path[0]->id(), cursor) ? 0 : 1;
}

// The listing level always lists its child groups; a level above it lists its
// siblings too while the menu stays within the row budget.
void FramePages::expand(const GroupPath& path, int length, int lowestIndex, Expanded& expanded) const
{
    if (length == 0) return;
    // Path rows, one more, and the children of the listing level. A path of 3 from index 0 with 5
    // active children makes 3 + 1 + 5 = 9; a next level with 7 active children raises it to 15.
    int32_t rows = (length - lowestIndex) + 1 + (lowestIndex < length ? activeChildCount(path[lowestIndex]) : 0);
    expanded[static_cast<std::size_t>(lowestIndex)] = true;
    for (int j = lowestIndex + 1; j < length; ++j) {
        // One of the children is the path group already counted.
        const int32_t more = activeChildCount(path[static_cast<std::size_t>(j)]) - 1;
        if (more > 0) rows += more;
        // rows never shrinks, so once a level exceeds the budget the levels above it stay closed
        // too.
        if (rows <= kRowBudget) expanded[static_cast<std::size_t>(j)] = true;
    }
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

void FramePages::writeRow(const Rows& rows, Param& group) const
{
    PageOutput& out = rows.out;
    const bool selected = group.id() == rows.currentGroup;
    out.text(selected ? "<div style=\"background-image: url(/image/web__subselection_headerselected.png); width:100%; "
                        "height:21px; left:4px; top:3px;\">"
                      : "<div style=\"background-image: url(/image/web__subselection_headernotselected.png); "
                        "width:100%; height:21px; left:4px; top:3px;\">");
    out.text("<a href=\"../left/");
    out.format("%d", group.id());
    out.format("?%d", rows.sessionId);
    // The link reloads this frame while the click also moves the right one, passing its current
    // width: group 10184 in session 3 asks for ../right/10184, a comma, the width and ?3.
    out.text("\" onClick=\"parent.right.location='../right/");
    out.format("%d", group.id());
    out.text(",'+parent.right.innerWidth+");
    out.format("'?%d'", rows.sessionId);
    out.text("\"><font color=#");
    out.text(selected ? "000000>" : "FFFFFF>");
    const auto* level = dynamic_cast<const PSubLevel*>(&group);
    for (int32_t i = 0; level && i < level->level(); ++i) out.text("&nbsp;&nbsp;&nbsp;");
    const char* label = group.displayText(kFramePageClient, 0);
    // One byte more than the limit, for the terminator that escapeFrameText adds.
    char escaped[kRowLabelLength + 1];
    out.text(std::string_view(escaped, escapeFrameText(label ? label : "", escaped, kRowLabelLength)));
    out.text(kSpacing);
    out.text("</font></a>");
    out.text("</div>\n");
}

void FramePages::writeBranch(const Rows& rows, int index) const
{
    PSubLevel* g = rows.path[static_cast<std::size_t>(index)];
    // An inactive group hides the whole branch below it.
    if (!g->isActive()) return;
    writeRow(rows, *g);
    // A closed level skips its other children but still leads on to the next path group, so the
    // menu reaches down to the listing level.
    if (rows.expanded[static_cast<std::size_t>(index)])
        writeChildren(rows, index);
    else if (index > rows.lowestIndex)
        writeBranch(rows, index - 1);
}

void FramePages::writeChildren(const Rows& rows, int index) const
{
    const PSubLevel* g = rows.path[static_cast<std::size_t>(index)];
    int32_t cursor = -1;
    for (Param* c = tree_->findNextChildGroup(g->id(), g->id(), cursor); c;
         c = tree_->findNextChildGroup(g->id(), c->id(), cursor)) {
        if (!c->isActive()) continue;
        // A child on the path continues as a branch. At the lowest index a current group without
        // children is an ordinary row, which writeRow highlights.
        if (index > rows.lowestIndex && c == rows.path[static_cast<std::size_t>(index - 1)])
            writeBranch(rows, index - 1);
        else
            writeRow(rows, *c);
    }
}
