/*
 * Walks a request once, character by character, and hands each completed widget object to the
 * visitor. Braces move the depth, while colons and commas decide where the next quoted text is
 * stored. In {"7":{"a":"1"}} the "7" becomes the id at depth 1, "a" and "1" become keys[0] and
 * values[0] at depth 2, and the inner closing brace calls visit. runJsonRequest scans first, then
 * ends the scan, and sends the draft last.
 */
#include "web/channels/json_scanner.h"

#include <cstring>

namespace {

constexpr int kMaxDepth = 7;

struct ScanState {
    int depth = 0;
    bool afterColon[kMaxDepth + 1] = {};
    int pairIndex[kMaxDepth + 1] = {};
    JsonWidgetObject widget;
    bool stop = false;
    bool endNow = false;
};

// The buffer holds two quotes, the code and a NUL, so a code may have at most 61 characters.
void error(JsonReplyDraft& out, bool& first, const char* code)
{
    char element[64];
    element[0] = '"';
    std::strcpy(element + 1, code);
    std::strcat(element, "\"");
    appendElement(out, first, element);
}

void openBrace(ScanState& s, JsonReplyDraft& out, bool& first)
{
    if (s.depth + 1 > kMaxDepth) {
        error(out, first, "ERROR_TOO_MANY_OPENING_BRACKETS");
        s.depth = kMaxDepth;
        s.stop = true;
        return;
    }
    ++s.depth;
    if (s.depth == 2) {
        // Clears the pairs of the previous widget but not the id, which was read at depth 1 before
        // this brace.
        s.widget.keys.fill(nullptr);
        s.widget.values.fill(nullptr);
    }
    s.afterColon[s.depth] = false;
    s.pairIndex[s.depth] = 0;
}

void closeBrace(ScanState& s, JsonWidgetVisitor& visitor, JsonReplyDraft& out, bool& first)
{
    --s.depth;
    if (s.depth < 0) {
        error(out, first, "ERROR_TOO_MANY_CLOSING_BRACKETS");
        // Back to 0, so the caller does not add the unmatched-brackets error to this one.
        s.depth = 0;
        s.endNow = true;
        return;
    }
    if (s.depth != 1) return;
    if (s.widget.id == nullptr) {
        error(out, first, "ERROR_NO_ID_SENT");
        s.endNow = true;
        return;
    }
    // A stop here leaves the depth at 1, so the reply also gets the unmatched-brackets error.
    if (!visitor.visit(s.widget, out, first)) s.stop = true;
    // Without this, a following object that gives no id would be visited under the old one.
    s.widget.id = nullptr;
}

// A quoted text from after the opening quote; false when the text ends inside it.
bool quoted(ScanState& s, char*& c)
{
    char* start = c + 1;
    char* end = std::strchr(start, '"');
    if (end == nullptr) return false;
    *end = '\0';
    if (s.depth == 1) {
        s.widget.id = start;
    } else if (s.depth == 2) {
        auto& place = s.afterColon[2] ? s.widget.values : s.widget.keys;
        // Points into the request text itself, which therefore has to stay in place while the
        // visitor uses the widget.
        place[static_cast<std::size_t>(s.pairIndex[2])] = start;
    }
    // Leaves c on the new NUL. The loop's own step then moves past it before testing for the end
    // of the text.
    c = end;
    return true;
}

} // namespace

int scanJsonRequest(char* text, JsonWidgetVisitor& visitor, JsonReplyDraft& out, bool& first)
{
    ScanState s;
    for (char* c = text; *c != '\0' && !s.stop && !s.endNow; ++c) {
        switch (*c) {
        case '{': openBrace(s, out, first); break;
        case '}': closeBrace(s, visitor, out, first); break;
        case ',':
            if (!s.afterColon[s.depth]) {
                error(out, first, "ERROR_COMMA_FOUND_BEFORE_VALUE_FOR_KEY");
                s.stop = true;
            }
            s.afterColon[s.depth] = false;
            // Stays at the last pair, so a ninth pair overwrites the eighth instead of running
            // past the arrays.
            if (s.pairIndex[s.depth] < JsonWidgetObject::kPairs - 1) ++s.pairIndex[s.depth];
            break;
        case ':':
            if (s.afterColon[s.depth]) {
                error(out, first, "ERROR_SEMICOLON_FOUND_WITHOUT_KEY");
                s.stop = true;
            }
            s.afterColon[s.depth] = true;
            break;
        case '"':
            if (!quoted(s, c)) {
                error(out, first, "ERROR_REACHED_END_WITHOUT_CLOSING_QUITE");
                s.stop = true;
                return s.depth;
            }
            break;
        default: break;
        }
    }
    return s.depth;
}

void runJsonRequest(char* text, JsonWidgetVisitor& visitor, JsonTextSink& out)
{
    bool first = true;
    JsonReplyDraft draft;
    draft.append("{ ");
    const int depth = scanJsonRequest(text, visitor, draft, first);
    visitor.endScan();
    draft.append(" }\n");
    if (depth != 0) appendElement(draft, first, "\"ERROR_NOT_ALL_BRACKETS_MATCHED\"");
    draft.sendTo(out);
}
