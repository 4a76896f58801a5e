#pragma once

#include "web/graphs/graph_column_raster.h"

#include <cstdint>

// Splats into a raster through a copy of the two columns a curve is drawing
// in, held in registers: a curve that moves left to right puts thousands of
// points into the same two columns, and the raster's own store would make
// every point wait for the last one's write. The pair is merged into the
// raster when the curve moves on and when the drawing ends (finish).
class ColumnPairSplatter {
public:
    explicit ColumnPairSplatter(GraphColumnRaster& raster);

    // The same as the raster's operations of the same names.
    void splatPoint(float x, float y)
    {
        const PointCell c = cellOf(x, y);
        splatColumnRows(c.column, c.i, c.j, c.row, c.row);
    }

    void splatColumnRows(int32_t column, int i, int j, int32_t firstRow, int32_t lastRow)
    {
        if (!GraphColumnRaster::inStore(column)) return;
        if (column != column_) moveTo(column);
        const Offsets& o = offsets_[j][i];
        const Lanes first = {firstRow, firstRow, firstRow, firstRow};
        const Lanes last = {-lastRow, -lastRow, -lastRow, -lastRow};
        lower(own_.top, first + o.ownTop);
        lower(own_.negatedBottom, last + o.ownBottom);
        lower(right_.top, first + o.rightTop);
        lower(right_.negatedBottom, last + o.rightBottom);
    }

    // Merges the held columns into the raster.
    void finish();

private:
    using Lanes = int32_t __attribute__((vector_size(16)));
    // Per layer, what one point adds to a column's tops and negated bottoms:
    // 0 for its own row, 1 for the row below, kUnreached for a layer it misses.
    struct Offsets {
        Lanes ownTop;
        Lanes ownBottom;
        Lanes rightTop;
        Lanes rightBottom;
    };
    struct Pair {
        Lanes top;
        Lanes negatedBottom;
    };

    static void lower(Lanes& held, Lanes v) { held = v < held ? v : held; }
    void moveTo(int32_t column);
    void merge(int32_t column, const Pair& pair);
    static Pair empty();

    GraphColumnRaster& raster_;
    Offsets offsets_[8][8]{};
    int32_t column_ = -2;
    Pair own_;
    Pair right_;
};
