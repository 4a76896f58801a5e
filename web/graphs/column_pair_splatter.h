#pragma once

#include "web/graphs/graph_column_raster.h"

#include <cstdint>

// Splats into a raster through a copy of the two columns a curve is drawing
// in, held in two registers: a curve that moves left to right puts thousands
// of points into the same two columns, and the raster's own store would make
// every point wait for the last one's write. The pair is merged into the
// raster when the curve moves on and when the drawing ends (finish). Small
// and wholly inline, so that a drawing loop keeps it out of memory.
class ColumnPairSplatter {
public:
    // The rows the pair holds: a waveform's canvas is at most 2047 rows high.
    static constexpr int32_t kMaxRow = 4095;

    explicit ColumnPairSplatter(GraphColumnRaster& raster) : raster_(&raster) {}

    // The same as the raster's operations of the same names, for rows 0 to kMaxRow.
    void splatPoint(float x, float y)
    {
        const PointCell c = cellOf(x, y);
        splatColumnRows(c.column, c.i, c.j, c.row, c.row);
    }

    void splatColumnRows(int32_t column, int i, int j, int32_t firstRow, int32_t lastRow)
    {
        if (!GraphColumnRaster::inStore(column)) return;
        if (column != column_) moveTo(column);
        const SplatLanes& o = raster_->splatLanes(j, i);
        top_ = lower(top_, lanesOf(firstRow) + o.top);
        negatedBottom_ = lower(negatedBottom_, lanesOf(-lastRow) + o.negatedBottom);
    }

    // Merges the held columns into the raster.
    void finish()
    {
        if (column_ >= 0) {
            merge<0>(column_);
            merge<GraphColumnRaster::kLayers>(column_ + 1);
        }
        column_ = -2;
        top_ = kNone;
        negatedBottom_ = kNone;
    }

private:
    static constexpr int16_t kEmpty = 32767;
    static constexpr PairLanes kNone = {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty};

    static PairLanes lanesOf(int32_t row)
    {
        const auto r = static_cast<int16_t>(row);
        return PairLanes{r, r, r, r, r, r, r, r};
    }
    static PairLanes lower(PairLanes held, PairLanes v) { return v < held ? v : held; }
    // The right column's lanes become the own column's, the right column empty.
    static PairLanes shifted(PairLanes v) { return __builtin_shufflevector(v, kNone, 4, 5, 6, 7, 8, 9, 10, 11); }

    void moveTo(int32_t column)
    {
        if (column != column_ + 1) {
            finish();
            column_ = column;
            return;
        }
        merge<0>(column_);
        top_ = shifted(top_);
        negatedBottom_ = shifted(negatedBottom_);
        column_ = column;
    }

    // Layers 1 to 3 of one held column (lanes from kFirstLane on); the discard
    // layer is never read. Lanes are taken by constant index only, which keeps
    // the pair out of memory.
    template <int kFirstLane>
    void merge(int32_t column)
    {
        mergeLayer<kFirstLane, 1>(column);
        mergeLayer<kFirstLane, 2>(column);
        mergeLayer<kFirstLane, 3>(column);
    }

    template <int kFirstLane, int kLayer>
    void mergeLayer(int32_t column)
    {
        const int16_t top = top_[kFirstLane + kLayer];
        if (top < GraphColumnRaster::kUnreachedRow / 2)
            raster_->reachRows(kLayer, column, top, -negatedBottom_[kFirstLane + kLayer]);
    }

    GraphColumnRaster* raster_;
    int32_t column_ = -2;
    PairLanes top_ = kNone;
    PairLanes negatedBottom_ = kNone;
};
