/*
 * Composes the icon once, in the constructor, by laying a fixed glyph over a computed gradient,
 * and converts the stored pixels to bytes only when argbBigEndian() is called.
 */
#include "app/tray/tray_icon_image.h"

namespace {

// The mark's pixels inside rows 2..13 and columns 2..13: 'M' main colour,
// 'S' shade (the right and lower edges of the strokes), '.' background.
constexpr const char* kGlyph[TrayIconImage::kSize] = {
    "................", "................", "..MMMMMMMMMMMM..", "..MMMMMMMMMMMM..",
    "...SSSSMMSSSSS..", "......MMS.......", "......MMS.......", "......MMS.......",
    "......MMS.......", "......MMS.......", "......MMS.......", "......MMS.......",
    "......MMS.......", ".......SS.......", "................", "................",
};

uint32_t background(int row)
{
    const auto r = static_cast<uint32_t>(row);
    // Red and green rise by 1 a row and blue by 8, so row 15 gives 0x2F4FF8; no channel passes
    // 0xFF, so none carries into its neighbour.
    return ((0x20 + r) << 16) | ((0x40 + r) << 8) | (0x80 + 8 * r);
}

} // namespace

TrayIconImage::TrayIconImage(Colours colours)
{
    for (int row = 0; row < kSize; ++row) {
        for (int column = 0; column < kSize; ++column) {
            const char mark = kGlyph[row][column];
            uint32_t value = background(row);
            if (mark == 'M') value = colours.main;
            else if (mark == 'S') value = colours.shade;
            pixels_[static_cast<std::size_t>(row) * kSize + static_cast<std::size_t>(column)] = value;
        }
    }
}

std::array<uint8_t, TrayIconImage::kSize * TrayIconImage::kSize * 4> TrayIconImage::argbBigEndian() const
{
    std::array<uint8_t, kSize * kSize * 4> bytes{};
    for (std::size_t i = 0; i < pixels_.size(); ++i) {
        // The stored top byte is 0, which would read as fully transparent, so alpha is written
        // here. Shifts make the order independent of the host: 0x9090FF becomes FF 90 90 FF.
        bytes[4 * i] = 0xFF;
        bytes[4 * i + 1] = static_cast<uint8_t>(pixels_[i] >> 16);
        bytes[4 * i + 2] = static_cast<uint8_t>(pixels_[i] >> 8);
        bytes[4 * i + 3] = static_cast<uint8_t>(pixels_[i]);
    }
    return bytes;
}
