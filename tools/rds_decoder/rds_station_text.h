#pragma once

#include "tools/rds_decoder/rds_block_sync.h"

#include <string>

// The programme service name and radio text that correct groups 0A and 2A
// spell out; characters not received yet are spaces.
struct RdsStationText {
    std::string ps = std::string(8, ' ');
    std::string radioText = std::string(64, ' ');

    void take(const ReceivedGroup& group);
    // The radio text up to its carriage return.
    std::string radioTextShown() const { return radioText.substr(0, radioText.find('\r')); }
};

unsigned rdsGroupType(const ReceivedGroup& group);  // 0..15
bool rdsVersionB(const ReceivedGroup& group);
