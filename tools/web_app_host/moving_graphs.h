#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Update-channel records with moving pictures for the graph groups of an
// update request ("id,view,width,height,forced/..." after the session id),
// so that a browser's canvases can be seen to change before the encoder's
// own channel answers. Other groups get no record.
std::vector<uint16_t> movingGraphRecords(std::string_view groups, uint32_t frame);
