/*
 * Writes the characters of version A groups with four valid blocks into fixed-width texts, at the
 * place their segment address names.
 */
#include "tools/rds_decoder/rds_station_text.h"

namespace {

void put(std::string& text, std::size_t at, uint16_t characters)
{
    text[at] = static_cast<char>(characters >> 8);
    text[at + 1] = static_cast<char>(characters & 0xFF);
}

} // namespace

unsigned rdsGroupType(const ReceivedGroup& group) { return group.blocks[1] >> 12; }
bool rdsVersionB(const ReceivedGroup& group) { return (group.blocks[1] >> 11) & 1u; }

void RdsStationText::take(const ReceivedGroup& group)
{
    if (!group.allValid() || rdsVersionB(group)) return;
    const unsigned segment = group.blocks[1] & 0x0Fu;
    // Two address bits keep the write within eight characters: segment 3 fills 6 and 7.
    if (rdsGroupType(group) == 0) put(ps, 2 * (segment & 3u), group.blocks[3]);
    if (rdsGroupType(group) == 2) {
        // Segment 15 fills 60 to 63, the last four.
        put(radioText, 4 * segment, group.blocks[2]);
        put(radioText, 4 * segment + 2, group.blocks[3]);
    }
}
