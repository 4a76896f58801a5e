#pragma once

#include <cstdio>
#include <string>

// An NMEA sentence with its checksum and line end: body is what stands
// between "$" and "*".
inline std::string nmea(const std::string& body)
{
    unsigned char sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}
