#pragma once

#include <array>
#include <cstdint>

// The anti-aliased picture of one spectrum or waveform drawing: every plotted
// point is spread over the four pixels around it, each pixel is put on one of
// three drawing layers (or the discard layer 0) by its share of the point, and
// per layer and column only the topmost and bottommost rows reached are kept.
// The browser draws each layer of a column as one vertical stroke.
// Where a point lies: its pixel and the eighths of the pixel, truncated toward zero.
struct PointCell {
    int32_t column;
    int32_t row;
    int i; // horizontal eighth
    int j; // vertical eighth
};

inline PointCell cellOf(float x, float y)
{
    const auto cx = static_cast<int32_t>(x);
    const auto cy = static_cast<int32_t>(y);
    return {cx, cy, static_cast<int>((x - static_cast<float>(cx)) * 8.0f) & 7,
            static_cast<int>((y - static_cast<float>(cy)) * 8.0f) & 7};
}

// The rows of the four layers of a point's own column (lanes 0 to 3) and of
// the column to its right (lanes 4 to 7) side by side.
using PairLanes = int16_t __attribute__((vector_size(16)));

// What one point adds, lane by lane, to the tops and the negated bottoms held
// for its column pair: 0 for its own row, 1 for the row below, kUnreachedRow
// for a layer it misses.
struct SplatLanes {
    PairLanes top;
    PairLanes negatedBottom;
};

class GraphColumnRaster {
public:
    static constexpr int kColumns = 4096;
    static constexpr int kLayers = 4;
    static constexpr int32_t kNoTop = 9999;
    static constexpr int32_t kNoBottom = 0;
    static constexpr int32_t kNoUpperMark = 0;
    static constexpr int32_t kNoLowerMark = 9999;
    // Far beyond any row a column pair holds, so that a layer a point misses keeps what it had.
    static constexpr int16_t kUnreachedRow = 16384;

    GraphColumnRaster();

    // Empties layers 1 to 3 and the marks of columns 0 to count - 1.
    void clearColumns(int count);
    // Adds one point (pixel coordinates, 0,0 the top-left corner of the top-left pixel).
    void splatPoint(float x, float y);
    // Widens the rows a layer reached in a column to firstRow .. lastRow.
    void reachRows(int layer, int column, int32_t firstRow, int32_t lastRow)
    {
        Span& span = spans_[column][layer];
        span.top = span.top < firstRow ? span.top : firstRow;
        span.bottom = span.bottom > lastRow ? span.bottom : lastRow;
    }
    // Whether a point's column and its right-hand neighbour lie inside the store.
    static bool inStore(int32_t column)
    {
        return static_cast<uint32_t>(column) < static_cast<uint32_t>(kColumns - 1);
    }
    // Adds the points at horizontal eighth i and vertical eighth j of the pixels
    // of one column from row firstRow down to row lastRow: the same pixels and
    // layers as splatting each of them, at the cost of one.
    void splatColumnRows(int32_t column, int i, int j, int32_t firstRow, int32_t lastRow);

    int32_t top(int layer, int column) const { return spans_[column][layer].top; }
    int32_t bottom(int layer, int column) const { return spans_[column][layer].bottom; }
    int32_t upperMark(int column) const { return upperMark_[column]; }
    int32_t lowerMark(int column) const { return lowerMark_[column]; }
    // The layers of the four neighbours (own, right, below, below right) of a
    // point at vertical eighth j and horizontal eighth i of its pixel.
    const std::array<uint8_t, 4>& splatLayers(int j, int i) const { return splat_[j][i]; }
    // The same as lanes to add to a column pair's rows.
    const SplatLanes& splatLanes(int j, int i) const { return lanes_[j][i]; }

    // The six column words the browser strokes: tops of layers 1..3 and
    // bottoms of layers 3..1 plus one, a missing layer collapsed onto its neighbour.
    void columnWords(int column, uint16_t* out) const;

    // What the last waveform drawing set: how far the browser moves its old
    // picture and the first column it repaints.
    int32_t scroll = 0;
    int32_t firstColumn = 0;

private:
    // The rows a layer reached in a column; the four layers of a column share
    // one cache line, since a point touches every layer of two columns.
    struct Span {
        int32_t top;
        int32_t bottom;
    };

    std::array<std::array<std::array<uint8_t, 4>, 8>, 8> splat_{};
    SplatLanes lanes_[8][8]{};
    alignas(64) Span spans_[kColumns][kLayers]{};
    int32_t upperMark_[kColumns]{};
    int32_t lowerMark_[kColumns]{};
};
