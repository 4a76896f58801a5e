#include "web/graphs/graph_column_raster.h"

#include <algorithm>
#include <cmath>

namespace {

// The layer of each neighbour for a point at eighths (j, i): bilinear shares,
// scaled so that the largest share lands on layer 2 or 3, then cut into four
// bands of 64.
std::array<uint8_t, 4> splatRule(int j, int i)
{
    const float fy = static_cast<float>(j) * 0.125f;
    const float fx = static_cast<float>(i) * 0.125f;
    const float w[4] = {(1.0f - fy) * (1.0f - fx), (1.0f - fy) * fx, (1.0f - fx) * fy, fx * fy};
    float m = std::max({w[1], w[2], w[3]});
    if (w[0] > m) m = w[0];
    const float scale = 224.0f / std::pow(m, 0.75f);
    std::array<uint8_t, 4> layers{};
    for (int k = 0; k < 4; ++k) {
        const int v = std::min(static_cast<int>(w[k] * scale), 207);
        layers[static_cast<std::size_t>(k)] = static_cast<uint8_t>(v >> 6);
    }
    return layers;
}

// The splat rule of one point as lanes: neighbours 0 and 1 lie on the point's
// row, 2 and 3 on the row below.
SplatLanes lanesOf(const std::array<uint8_t, 4>& layers)
{
    constexpr int16_t none = GraphColumnRaster::kUnreachedRow;
    SplatLanes lanes{};
    for (int layer = 0; layer < GraphColumnRaster::kLayers; ++layer) {
        const bool own = layers[0] == layer;
        const bool ownBelow = layers[2] == layer;
        const bool right = layers[1] == layer;
        const bool rightBelow = layers[3] == layer;
        const int r = layer + GraphColumnRaster::kLayers;
        lanes.top[layer] = own ? 0 : ownBelow ? 1 : none;
        lanes.negatedBottom[layer] = ownBelow ? -1 : own ? 0 : none;
        lanes.top[r] = right ? 0 : rightBelow ? 1 : none;
        lanes.negatedBottom[r] = rightBelow ? -1 : right ? 0 : none;
    }
    return lanes;
}

int32_t clampRow(int32_t row) { return std::clamp(row, 0, 32767); }

} // namespace

GraphColumnRaster::GraphColumnRaster()
{
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            const auto& layers = splat_[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = splatRule(j, i);
            lanes_[j][i] = lanesOf(layers);
        }
    for (auto& column : spans_) column[0] = Span{kNoTop, kNoBottom};
    clearColumns(kColumns);
}

void GraphColumnRaster::clearColumns(int count)
{
    const int n = std::clamp(count, 0, kColumns);
    for (int column = 0; column < n; ++column)
        for (int layer = 1; layer < kLayers; ++layer) spans_[column][layer] = Span{kNoTop, kNoBottom};
    std::fill_n(upperMark_, n, kNoUpperMark);
    std::fill_n(lowerMark_, n, kNoLowerMark);
}

void GraphColumnRaster::splatColumnRows(int32_t column, int i, int j, int32_t firstRow, int32_t lastRow)
{
    // The callers keep their points inside the cleared run; a point whose
    // pixels would lie outside the store is dropped rather than written past it.
    if (!inStore(column)) return;
    const auto& layers = splat_[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
    reachRows(layers[0], column, firstRow, lastRow);
    reachRows(layers[1], column + 1, firstRow, lastRow);
    reachRows(layers[2], column, firstRow + 1, lastRow + 1);
    reachRows(layers[3], column + 1, firstRow + 1, lastRow + 1);
}

void GraphColumnRaster::splatPoint(float x, float y)
{
    const PointCell c = cellOf(x, y);
    splatColumnRows(c.column, c.i, c.j, c.row, c.row);
}

void GraphColumnRaster::columnWords(int column, uint16_t* out) const
{
    const Span* s = spans_[column];
    int32_t t1 = clampRow(s[1].top);
    int32_t t2 = clampRow(s[2].top);
    int32_t t3 = clampRow(s[3].top);
    int32_t b3 = clampRow(s[3].bottom);
    int32_t b2 = clampRow(s[2].bottom);
    int32_t b1 = clampRow(s[1].bottom);
    if (t2 == kNoTop) t2 = t1;
    if (t3 == kNoTop) t3 = t2;
    if (b3 == 0) b3 = t3;
    if (b2 == 0) b2 = b3;
    if (b1 == 0) b1 = b2;
    if (b2 == 0) b2 = b1;
    if (b3 == 0) b3 = b2;
    if (t3 == 0) t3 = b3;
    if (t2 == 0) t2 = t3;
    if (t1 == 0) t1 = t2;
    const int32_t words[6] = {t1, t2, t3, b3 + 1, b2 + 1, b1 + 1};
    for (int k = 0; k < 6; ++k) out[k] = static_cast<uint16_t>(words[k]);
}
