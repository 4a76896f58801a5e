#include "web/script/script_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string escaped(std::string_view source, std::size_t limit)
{
    std::string out(limit + 1, '#');
    out.resize(escapeScriptString(source, out.data(), limit));
    return out;
}

} // namespace

TEST(ScriptText, EscapesTheFiveCharactersAndCopiesEveryOtherByte)
{
    EXPECT_EQ(escaped("a\"b'c\\d\ne\rf", 200), "a\\\"b\\'c\\\\d\\ne\\rf");
    EXPECT_EQ(escaped("\t\x01\xe9\xff<", 200), "\t\x01\xe9\xff<");
    EXPECT_EQ(escaped("", 200), "");
}

TEST(ScriptText, LimitNeverSplitsAPair)
{
    EXPECT_EQ(escaped(std::string(600, '"'), 1024).size(), 1024u);
    EXPECT_EQ(escaped(std::string(1024, 'x'), 1024), std::string(1024, 'x'));
    // The 1024th place would hold the backslash of a pair: the text ends before it.
    EXPECT_EQ(escaped(std::string(1023, 'x') + "\"", 1024), std::string(1023, 'x'));
    EXPECT_EQ(escaped(std::string(100, '"'), 200).size(), 200u);
}

TEST(ScriptText, BoundedTextKeepsWhatFits)
{
    BoundedText<65536> text;
    text.append(std::string(65530, 'a'));
    text.append("0123456789abcdefghij");
    EXPECT_EQ(text.size(), 65535u);
    EXPECT_TRUE(text.view().ends_with("aaa01234"));
    EXPECT_EQ(text.c_str()[65535], '\0');

    BoundedText<803> list;
    for (int i = 0; i < 4; ++i) {
        list.append("\"");
        list.appendEscaped(std::string(100, '"'), 200);
        list.append("\"");
    }
    EXPECT_EQ(list.size(), 802u);
    EXPECT_NE(list.view().back(), '\\');
}

TEST(ScriptText, HelpTextEscapesOnlyItsFourAndStopsNearTheEnd)
{
    BoundedText<65536> text;
    text.appendHelpText("Yes\n\nNo \"it's\" &ldquo;\\\r", 65534);
    EXPECT_EQ(text.view(), "Yes\\n\\nNo \\\"it's\\\" &ldquo;\\\\\\r");

    // With 65533 characters a line feed's pair still fits; the rest is dropped.
    text.clear();
    text.append(std::string(65533, 'a'));
    text.appendHelpText("\nmore", 65534);
    EXPECT_EQ(text.size(), 65535u);
    EXPECT_TRUE(text.view().ends_with("a\\n"));
    text.append("\";\n");
    EXPECT_EQ(text.size(), 65535u);
}
