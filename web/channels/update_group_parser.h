#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The numbers of one group of an update path: g[0] the widget id, g[1] the
// view index, g[2] and g[3] the view size, g[4] the force flag, g[5] on the
// kind's write. last is the index of the last number the group carried.
struct UpdateGroup {
    static constexpr int kMaxNumbers = 2048;
    const int32_t* g;
    int last;
};

// Reads the groups of an update path ("n,n,...,n/" each) and hands every
// group that a "/" ends to onGroup, at most kMaxGroups of them; onGroup
// returns false to end the reading early. Digits accumulate with 32-bit
// wrap-around, a "-" makes the rest of the number count down, "," starts the
// next number (at most 2048), any other character is skipped. A short group
// keeps the numbers an earlier group of the same path left behind its own
// (only number 0 starts each group at 0). A path with skipped characters is
// reported once on standard error, with a short excerpt from the first one.
class UpdateGroupParser {
public:
    // Far more than the widgets of any page: a page asks for each of its own once.
    static constexpr int kMaxGroups = 2048;
    // Characters of a bad path that its report shows.
    static constexpr std::size_t kReportExcerpt = 40;

    template <class OnGroup>
    void parse(const char* groups, OnGroup&& onGroup)
    {
        numbers_.fill(0);
        int index = 0;
        int count = 0;
        bool minus = false;
        const char* firstBad = nullptr;
        for (const char* c = groups; *c != '\0'; ++c) {
            if (*c >= '0' && *c <= '9') {
                addDigit(index, minus, *c - '0');
            } else if (*c == '-') {
                minus = true;
            } else if (*c == ',' && index + 1 < UpdateGroup::kMaxNumbers) {
                numbers_[static_cast<std::size_t>(++index)] = 0;
                minus = false;
            } else if (*c == '/') {
                if (!onGroup(UpdateGroup{numbers_.data(), index}) || ++count == kMaxGroups) break;
                index = 0;
                minus = false;
                numbers_[0] = 0;
            } else if (firstBad == nullptr) {
                firstBad = c;
            }
        }
        if (firstBad != nullptr) reportBadCharacters(firstBad);
    }

private:
    void addDigit(int index, bool minus, int digit)
    {
        auto& v = numbers_[static_cast<std::size_t>(index)];
        const uint32_t tens = static_cast<uint32_t>(v) * 10u;
        v = static_cast<int32_t>(minus ? tens - static_cast<uint32_t>(digit) : tens + static_cast<uint32_t>(digit));
    }
    static void reportBadCharacters(const char* rest);

    std::array<int32_t, UpdateGroup::kMaxNumbers> numbers_{};
};
