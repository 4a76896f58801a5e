/*
 * Reads a text table line by line and builds one GoldenCase from each line that starts with a
 * brace; a file that cannot be opened yields an empty vector.
 */
#include "golden_table.h"

#include <fstream>
#include <regex>

namespace {

std::string field(const std::string& line, const char* pattern)
{
    std::smatch m;
    return std::regex_search(line, m, std::regex(pattern)) ? m[1].str() : std::string();
}

} // namespace

std::vector<GoldenCase> loadGoldenTable(const std::string& path)
{
    std::vector<GoldenCase> cases;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("{", 0) != 0) continue;
        GoldenCase c;
        c.name = field(line, R"re("name": "([^"]*)")re");
        // A line without a slot leaves an empty string here, and std::stoi throws on it.
        c.slot = std::stoi(field(line, R"re("slot": (-?\d+))re"));
        c.groups = field(line, R"re("path": "([^"]*)")re");
        // The match runs on to the bracket before "path", because each pair inside ends in a
        // bracket of its own.
        const std::string settings = field(line, R"re("set": \[(.*?)\], "path")re");
        const std::regex pair(R"re(\["(\d+)", "([^"]*)"\])re");
        for (std::sregex_iterator it(settings.begin(), settings.end(), pair), end; it != end; ++it)
            c.settings.emplace_back(std::stoi((*it)[1].str()), (*it)[2].str());
        const std::string words = field(line, R"re("words": \[([^\]]*)\])re");
        const std::regex number(R"(\d+)");
        for (std::sregex_iterator it(words.begin(), words.end(), number), end; it != end; ++it)
            c.words.push_back(static_cast<uint16_t>(std::stoi(it->str())));
        cases.push_back(std::move(c));
    }
    return cases;
}
