/*
 * Checks web files compiled into the program against the files the build wrote to disk. Each case
 * pairs a list file with two accessors of one table: its rows in order, and the table that finds a
 * row by name. The list is read from disk first, then names, bytes, memory layout and lookup are
 * compared row by row. The remaining tests look up fixed names and search the text of the about
 * page.
 */
#include "web/embedded/embedded_tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The build's file list: (served name, file contents) in table order.
std::vector<std::pair<std::string, std::string>> listedFiles(const std::string& list)
{
    std::vector<std::pair<std::string, std::string>> files;
    std::ifstream in(std::string(TARVO_WEB_ASSETS_OUT) + "/" + list);
    std::string line;
    while (std::getline(in, line)) {
        // A list line is the served name, a tab, then the path to read: "a.css", tab, "out/a.css"
        // gives name "a.css" and the contents of out/a.css.
        const auto tab = line.find('\t');
        // Binary mode keeps line endings as stored, since the contents are compared byte for byte.
        // A path that cannot be opened yields empty contents.
        std::ifstream file(line.substr(tab + 1), std::ios::binary);
        files.emplace_back(line.substr(0, tab), std::string(std::istreambuf_iterator<char>(file), {}));
    }
    return files;
}

struct TableCase {
    const char* list;
    std::span<const EmbeddedFile> (*rows)();
    const EmbeddedFileTable& (*table)();
    std::size_t count;
};

// The last number is the expected row count, so adding or removing a listed file means changing it
// here too.
const TableCase kTables[] = {
    {"webapp.list", webAppFileTableRows, webAppFileTable, 16},
    {"legacy.list", legacyGuiFileTableRows, legacyGuiFileTable, 44},
    {"disk.list", diskFileCopyTableRows, diskFileCopyTable, 1},
};

TEST(EmbeddedTables, EqualTheBuiltFilesRowByRowBackToBack)
{
    for (const TableCase& c : kTables) {
        SCOPED_TRACE(c.list);
        const auto files = listedFiles(c.list);
        const auto rows = c.rows();
        ASSERT_EQ(files.size(), c.count);
        // Must stop the test on a mismatch, because the loop indexes files with row numbers.
        ASSERT_EQ(rows.size(), files.size());
        std::set<std::string_view> names;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].name, files[i].first);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(rows[i].data), rows[i].length), files[i].second)
                << rows[i].name;
            if (i > 0) {
                // Each row's data starts where the previous row's ends: after a row of 10 bytes at
                // offset 0, the next starts at offset 10.
                EXPECT_EQ(rows[i].data, rows[i - 1].data + rows[i - 1].length) << rows[i].name;
            }
            // Compares addresses, so the lookup has to return the row itself and not an equal
            // copy.
            EXPECT_EQ(c.table().find(rows[i].name), &rows[i]);
            names.insert(rows[i].name);
        }
        EXPECT_EQ(names.size(), rows.size());
    }
}

TEST(EmbeddedTables, NamesMatchExactly)
{
    const EmbeddedFileTable& app = webAppFileTable();
    ASSERT_NE(app.find("index.html"), nullptr);
    // Letter case, a leading slash, a query and dot segments all count as part of the name, so a
    // caller has to reduce a request to the bare name first.
    for (const char* miss : {"Index.html", "/index.html", "index.html?x=1", "css/../index.html", ""})
        EXPECT_EQ(app.find(miss), nullptr) << miss;
    EXPECT_EQ(app.find(std::string(128, 'a')), nullptr);
    const EmbeddedFileTable& legacy = legacyGuiFileTable();
    EXPECT_NE(legacy.find("favicon.ico"), nullptr);
    EXPECT_NE(legacy.find("AboutTarvocomEncoder.html"), nullptr);
    EXPECT_EQ(legacy.find("Main.js"), nullptr);
    EXPECT_EQ(legacy.find("AboutTarvocomEncoder.html?lang=nl"), nullptr);
    // The frame set's separator, for a program without installed web files.
    EXPECT_NE(diskFileCopyTable().find("Orvane/white.html"), nullptr);
}

TEST(EmbeddedTables, AboutPageListsEveryLibraryWithoutScripts)
{
    const EmbeddedFile* about = legacyGuiFileTable().find("AboutTarvocomEncoder.html");
    ASSERT_NE(about, nullptr);
    const std::string page(reinterpret_cast<const char*>(about->data), about->length);
    EXPECT_NE(page.find("<title>About Tarvocom encoder</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>Orvane Tarvocom Encoder</h1>\n<p>Version 4.0.1</p>"), std::string::npos);
    EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"), std::string::npos);
    EXPECT_NE(page.find("This software contains software distributed under several licenses."), std::string::npos);
    // Only the opening tag and the start of the name are matched, so a version may follow the
    // name.
    for (const char* library : {"Crypto++", "libsodium", "PortAudio", "{fmt}", "Boost", "FFTW 3", "Vue.js", "Vue Router",
                                "Bootstrap", "Font Awesome Free"})
        EXPECT_NE(page.find(std::string("<b>") + library), std::string::npos) << library;
    // The tags are left unclosed so that ones with attributes are found as well.
    for (const char* absent : {"<script", "<link", "<img"}) EXPECT_EQ(page.find(absent), std::string::npos) << absent;
}

} // namespace
