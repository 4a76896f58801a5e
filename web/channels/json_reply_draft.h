#pragma once

#include "web/channels/json_text_sink.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A reply's elements in the making: texts, and elements made only when the
// reply is sent, after every value and press of the request. The texts held
// are separators and error elements; each widget's element is made as the
// reply is sent, one at a time, so the draft stays far smaller than the reply
// and, like the request's objects, bounded by the request head's size.
class JsonReplyDraft {
public:
    void append(std::string_view text);
    void appendLater(std::function<std::string()> element);
    void sendTo(JsonTextSink& out) const;

private:
    struct Piece {
        std::string text;
        std::function<std::string()> later;
    };
    std::vector<Piece> pieces_;
};

// Appends an element: the separator (none before the first), then text.
void appendElement(JsonReplyDraft& out, bool& first, std::string_view text);
// Appends an element made when the reply is sent.
void appendElementLater(JsonReplyDraft& out, bool& first, std::function<std::string()> element);
