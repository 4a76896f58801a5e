#include "config/app_context.h"
#include "params/p_enum.h"
#include "params/p_float.h"
#include "params/p_int.h"
#include "params/p_string.h"
#include "params/param_tree.h"
#include "params/settings_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string withCrLf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

void replaceLine(std::string& text, const std::string& line, const std::string& by)
{
    const std::size_t at = text.find(line + "\n");
    ASSERT_NE(at, std::string::npos) << line;
    text.replace(at, line.size(), by);
}

const std::string kGoldenPath = std::string(PARAMS_TEST_DATA) + "/fresh_settings.ini";

struct SettingsText : ::testing::Test {
    AppContext owner;
    ParamTree tree{&owner, {}};
};

TEST_F(SettingsText, FreshTreeMatchesTheGoldenFileByteForByte)
{
    const std::string golden = readFile(kGoldenPath);
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(tree.serializeSettings(), golden);
}

TEST_F(SettingsText, LoadSaveRoundTripIsIdentical)
{
    std::string changed = readFile(kGoldenPath);
    replaceLine(changed, "Port=8080", "Port=9000");
    replaceLine(changed, "Orvane Tarvocom Enabled 12=0", "Orvane Tarvocom Enabled 12=1");
    replaceLine(changed, "Orvane Tarvocom IP 12=", "Orvane Tarvocom IP 12=192.0.2.7");
    replaceLine(changed, "Orvane Tarvocom Interface 3=Automatic", "Orvane Tarvocom Interface 3=eth9");
    replaceLine(changed, "Gain=1", "Gain=2.5");
    replaceLine(changed, "Tilt correction - RC=5", "Tilt correction - RC=-0.005");
    tree.applySettingsText(changed);
    EXPECT_EQ(tree.serializeSettings(), changed);

    AppContext otherOwner;
    ParamTree second(&otherOwner, {});
    second.applySettingsText(tree.serializeSettings());
    EXPECT_EQ(second.serializeSettings(), changed);
    EXPECT_FLOAT_EQ(second.find<PFloat>(542)->value(), 2.5f);
    EXPECT_EQ(second.find<PEnum>(4653 + 3)->currentValue(), PEnum::kCustomValue);
}

TEST_F(SettingsText, WindowsLineEndsLoad)
{
    std::string changed = readFile(kGoldenPath);
    replaceLine(changed, "Port=8080", "Port=9000");
    replaceLine(changed, "Whitelist=/0", "Whitelist=127.0.0.1");
    tree.applySettingsText(withCrLf(changed));
    EXPECT_EQ(tree.find<PInt>(525)->value(), 9000);
    char text[64];
    EXPECT_STREQ(tree.find<PString>(4121)->valueText(text), "127.0.0.1");
    EXPECT_EQ(tree.serializeSettings(), changed);
}

TEST_F(SettingsText, StreamVersionOfOlderFiles)
{
    struct Case {
        const char* file;
        int32_t format;
    };
    const Case cases[] = {
        {"", 1},
        {"[Orvane Tarvocom Encoder]\nOrvane Tarvocom  version=\n", 1},
        {"[Orvane Tarvocom Encoder]\nOrvane Tarvocom Enabled=1\n", 3},
        {"[Orvane Tarvocom Encoder]\nOrvane Tarvocom  version=3\n", 2},
        {"[Orvane Tarvocom Encoder]\nOrvane Tarvocom version=3\n", 1},
        {"[Orvane Tarvocom Encoder]\nOrvane Tarvocom  version=9\nOrvane Tarvocom Enabled=1\n", 3},
    };
    for (const Case& c : cases) {
        AppContext o;
        ParamTree t(&o, {});
        t.applySettingsText(c.file);
        EXPECT_EQ(t.find<PEnum>(6637)->currentValue(), c.format) << c.file;
    }
}

// The device list of a machine without sound cards shows a placeholder. It
// is never stored as the chosen card, and a file that holds it (older saves
// wrote it) names no card, on a machine with cards or without: a card by
// that name would be looked for, and missed, at every start.
TEST(SettingsDevice, TheNoCardsPlaceholderIsNeverStoredAndNamesNoCard)
{
    constexpr int32_t kDeviceId = 9051;
    constexpr const char* kPlaceholder = "No sound cards found";
    ParamTreeSources withCards;
    withCards.inputDevices = {{0, "Card A", "Card A (in)"}, {4, "Card B", "Card B (in)"}};
    for (const bool cards : {false, true}) {
        for (const std::string& named : {std::string(), std::string(kPlaceholder), std::string(kPlaceholder) + " "}) {
            SCOPED_TRACE(std::string(cards ? "cards" : "no cards") + ", file names \"" + named + "\"");
            AppContext owner;
            ParamTree tree(&owner, cards ? withCards : ParamTreeSources{});
            const auto& device = *tree.find<PEnum>(kDeviceId);
            const int32_t before = device.currentValue();
            tree.applySettingsText("[Input sound card]\nDevice ID=" + named + "\n");
            EXPECT_TRUE(device.namesNoOption(named.c_str()));
            EXPECT_EQ(device.currentValue(), before);
            const std::string saved = tree.serializeSettings();
            EXPECT_EQ(saved.find(kPlaceholder), std::string::npos) << saved;
            EXPECT_NE(saved.find(std::string("\nDevice ID=") + (cards ? "Card A" : "") + "\n"), std::string::npos);
        }
    }
    // A card named in the file is kept while no card is found, and saved again.
    AppContext owner;
    ParamTree tree(&owner, {});
    tree.applySettingsText("[Input sound card]\nDevice ID=Card B\n");
    EXPECT_TRUE(tree.find<PEnum>(kDeviceId)->customSelected());
    EXPECT_NE(tree.serializeSettings().find("\nDevice ID=Card B\n"), std::string::npos);
}

TEST(SettingsParse, LinesSectionsAndKeys)
{
    const IniMap map = parseSettingsText("top=1\r\n[A]\r\nx=1\r\nx=2\r\na=b=c\n=5\n Port = 8080\n[B]junk\ny=3\n[C\nz=4\n"
                                         " [D]\nw=5\nno equals here\n; note=1\n\t# [A]x=2\n[A]\nq=6");
    EXPECT_EQ(lookupSetting(map, "", "top", "-"), "1");
    EXPECT_EQ(lookupSetting(map, "A", "x", "-"), "2");
    EXPECT_EQ(lookupSetting(map, "A", "a", "-"), "b=c");
    EXPECT_EQ(lookupSetting(map, "A", "", "-"), "5");
    EXPECT_EQ(lookupSetting(map, "A", " Port ", "-"), " 8080");
    EXPECT_EQ(lookupSetting(map, "A", "Port", "-"), "-");
    EXPECT_EQ(lookupSetting(map, "B", "y", "-"), "3");
    EXPECT_EQ(lookupSetting(map, "", "z", "-"), "4") << "a section line without ] selects the empty section";
    EXPECT_EQ(lookupSetting(map, "", "w", "-"), "5") << "a blank before [ makes no section line";
    EXPECT_EQ(lookupSetting(map, "A", "q", "-"), "6") << "repeated sections merge";
    EXPECT_EQ(map.at("").size(), 3u) << "a comment is never a setting, whatever it holds";
    EXPECT_EQ(map.at("A").size(), 5u);
    EXPECT_EQ(writeSettingsText(parseSettingsText("[a]\nk=1\n[B]\nPort=1\nWhitelist=2\n")),
              "[B]\nPort=1\nWhitelist=2\n[a]\nk=1\n");
}

// Only one byte-order mark at the very start is skipped; anywhere else its
// bytes belong to the text.
TEST(SettingsParse, LeadingByteOrderMarkIsSkipped)
{
    const std::string bom = "\xEF\xBB\xBF";
    struct Row {
        std::string text;
        std::string section;
        std::string key;
    };
    const Row rows[] = {
        {bom + "[Web interface]\r\nPort=9000\r\n", "Web interface", "Port"},
        {bom + "Port=9000\n", "", "Port"},
        {bom + bom + "[Web interface]\nPort=9000\n", "", "Port"},
        {"[Web interface]\n" + bom + "Port=9000\n", "Web interface", bom + "Port"},
        {"\xEF\xBB[Web interface]\nPort=9000\n", "", "Port"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const IniMap map = parseSettingsText(row.text);
        EXPECT_EQ(lookupSetting(map, row.section, row.key, "-"), "9000");
        EXPECT_EQ(map.size(), 1u);
    }
}

// CR LF, LF and a CR each end a line in a file of such lines, and the last
// line needs none. In a text with any LF, every CR right before an LF is
// part of the line end, and a lone CR is a character of its line, as editors
// show it; only a text without LF ends lines at a CR. Lines
// are numbered as shown.
TEST(SettingsParse, LinesEndAsAnEditorShowsThemAndAreNumberedAsShown)
{
    for (const std::string end : {"\r\n", "\n", "\r"}) {
        for (const bool endsTheLastLine : {true, false}) {
            const std::string last = endsTheLastLine ? end : "";
            SCOPED_TRACE(testing::PrintToString(end + "|" + last));
            const IniMap map = parseSettingsText("[Web interface]" + end + "Port=9000" + end + "Whitelist=10.1.2.3" + last);
            EXPECT_EQ(lookupSetting(map, "Web interface", "Port", "-"), "9000");
            EXPECT_EQ(lookupSetting(map, "Web interface", "Whitelist", "-"), "10.1.2.3");
            EXPECT_EQ(map.size(), 1u);
        }
    }
    struct Row {
        std::string text;
        std::string seen;
    };
    const Row rows[] = {
        {"a=1\rb=2\n\r\nc=3\r\r\nd=4\n\ne=5\r", "1:a=1\rb=2,2:,3:c=3,4:d=4,5:,6:e=5,"},
        {"a=1\nb=2\r\r", "1:a=1,2:b=2,"},
        {"a=1\r\r\r\nb\r=2\r\r\n\r\r\n", "1:a=1,2:b\r=2,3:,"},
        {"a=1\rb=2\r\rc=3", "1:a=1,2:b=2,3:,4:c=3,"},
        {"\xEF\xBB\xBF\r\na=1", "1:,2:a=1,"},
    };
    for (const Row& row : rows) {
        SettingsLines lines(row.text);
        std::string seen;
        for (std::string_view line; lines.next(line);) seen += std::to_string(lines.number()) + ":" + std::string(line) + ",";
        EXPECT_EQ(seen, row.seen) << testing::PrintToString(row.text);
    }
    EXPECT_EQ(lookupSetting(parseSettingsText("[W]\nWhitelist=10.1.2.3\r10.1.2.4\n"), "W", "Whitelist", "-"),
              "10.1.2.3\r10.1.2.4");
}

// Blank lines, comments, sections and settings are what a file means to
// hold; any other line is one the reader ignores although its writer meant
// something.
TEST(SettingsParse, StrayLinesAreNeitherBlankACommentASectionNorASetting)
{
    for (const char* line : {"", " \t", ";x", "  # y", "#", "; k=v", "[S]", "[S]x", "k=v", "=", "k v=w"})
        EXPECT_FALSE(isStraySettingsLine(line)) << testing::PrintToString(line);
    for (const char* line : {"x", " x", "\r", "Port 8080", " [S]", "[S", "[S=1", "\xEF\xBB\xBF"})
        EXPECT_TRUE(isStraySettingsLine(line)) << testing::PrintToString(line);
}

// A line is one line whatever its length: a comment stays a comment, and a
// line too long for any setting is dropped whole. Each long line below holds
// a setting where a reader in pieces of kLongestSettingLine would start a line.
TEST(SettingsParse, ALineIsOneLineWhateverItsLength)
{
    const auto filled = [](std::string start) { return start + std::string(kLongestSettingLine - start.size(), 'c'); };
    const std::string longest = filled("most=");
    const std::string lines[] = {
        "[S]", filled(";") + "Port=18692", filled("long=") + "x=1", longest, filled("[T]") + "z=1", "y=1",
    };
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    const IniMap map = parseSettingsText(text);
    EXPECT_EQ(map, (IniMap{{"S", {{"most", longest.substr(5)}}}, {"T", {{"y", "1"}}}}));
    EXPECT_FALSE(isTooLongForASetting(lines[1])) << "a comment";
    EXPECT_TRUE(isTooLongForASetting(lines[2])) << "a setting";
    EXPECT_FALSE(isTooLongForASetting(lines[3])) << "the longest setting";
    EXPECT_FALSE(isTooLongForASetting(lines[4])) << "a section";
    SettingsLines read(text);
    std::vector<int> numbers;
    for (std::string_view line; read.next(line);) numbers.push_back(read.number());
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

} // namespace

namespace {

// Whatever reaches the writer, each name and value stays on its own line: a
// line break in a value, or a value longer than the reader takes as a
// setting, must not add a section or a setting when the file is read back.
TEST(SettingsWrite, NoValueStartsALineOfItsOwn)
{
    const std::string injected = "eth9\n[Orvane Tarvocom Encoder]\r\nOrvane Tarvocom IP 1=203.0.113.77\n[";
    const std::string longValue = std::string(40000, 'v') + "[X]";
    IniMap map;
    map["Orvane Tarvocom Encoder"]["Orvane Tarvocom Interface 1"] = injected;
    map["Orvane Tarvocom Encoder"]["Orvane Tarvocom IP 1"] = "10.0.0.1";
    map["Long"]["k"] = longValue;
    map["Sec\ntion"]["key\r\n=x"] = "1";

    const std::string text = writeSettingsText(map);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    const IniMap back = parseSettingsText(text);
    EXPECT_EQ(back.size(), map.size());
    EXPECT_EQ(lookupSetting(back, "Orvane Tarvocom Encoder", "Orvane Tarvocom IP 1", "-"), "10.0.0.1");
    EXPECT_EQ(lookupSetting(back, "Orvane Tarvocom Encoder", "Orvane Tarvocom Interface 1", "-"),
              "eth9 [Orvane Tarvocom Encoder]  Orvane Tarvocom IP 1=203.0.113.77 [");
    EXPECT_EQ(lookupSetting(back, "Long", "k", "-"), longValue.substr(0, 32765 - 2));
    EXPECT_EQ(lookupSetting(back, "Sec tion", "key  ", "-"), "x=1");
}

} // namespace
