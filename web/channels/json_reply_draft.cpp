/*
 * Keeps a reply as an ordered list of fixed texts and functions, and calls the functions in
 * sendTo.
 */
#include "web/channels/json_reply_draft.h"

#include <utility>

// The text is copied, so the caller's buffer may end with its scope.
void JsonReplyDraft::append(std::string_view text) { pieces_.push_back({std::string(text), {}}); }

void JsonReplyDraft::appendLater(std::function<std::string()> element) { pieces_.push_back({{}, std::move(element)}); }

void JsonReplyDraft::sendTo(JsonTextSink& out) const
{
    for (const Piece& piece : pieces_) out.append(piece.later ? piece.later() : piece.text);
}

void appendElement(JsonReplyDraft& out, bool& first, std::string_view text)
{
    if (!first) out.append(", ");
    first = false;
    out.append(text);
}

void appendElementLater(JsonReplyDraft& out, bool& first, std::function<std::string()> element)
{
    // The empty text adds just the separator, which fixes the element's place now.
    appendElement(out, first, {});
    out.appendLater(std::move(element));
}
