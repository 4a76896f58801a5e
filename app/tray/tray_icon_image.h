#pragma once

#include <array>
#include <cstdint>

// The 16 x 16 notification-area icon, drawn at run time: a blue gradient
// background and a "T" mark in a main and a shade colour. Pixels are
// 0x00RRGGBB, row 0 at the top.
class TrayIconImage {
public:
    static constexpr int kSize = 16;

    struct Colours {
        uint32_t main;
        uint32_t shade;
    };
    static constexpr Colours kStartColours{0x9090FF, 0x5868BF};
    static constexpr Colours kRunningColours{0xFFFFFF, 0x8F9FBF};

    explicit TrayIconImage(Colours colours);

    uint32_t pixel(int row, int column) const { return pixels_[static_cast<std::size_t>(row) * kSize + static_cast<std::size_t>(column)]; }
    // The pixels as ARGB32 in network byte order, fully opaque: the form of a
    // StatusNotifierItem icon pixmap.
    std::array<uint8_t, kSize * kSize * 4> argbBigEndian() const;

private:
    std::array<uint32_t, kSize * kSize> pixels_{};
};
