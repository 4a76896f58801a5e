/*
 * Gathers, per layer, the span of rows reached in the current column and in the one to its right,
 * and passes a column's spans to the raster once the work moves on. Bottom rows are held negated,
 * so for tops and bottoms alike the smaller value reaches further. A last finish() is needed, or
 * the final two columns stay unmerged.
 */
#include "web/graphs/column_pair_splatter.h"

namespace {

// Far beyond any row, so that a layer a point misses keeps what it had.
constexpr int32_t kUnreached = 1 << 20;

} // namespace

ColumnPairSplatter::ColumnPairSplatter(GraphColumnRaster& raster) : raster_(raster), own_(empty()), right_(empty())
{
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            const auto& layers = raster.splatLayers(j, i);
            Offsets& o = offsets_[j][i];
            for (int layer = 0; layer < GraphColumnRaster::kLayers; ++layer) {
                // Neighbours 0 and 1 lie on the point's row, 2 and 3 on the row below.
                const bool own = layers[0] == layer;
                const bool ownBelow = layers[2] == layer;
                const bool right = layers[1] == layer;
                const bool rightBelow = layers[3] == layer;
                // A layer holding both rows takes its top from the point's row and its bottom from
                // the row below: at row 5, top 5 and negated bottom -5 - 1 = -6, so rows 5 to 6.
                o.ownTop[layer] = own ? 0 : ownBelow ? 1 : kUnreached;
                o.ownBottom[layer] = ownBelow ? -1 : own ? 0 : kUnreached;
                o.rightTop[layer] = right ? 0 : rightBelow ? 1 : kUnreached;
                o.rightBottom[layer] = rightBelow ? -1 : right ? 0 : kUnreached;
            }
        }
}

ColumnPairSplatter::Pair ColumnPairSplatter::empty()
{
    const Lanes none = {kUnreached, kUnreached, kUnreached, kUnreached};
    return {none, none};
}

void ColumnPairSplatter::merge(int32_t column, const Pair& pair)
{
    for (int layer = 0; layer < GraphColumnRaster::kLayers; ++layer)
        if (pair.top[layer] < kUnreached / 2)
            raster_.reachRows(layer, column, pair.top[layer], -pair.negatedBottom[layer]);
}

void ColumnPairSplatter::finish()
{
    if (column_ >= 0) {
        merge(column_, own_);
        merge(column_ + 1, right_);
    }
    // From -2, a move to column 0 isn't mistaken for a step to the right.
    column_ = -2;
    own_ = empty();
    right_ = empty();
}

void ColumnPairSplatter::moveTo(int32_t column)
{
    // One step right: the old right column becomes the current one with its spans kept, so only
    // the column left behind is merged.
    if (column == column_ + 1) {
        merge(column_, own_);
        own_ = right_;
        right_ = empty();
        column_ = column;
        return;
    }
    finish();
    column_ = column;
}
