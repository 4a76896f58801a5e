#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One case of the golden record table that the server's tests and the
// browser's record parser share: the settings made first, the groups of an
// update path for a session's first client slot, and the exact reply words.
struct GoldenCase {
    std::string name;
    int slot = 3;
    std::vector<std::pair<int32_t, std::string>> settings;
    std::string groups;
    std::vector<uint16_t> words;
};

// The table file holds one case per line, so these few fields are read with
// plain pattern matches.
std::vector<GoldenCase> loadGoldenTable(const std::string& path);
