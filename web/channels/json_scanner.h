#pragma once

#include "web/channels/json_reply_draft.h"
#include "web/channels/json_text_sink.h"

#include <array>

// One widget object of a JSON channel request as the scanner hands it over:
// its id text (from depth 1) and up to eight key/value pairs (from depth 2),
// each text null when it was not given.
struct JsonWidgetObject {
    static constexpr int kPairs = 8;
    const char* id = nullptr;
    std::array<const char*, kPairs> keys{};
    std::array<const char*, kPairs> values{};
};

// What the scanner calls for every widget object that closes; returns false
// to stop the scan after this object (an unknown key). endScan runs once the
// scan is over, before the reply's later elements are made.
class JsonWidgetVisitor {
public:
    virtual bool visit(const JsonWidgetObject& widget, JsonReplyDraft& out, bool& first) = 0;
    virtual void endScan() = 0;

protected:
    ~JsonWidgetVisitor() = default;
};

// The channel's hand-written scanner over the decoded text, in place: only
// braces, colons, commas and double quotes matter; quoted texts have no
// escapes and are cut out with NUL bytes. Errors become elements of the reply.
// Returns the depth at which the scan ended (0 when the brackets matched).
int scanJsonRequest(char* text, JsonWidgetVisitor& visitor, JsonReplyDraft& out, bool& first);

// A whole request: "{ ", the elements, " }\n", and after the line break the
// unmatched-brackets error when the scan ended inside an object. The widget
// elements are made after the scan and visitor.endScan(), so that they show
// the state after every value and press of the request.
void runJsonRequest(char* text, JsonWidgetVisitor& visitor, JsonTextSink& out);
