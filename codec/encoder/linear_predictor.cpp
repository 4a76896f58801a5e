#include "codec/encoder/linear_predictor.h"

#include "codec/encoder/lag_sums.h"
#include "codec/encoder/levinson_recursion.h"
#include "codec/encoder/prediction_bounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Four single-precision lags side by side in one register; each element is
// multiplied and added on its own.
typedef float FloatLagQuad __attribute__((vector_size(4 * sizeof(float))));

// Single-precision sums of b[i] b[i - L] over i in [from, to) for the lags
// firstLag..firstLag+Count-1 (Count a multiple of four), each in increasing i,
// added onto sums[]. The lags run side by side in registers; each keeps its
// own order.
template <int Count>
[[gnu::always_inline]] inline void addLaggedSums(const float* b, int from, int to, int firstLag, float* sums)
{
    static_assert(Count % 4 == 0 && Count <= 12);
    constexpr int kQuads = Count / 4;
    FloatLagQuad acc[3] = {};
    std::memcpy(acc, sums + firstLag, sizeof(float) * Count);
    FloatLagQuad acc0 = acc[0], acc1 = acc[1], acc2 = acc[2];
    for (int i = from; i < to; ++i) {
        const float x = b[i];
        // b[i - firstLag - 3 - 4q] .. b[i - firstLag - 4q], reversed into lag order.
        FloatLagQuad lagged[3];
        for (int q = 0; q < kQuads; ++q) {
            FloatLagQuad ascending;
            std::memcpy(&ascending, b + i - firstLag - 3 - 4 * q, sizeof ascending);
            lagged[q] = __builtin_shufflevector(ascending, ascending, 3, 2, 1, 0);
        }
        acc0 += x * lagged[0];
        if constexpr (kQuads > 1) acc1 += x * lagged[1];
        if constexpr (kQuads > 2) acc2 += x * lagged[2];
    }
    acc[0] = acc0;
    acc[1] = acc1;
    acc[2] = acc2;
    std::memcpy(sums + firstLag, acc, sizeof(float) * Count);
}

// The oldest edge of each group g of four lags, places 4g..4g+11 (or the
// steps firstStep..endStep-1 of them), added onto sums[4g..4g+3]. The three
// groups are independent and advance side by side.
void addLeadingEdges(const float* b, float* sums, int firstStep = 0, int endStep = 12)
{
    FloatLagQuad acc[3];
    std::memcpy(acc, sums, sizeof acc);
    for (int step = firstStep; step < endStep; ++step) {
        for (int g = 0; g < 3; ++g) {
            const int i = 4 * g + step;
            FloatLagQuad ascending;
            std::memcpy(&ascending, b + i - 4 * g - 3, sizeof ascending);
            acc[g] += b[i] * __builtin_shufflevector(ascending, ascending, 3, 2, 1, 0);
        }
    }
    std::memcpy(sums, acc, sizeof acc);
}

// Multiplies the n newest values of a block of length `length` by the rising
// half of the row at the oldest `taper` values and by its falling half at the
// newest `taper`; a value in both ranges takes both factors.
template <typename T>
void taper(T* b, uint32_t length, uint32_t n, uint32_t taperLength, const std::array<T, kPredictorWindowLength>& row)
{
    T* values = b + (length - n);
    for (uint32_t j = 0; j < std::min(n, taperLength); ++j) values[j] *= row[j];
    for (uint32_t j = n > taperLength ? n - taperLength : 0; j < n; ++j) values[j] *= row[kPredictorWindowLength - n + j];
}

// Places from..to-1 of a block whose place 0 is ring.values[start], in at
// most two runs: up to the ring's end, then from its start.
template <typename T>
void loadPlaces(const T* values, uint32_t length, uint32_t start, uint32_t from, uint32_t to, T* block)
{
    const uint32_t index = (start + from) % length;
    const uint32_t firstRun = std::min(to - from, length - index);
    std::copy(values + index, values + index + firstRun, block + from);
    std::copy(values, values + (to - from - firstRun), block + from + firstRun);
}

// The same for a fixed range: a run that does not reach the ring's end, as
// almost every one, is copied inline.
template <uint32_t From, uint32_t To, typename T>
void loadPlaces(const T* values, uint32_t length, uint32_t start, T* block)
{
    const uint32_t index = (start + From) % length;
    if (index + (To - From) <= length)
        std::memcpy(block + From, values + index, sizeof(T) * (To - From));
    else
        loadPlaces(values, length, start, From, To, block);
}

constexpr int kMiddleEnd = 308;

// The next move of the middle sums: the pair at place 308 comes in, the
// pair at the middle's first place (4g + 12) goes out.
float middleMove(const float* b, int L)
{
    const int d = L % 4;
    return b[kMiddleEnd] * b[kMiddleEnd - L] - b[12 - d] * b[12 - d + L];
}

} // namespace

template <typename T>
LinearPredictor<T>::LinearPredictor() : window(predictorWindows<T>())
{
}

template <typename T>
void LinearPredictor<T>::clearAnalysis()
{
    std::fill(std::begin(analysis), std::end(analysis), T(0));
    for (auto& row : matrix) std::fill(std::begin(row), std::end(row), T(0));
    carriedWritten = 0;
}

// With a full history every block is tapered by row 16: its oldest 16 places
// by the row's first half, its newest 16 by the second.
template <>
void LinearPredictor<double>::carrySums(const ReconstructionRing<double>& ring, double (&r)[P + 1])
{
    static_assert(N == kLagBlockLength && P == kDoubleOrder && kGuard == kDoubleLags);
    const auto& row = window[16];
    const LagSumsVariant& sums = lagSums();
    constexpr uint32_t kTaper = 16;
    const auto newest = [&](uint32_t k) { return ring.values[(ring.writePos - k) & (N - 1)]; };
    if (carriedWritten == ring.written) {
        // All but the newest place were summed during the previous sample.
        nextReversed[0] = newest(1) * row[kPredictorWindowLength - 1];
        std::copy(std::begin(nextSums), std::end(nextSums), r);
        sums.reversedSums(nextReversed, N - 1, N, r);
    } else {
        double* reversed = nextReversed;
        for (uint32_t k = 0; k < N; ++k) reversed[k] = newest(k + 1);
        for (uint32_t j = 0; j < kTaper; ++j) reversed[N - 1 - j] *= row[j];
        for (uint32_t j = 0; j < kTaper; ++j) reversed[j] *= row[kPredictorWindowLength - 1 - j];
        std::fill(std::begin(r), std::end(r), 0.0);
        sums.reversedSums(reversed, 0, N, r);
    }
    // The next block: place i holds what is now k = 127 - i samples back; its
    // newest place is filled in by the next sample. Its untapered middle is
    // this block's, one place older; the tapered ends are made afresh.
    std::copy_backward(nextReversed + kTaper, nextReversed + (N - 1 - kTaper), nextReversed + (N - kTaper));
    for (uint32_t k = 1; k <= kTaper; ++k) nextReversed[k] = newest(k);
    for (uint32_t k = 1; k < kTaper; ++k) nextReversed[k] *= row[kPredictorWindowLength - 1 - k];
    for (uint32_t j = 0; j < kTaper; ++j) nextReversed[N - 1 - j] = newest(N - 1 - j) * row[j];
    std::fill(std::begin(nextSums), std::end(nextSums), 0.0);
    carriedWritten = ring.written + 1;
}

template <>
void LinearPredictor<double>::update(ReconstructionRing<double>& ring)
{
    const uint32_t n = std::min<uint32_t>(ring.written, N);
    if (n == N) {
        double r[kDoubleLags];
        carrySums(ring, r);
        lagSums().levinsonWithNextSums(r, matrix, Shape::kErrorFloor, nextReversed, nextSums);
        return;
    }
    carriedWritten = 0;
    double* b = block();
    std::fill(b, b + (N - n), 0.0);
    // The n newest values in two runs: up to the ring's end, then from its start.
    const uint32_t start = (ring.writePos - n) & (N - 1);
    const uint32_t firstRun = std::min(n, N - start);
    std::copy(ring.values + start, ring.values + start + firstRun, b + (N - n));
    std::copy(ring.values, ring.values + (n - firstRun), b + (N - n) + firstRun);
    const uint32_t row = (n >= 32 || n < 16) ? 16 : n / 2;
    taper(b, N, n, 16, window[row]);
    double r[kDoubleLags];
    lagSums().sums128(b, r);
    levinsonRecursion<double, P>(r, matrix, Shape::kErrorFloor);
}


// The full window carries the autocorrelation of its untapered middle from
// sample to sample: the middle of lag L (group g = L / 4) spans places 4g + 12
// to 307, its edges 4g..4g+11 and 308..319. The middle is summed afresh after
// every clear or reload and then moved on by one pair out, one pair in.
template <>
void LinearPredictor<float>::sumsAfresh(ReconstructionRing<float>& ring, uint32_t n, float (&r)[P + 1])
{
    const uint32_t start = (ring.writePos + N - n) % N;
    float* b = block();
    if (n == N && !ring.recomputeMiddle) {
        loadPlaces<0, 21>(ring.values, N, start, b);
        loadPlaces<296, N>(ring.values, N, start, b);
    } else {
        std::fill(b, b + (N - n), 0.0f);
        loadPlaces(ring.values, N, start, 0, n, b + (N - n));
    }
    taper(b, N, n, 8, window[8]);

    if (n < N) {
        // The zeros before the history add only +0 products, which leave a
        // sum that starts at +0 as it is: the sums start at the history.
        addLaggedSums<P + 1>(b, static_cast<int>(N - n), N, 0, r);
        ring.recomputeMiddle = true;
        return;
    }
    // Middle sums (afresh only after a clear or reload), then the edges:
    // places 4g..4g+11 of each group of four lags, then 308..319.
    float fresh[P + 1] = {};
    if (ring.recomputeMiddle)
        for (int g = 0; g < 3; ++g) addLaggedSums<4>(b, 4 * g + 12, kMiddleEnd, 4 * g, fresh);
    float edge[P + 1] = {};
    addLeadingEdges(b, edge);
    addLaggedSums<P + 1>(b, kMiddleEnd, N, 0, edge);
    for (int L = 0; L <= P; ++L) {
        const double middle = ring.recomputeMiddle ? static_cast<double>(fresh[L]) : ring.middleSums[L];
        r[L] = static_cast<float>(middle) + edge[L];
        ring.middleSums[L] = middle + static_cast<double>(middleMove(b, L));
    }
    ring.recomputeMiddle = false;
}

// The same sums from what the previous sample prepared: only the products of
// the newest place remain, the last of each edge sum's additions.
template <>
void LinearPredictor<float>::carriedSums(ReconstructionRing<float>& ring, float (&r)[P + 1])
{
    float* b = nextBlock + kGuard;
    b[N - 1] = ring.values[(ring.writePos + N - 1) % N] * window[8][kPredictorWindowLength - 1];
    float edge[P + 1];
    std::memcpy(edge, nextSums, sizeof edge);
    addLaggedSums<P + 1>(b, N - 1, N, 0, edge);
    // Into a local first: r might overlap this predictor's fields, which would
    // keep the loop from running in vectors.
    float sums[P + 1];
    for (int L = 0; L <= P; ++L) {
        const double middle = ring.middleSums[L];
        sums[L] = static_cast<float>(middle) + edge[L];
        ring.middleSums[L] = middle + static_cast<double>(nextMoved[L]);
    }
    std::memcpy(r, sums, sizeof sums);
}

namespace {

// Step Stage of the next sample's preparation: its block but the newest
// place (which the next sample holds at ring.writePos), tapered by row 8, and
// the sums that do not involve that place. The steps run one after each of
// the first eight stages of the recursion, beside its chain of dependent
// operations; each fixed at compile time, so its loops unroll, and not
// inlined, as the recursion keeps most registers.
template <int Stage>
[[gnu::noinline]] void prepareNext(LinearPredictor<float>& predictor, const ReconstructionRing<float>& ring)
{
    constexpr uint32_t N = LinearPredictor<float>::N;
    constexpr int P = LinearPredictor<float>::P;
    float* b = predictor.nextBlock + LinearPredictor<float>::kGuard;
    if constexpr (Stage == 1) {
        const uint32_t start = (ring.writePos + 1) % N;
        loadPlaces<0, 21>(ring.values, N, start, b);
        loadPlaces<296, N - 1>(ring.values, N, start, b);
        const auto& row = predictor.window[8];
        for (uint32_t j = 0; j < 8; ++j) b[j] *= row[j];
        for (uint32_t j = N - 8; j < N - 1; ++j) b[j] *= row[kPredictorWindowLength - N + j];
        std::fill(std::begin(predictor.nextSums), std::end(predictor.nextSums), 0.0f);
    } else if constexpr (Stage <= 4) {
        addLeadingEdges(b, predictor.nextSums, 4 * (Stage - 2), 4 * (Stage - 1));
    } else if constexpr (Stage <= 7) {
        addLaggedSums<P + 1>(b, kMiddleEnd + 4 * (Stage - 5), std::min<int>(kMiddleEnd + 4 * (Stage - 4), N - 1), 0,
                             predictor.nextSums);
    } else {
        for (int L = 0; L <= P; ++L) predictor.nextMoved[L] = middleMove(b, L);
    }
}

template <typename StageConstant>
void prepareAfter(StageConstant, LinearPredictor<float>& predictor, const ReconstructionRing<float>& ring)
{
    if constexpr (StageConstant::value <= 8) prepareNext<StageConstant::value>(predictor, ring);
}

} // namespace

template <>
void LinearPredictor<float>::update(ReconstructionRing<float>& ring)
{
    const uint32_t n = std::min<uint32_t>(ring.written, N);
    ring.recomputeMiddle = ring.recomputeMiddle || n < N;
    float r[P + 1] = {};
    if (n == N && !ring.recomputeMiddle && carriedWritten == ring.written)
        carriedSums(ring, r);
    else
        sumsAfresh(ring, n, r);
    if (n < N) {
        carriedWritten = 0;
        levinsonRecursion<float, P>(r, matrix, Shape::kErrorFloor);
        return;
    }
    levinsonRecursion<float, P>(r, matrix, Shape::kErrorFloor, [&](auto stage) { prepareAfter(stage, *this, ring); });
    carriedWritten = ring.written + 1;
}

template <typename T>
T LinearPredictor<T>::predict(ReconstructionRing<T>& ring) const
{
    const auto weigh = [&](auto back) {
        T p = 0;
        for (int k = 1; k <= P; ++k) p += coefficients()[k] * back(k);
        return p;
    };
    // The P newest values lie before the write position, but for the few
    // positions at which they wrap around the ring's end.
    const uint32_t at = ring.writePos;
    const T p = at >= static_cast<uint32_t>(P) ? weigh([&](int k) { return ring.values[at - k]; })
                                               : weigh([&](int k) { return ring.back(k, N); });
    return boundedPrediction(p, predictionLimit, ring);
}

template struct LinearPredictor<double>;
template struct LinearPredictor<float>;
