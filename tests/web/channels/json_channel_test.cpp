/*
 * Sends JSON requests through percent decoding, the scanner and a JsonWidgetStep into a parameter
 * tree, then checks the reply text, the stored values and the recorded effects. The fixture builds
 * a new step and sink for each request, while its tree and effects last for the whole test, so
 * values and counters carry over from one request to the next. The percent decoder and the string
 * escaper are also tested alone, with tables of inputs.
 */
#include "channel_fixture.h"

#include "params/error_list.h"
#include "params/p_bool.h"
#include "params/p_float.h"
#include "params/p_int.h"
#include "params/p_string.h"
#include "web/channels/json_string.h"
#include "web/channels/json_widget_step.h"
#include "web/channels/percent_decode.h"

#include <gtest/gtest.h>

namespace {

struct StringSink : JsonTextSink {
    std::string text;
    void append(std::string_view t) override { text += t; }
};

struct JsonFixture : ChannelFixture {
    // Taken by value because decoding overwrites the text. The string keeps its old size, so the
    // result is read through data() up to its NUL.
    std::string reply(std::string request)
    {
        percentDecodeInPlace(request.data());
        JsonWidgetStep step(tree, kSessionSlot, effects);
        StringSink sink;
        runJsonRequest(request.data(), step, sink);
        return sink.text;
    }
};

TEST(JsonChannel, PercentDecoding)
{
    const std::pair<const char*, const char*> cases[] = {
        {"%7b%22524%22%3a%7b%7d%7d", "{\"524\":{}}"},
        {"%7B%22524%22%3A%7B%7D%7D", "{\"524\":{}}"},
        {"a+b%2Bc", "a b+c"},
        {"50%", "50%"},
        {"x%4", "x@"},
        {"%zz!", "\x00!"},
        {"ab%00cd", "ab"},
    };
    for (const auto& [in, out] : cases) {
        std::string text = in;
        percentDecodeInPlace(text.data());
        // EXPECT_STREQ stops at the first NUL, so "%zz!" and "ab%00cd" check only what precedes
        // the decoded NUL. In "x%4" the lone digit counts as the high half, giving 0x40, which is
        // "@".
        EXPECT_STREQ(text.c_str(), out) << in;
    }
}

TEST(JsonChannel, ErrorElements)
{
    JsonFixture f;
    // Whole replies are compared, so the place of the bracket error counts: where it appears, it
    // follows the newline. Even the balanced "{{}}" gets it, after the error for the missing id.
    const std::pair<const char*, const char*> cases[] = {
        {"", "{  }\n"},
        {"{{{{{{{{", "{ \"ERROR_TOO_MANY_OPENING_BRACKETS\" }\n, \"ERROR_NOT_ALL_BRACKETS_MATCHED\""},
        {"}", "{ \"ERROR_TOO_MANY_CLOSING_BRACKETS\" }\n"},
        {"{{}}", "{ \"ERROR_NO_ID_SENT\" }\n, \"ERROR_NOT_ALL_BRACKETS_MATCHED\""},
        {"{\"524\": {\"new_value", "{ \"ERROR_REACHED_END_WITHOUT_CLOSING_QUITE\" }\n, \"ERROR_NOT_ALL_BRACKETS_MATCHED\""},
        {"{\"1\": {\"a\"::", "{ \"ERROR_SEMICOLON_FOUND_WITHOUT_KEY\" }\n, \"ERROR_NOT_ALL_BRACKETS_MATCHED\""},
        {"{\"1\": {\"a\",", "{ \"ERROR_COMMA_FOUND_BEFORE_VALUE_FOR_KEY\" }\n, \"ERROR_NOT_ALL_BRACKETS_MATCHED\""},
        {"{\"abc\": {}}", "{ \"0\": \"ERROR_UNKNOWN_ID\" }\n"},
        {"{\"10051\": {}}", "{ \"10051\": \"ERROR_UNSUPPORTED_PARAMETER_TYPE\" }\n"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(f.reply(in), out) << in;
}

TEST(JsonChannel, ElementsAndValues)
{
    JsonFixture f;
    EXPECT_EQ(f.reply("{\"524\": {\"forced\": \"1\"}}"),
              "{ \"524\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"1\", \"text\": \"Enable web interface|YES\" } }\n");
    EXPECT_EQ(f.effects.afterWrites, 0);

    // An unquoted value is no value; the pairs of one object never carry into the next.
    f.reply("{\"525\": {\"new_value\": 8081}}");
    EXPECT_EQ(f.tree.find<PInt>(525)->value(), 8080);
    EXPECT_EQ(f.effects.afterWrites, 0);
    f.reply("{\"524\": {\"forced\": \"1\", \"new_value\": \"0\"}, \"525\": {\"new_value\": \"8081\"}}");
    EXPECT_FALSE(f.tree.find<PBool>(524)->value());
    EXPECT_EQ(f.tree.find<PInt>(525)->value(), 8081);
    // The counter was still 0 before this request, so the 2 comes from it alone: one for each
    // new_value, none for "forced".
    EXPECT_EQ(f.effects.afterWrites, 2);

    // Numbers are limited to the parameter's range.
    f.reply("{\"525\": {\"new_value\": \"123456\"}}");
    EXPECT_EQ(f.tree.find<PInt>(525)->value(), 65535);
    EXPECT_NE(f.reply("{\"4169\": {\"new_value\": \"1.5\"}}").find("\"value\": \"1.500000\""), std::string::npos);
    f.reply("{\"4169\": {\"new_value\": \"99\"}}");
    EXPECT_EQ(f.tree.find<PFloat>(4169)->value(), 5.0f);
}

TEST(JsonChannel, UnknownKeyStopsAfterItsObject)
{
    JsonFixture f;
    const std::string reply = f.reply("{\"525\": {\"zz\": \"1\", \"new_value\": \"8081\"}, \"524\": {}}");
    // With position 0, rfind can match only at the start, so this tests a prefix. The new_value
    // after the unknown key is still applied, but 524 in the next object gets no element.
    EXPECT_EQ(reply.rfind("{ \"UNKNOWN_KEY_RECEIVED\": \"zz\", \"525\": {", 0), 0u) << reply;
    EXPECT_EQ(reply.find("\"524\""), std::string::npos);
    EXPECT_EQ(f.tree.find<PInt>(525)->value(), 8081);
}

TEST(JsonChannel, NinePairsKeepTheLast)
{
    JsonFixture f;
    // Seven "forced" pairs put 1000 eighth and 2000 ninth, so a result of 1000 would mean that the
    // ninth pair was dropped.
    f.reply("{\"525\": {\"forced\": \"1\", \"forced\": \"1\", \"forced\": \"1\", \"forced\": \"1\", \"forced\": \"1\", "
            "\"forced\": \"1\", \"forced\": \"1\", \"new_value\": \"1000\", \"new_value\": \"2000\"}}");
    EXPECT_EQ(f.tree.find<PInt>(525)->value(), 2000);
}

TEST(JsonChannel, ErrorListAndButtons)
{
    JsonFixture f;
    auto* list = f.tree.find<POrvaneKoekError>(11086);
    list->addMessage("Line one\r\n", {});
    // The carriage return comes out as a line feed, hence two line feed escapes; appendJsonString
    // alone would keep the two apart.
    EXPECT_EQ(f.reply("{\"11086\": {}}"), "{ \"11086\": { \"0\": { \"count\": 1, \"text\": \"Line one\\n\\n\" } } }\n");
    EXPECT_NE(f.reply("{\"11086\": {\"new_value\": \"64\"}}").find("\"count\": 1"), std::string::npos)
        << "slot 64 does not exist: nothing cleared";
    EXPECT_EQ(f.reply("{\"11086\": {\"new_value\": \"-1\"}}"), "{ \"11086\": {  } }\n");
    EXPECT_EQ(f.effects.afterWrites, 0);

    // An empty object is enough to press a button; no new_value is needed.
    f.reply("{\"11287\": {}}");
    f.reply("{\"11287\": {}}");
    EXPECT_EQ(f.effects.pressed, (std::vector<int32_t>{11287, 11287}));
    EXPECT_EQ(f.effects.acted, 2) << "named twice, acted twice";
}

TEST(JsonString, EscapesWhatJsonNeedsAndKeepsTheReplyUtf8)
{
    // Each byte that is not part of valid UTF-8 becomes a six-character escape of its own, and the
    // scan goes on at the next byte, so the "(" after a lone lead byte survives. 0x7f passes
    // unescaped.
    const std::pair<std::string, std::string> cases[] = {
        {"plain ~", "plain ~"},
        {"a\"b\\c/", "a\\\"b\\\\c/"},
        {"\r\n\t\x01\x1b\x7f", "\\r\\n\\t\\u0001\\u001b\x7f"},
        {"h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
        {"z\xff", "z\\u00ff"},
        {"\xc3", "\\u00c3"},                                   // cut sequence
        {"\xc3\x28", "\\u00c3("},                             // lead without continuation
        {"\xc0\xaf", "\\u00c0\\u00af"},                       // overlong "/"
        {"\xed\xa0\x80", "\\u00ed\\u00a0\\u0080"},            // surrogate
        {"\xf4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"}, // above U+10FFFF
        {"\xe2\x82", "\\u00e2\\u0082"},
    };
    for (const auto& [in, out] : cases) {
        std::string text;
        appendJsonString(text, in);
        EXPECT_EQ(text, out) << in;
    }
}

// A stored text or a key from the request that holds a quote, a backslash or
// a byte that is not UTF-8 must not break the reply for the browser.
TEST(JsonChannel, StoredTextsAndUnknownKeysAreEscaped)
{
    JsonFixture f;
    ASSERT_TRUE(f.tree.find<PString>(4317)->setValue("a\"b\\c"));
    const std::string stored = f.reply("{\"4317\": {}}");
    EXPECT_NE(stored.find("\"value\": \"a\\\"b\\\\c\", \"text\": \"IP|a\\\"b\\\\c\" }"), std::string::npos) << stored;
    // Decoded, the key is z, 0xFF, a backslash and 0x01. The backslash does not start an escape in
    // the request, so the reply doubles it.
    const std::string key = f.reply("%7B%225%22:%7B%22z%FF%5C%01%22:%221%22%7D%7D");
    EXPECT_EQ(key.rfind("{ \"UNKNOWN_KEY_RECEIVED\": \"z\\u00ff\\\\\\u0001\", ", 0), 0u) << key;
    auto* list = f.tree.find<POrvaneKoekError>(11086);
    list->addMessage("Bad \"name\"\x1b\r", {});
    EXPECT_NE(f.reply("{\"11086\": {}}").find("\"text\": \"Bad \\\"name\\\"\\u001b\\n\""), std::string::npos);
}

TEST(JsonChannel, SecretsAreSentEmpty)
{
    JsonFixture f;
    f.reply("{\"11284\": {\"new_value\": \"hunter2\"}}");
    // Read back in a second request and searched as a whole, because the text field can repeat the
    // value, as it does for 4317.
    const std::string reply = f.reply("{\"11284\": {}}");
    EXPECT_EQ(reply.find("hunter2"), std::string::npos) << reply;
}

} // namespace
