/*
 * Turns the graph groups of an update request into 16-bit words that draw moving test pictures.
 * movingGraphRecords cuts the request at each slash, reads four numbers per group and lets
 * graphType choose the layout; record then writes a header, the words of column for each x and a
 * check word. Nothing is kept between calls: the motion comes from the frame number alone.
 */
#include "moving_graphs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

constexpr uint16_t kWave = 1;
constexpr uint16_t kMpx = 2;
constexpr uint16_t kCheckWord = 9999;
constexpr int kMaxWidth = 1024;  // keeps a waveform record inside one WebSocket frame

uint16_t graphType(long id)
{
    if (id == 10251) return kMpx;
    if (id == 10252 || id == 10389 || id == 10390) return kWave;
    return 0;
}

// Three nested runs around a row that moves with x and the frame number.
void column(std::vector<uint16_t>& out, int x, int height, uint32_t frame)
{
    const double centre = height / 2.0 + std::sin(x / 17.0 + frame / 5.0) * height / 3.0;
    // Leaves room for the offsets -6 to +7 below: at height 200 the row stays within 6 to 192, so
    // the words stay within 0 to 199.
    const int row = std::clamp(static_cast<int>(centre), 6, std::max(6, height - 8));
    for (int offset : {-6, -3, 0}) out.push_back(static_cast<uint16_t>(row + offset));
    for (int offset : {1, 4, 7}) out.push_back(static_cast<uint16_t>(row + offset));
}

void record(std::vector<uint16_t>& out, uint16_t type, long id, long view, int width, int height, uint32_t frame)
{
    const std::size_t start = out.size();
    out.insert(out.end(), {type, 0, static_cast<uint16_t>(id), static_cast<uint16_t>(view)});
    out.insert(out.end(), {static_cast<uint16_t>(width), static_cast<uint16_t>(height), 1, 1});
    if (type == kWave) out.insert(out.end(), {1, static_cast<uint16_t>(std::max(0, width - 4)), 0, 2048});
    for (int x = 0; x < width; ++x) {
        column(out, x, height, frame);
        if (type == kWave) out.insert(out.end(), {0, 9999});
    }
    // Filled in last, as the size is known only now. It leaves out the first three words and the
    // check word: an MPX record of width 100 has 8 + 600 words here, so 605 is stored.
    out[start + 1] = static_cast<uint16_t>(out.size() - start - 3);
    out.push_back(kCheckWord);
}

} // namespace

std::vector<uint16_t> movingGraphRecords(std::string_view groups, uint32_t frame)
{
    std::vector<uint16_t> out;
    while (!groups.empty()) {
        const auto end = groups.find('/');
        const std::string group(groups.substr(0, end));
        groups = end == std::string_view::npos ? std::string_view() : groups.substr(end + 1);
        long fields[4] = {};
        const char* at = group.c_str();
        // A missing number reads as 0, and text that is no number holds the parse there, so the
        // fields after it are 0 too and the group gets no record.
        for (long& field : fields) {
            char* next = nullptr;
            field = std::strtol(at, &next, 10);
            at = *next == ',' ? next + 1 : next;
        }
        const uint16_t type = graphType(fields[0]);
        const int width = static_cast<int>(std::clamp(fields[2], 0L, static_cast<long>(kMaxWidth)));
        const int height = static_cast<int>(std::clamp(fields[3], 0L, 2047L));
        if (type != 0 && width > 0 && height > 16) record(out, type, fields[0], fields[1], width, height, frame);
    }
    return out;
}
