#include "web/channels/update_group_parser.h"

#include <cstdio>
#include <string>

namespace {

// The path came from a peer: bytes outside printable ASCII are shown as \xNN,
// so that no line break or terminal control reaches the output.
std::string excerptOf(const char* rest)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string excerpt;
    std::size_t shown = 0;
    for (; rest[shown] != '\0' && shown < UpdateGroupParser::kReportExcerpt; ++shown) {
        const auto c = static_cast<unsigned char>(rest[shown]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            excerpt += static_cast<char>(c);
        } else {
            excerpt.append("\\x").append(1, kHex[c >> 4]).append(1, kHex[c & 0xF]);
        }
    }
    if (rest[shown] != '\0') excerpt += "...";
    return excerpt;
}

} // namespace

void UpdateGroupParser::reportBadCharacters(const char* rest)
{
    std::fprintf(stderr, "Bad character in string - %s\n", excerptOf(rest).c_str());
}
