#pragma once

#include <array>
#include <cstdint>

// The anti-aliased picture of one spectrum or waveform drawing: every plotted
// point is spread over the four pixels around it, each pixel is put on one of
// three drawing layers (or the discard layer 0) by its share of the point, and
// per layer and column only the topmost and bottommost rows reached are kept.
// The browser draws each layer of a column as one vertical stroke.
class GraphColumnRaster {
public:
    static constexpr int kColumns = 4096;
    static constexpr int kLayers = 4;
    static constexpr int32_t kNoTop = 9999;
    static constexpr int32_t kNoBottom = 0;
    static constexpr int32_t kNoUpperMark = 0;
    static constexpr int32_t kNoLowerMark = 9999;

    GraphColumnRaster();

    // Empties layers 1 to 3 and the marks of columns 0 to count - 1.
    void clearColumns(int count);
    // Adds one point (pixel coordinates, 0,0 the top-left corner of the top-left pixel).
    void splatPoint(float x, float y);

    int32_t top(int layer, int column) const { return spans_[column][layer].top; }
    int32_t bottom(int layer, int column) const { return spans_[column][layer].bottom; }
    int32_t upperMark(int column) const { return upperMark_[column]; }
    int32_t lowerMark(int column) const { return lowerMark_[column]; }
    // The layers of the four neighbours (own, right, below, below right) of a
    // point at vertical eighth j and horizontal eighth i of its pixel.
    const std::array<uint8_t, 4>& splatLayers(int j, int i) const { return splat_[j][i]; }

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

    void reach(int layer, int column, int32_t row);

    std::array<std::array<std::array<uint8_t, 4>, 8>, 8> splat_{};
    alignas(64) Span spans_[kColumns][kLayers];
    int32_t upperMark_[kColumns];
    int32_t lowerMark_[kColumns];
};
