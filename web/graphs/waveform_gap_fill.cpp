#include "web/graphs/waveform_gap_fill.h"

#include <algorithm>

namespace {

// Sub-points of unit row steps, drawn one run per eighth column of x, a
// stretch of exact rows at a time, with one float step where y leaves its binade.
class UnitRowGap {
public:
    UnitRowGap(float px, float py, float dx, float dy) : steps_(px, dx), py_(py), up_(dy > 0.0f)
    {
        usable_ = (dy == 1.0f || dy == -1.0f) && py >= 0.0f;
    }

    // Draws sub-points 1 to count, as far as they are of this kind; returns how many.
    int32_t draw(ColumnPairSplatter& pen, int32_t count)
    {
        if (!usable_ || !steps_.holds(count) || !(py_ < static_cast<float>(ColumnPairSplatter::kMaxRow - count)))
            return 0;
        int32_t done = 0;
        while (done < count) {
            const int32_t exact = std::min(count - done, exactRowSteps(py_, up_));
            if (exact > 0) {
                drawEighthRuns(pen, steps_, GapRows(py_, up_), done, exact);
                py_ += static_cast<float>(up_ ? exact : -exact);
                done += exact;
            } else if (up_) {
                // y leaves its binade: this step rounds, and y has a new eighth.
                ++done;
                py_ += 1.0f;
                pen.splatPoint(steps_.x(done), py_);
            } else {
                break;
            }
        }
        return done;
    }

    float x(int32_t t) const { return steps_.x(t); }
    float y() const { return py_; }

private:
    XSteps steps_;
    float py_;
    bool up_;
    bool usable_ = false;
};

} // namespace

void fillWaveformGap(ColumnPairSplatter& pen, float px, float py, float dx, float dy, int32_t count)
{
    UnitRowGap gap(px, py, dx, dy);
    int32_t done = gap.draw(pen, count);
    if (done > 0) {
        px = gap.x(done);
        py = gap.y();
    }
    for (; done < count; ++done) {
        px += dx;
        py += dy;
        pen.splatPoint(px, py);
    }
}
