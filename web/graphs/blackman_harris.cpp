#include "web/graphs/blackman_harris.h"

#include "platform/real_fft.h"

#include <cmath>

namespace {

constexpr double kA0 = 0.3635819;
constexpr double kA1 = 0.4891775;
constexpr double kA2 = 0.1365995;
constexpr double kA3 = 0.0106411;
// 2 pi, 4 pi and 6 pi rounded to single precision, as the cosines take them.
constexpr float kTwoPi = 6.2831855f;
constexpr float kFourPi = 12.566371f;
constexpr float kSixPi = 18.849556f;

} // namespace

BlackmanHarris::BlackmanHarris() { setSize(kStartOrder); }

void BlackmanHarris::setSize(int order)
{
    if (order == order_ || order < 1 || order > kMaxOrder) return;
    order_ = order;
    size_ = int32_t{1} << order;
    taperLength_ = size_ / 2;
    computeWindow();
}

// The rising half of the periodic window of length 2m; the cosines are taken
// in single precision and summed in double.
void BlackmanHarris::computeWindow()
{
    const auto m = static_cast<float>(taperLength_);
    for (int32_t i = 0; i < taperLength_; ++i) {
        const float t = static_cast<float>(i) / m * 0.5f;
        const double c1 = std::cos(kTwoPi * t);
        const double c2 = std::cos(kFourPi * t);
        const double c3 = std::cos(kSixPi * t);
        taper_[static_cast<std::size_t>(i)] = static_cast<float>(kA0 - kA1 * c1 + kA2 * c2 - kA3 * c3);
    }
}

void BlackmanHarris::applyWindow(float* samples) const
{
    for (int32_t j = 0; j < taperLength_; ++j) {
        const float w = taper_[static_cast<std::size_t>(j)];
        samples[j] *= w;
        samples[size_ - 1 - j] *= w;
    }
}

void BlackmanHarris::process()
{
    const auto n = static_cast<std::size_t>(size_);
    const auto m = static_cast<std::size_t>(taperLength_);
    // The taper spans the whole frame: sample j and sample N - 1 - j share w[j].
    for (std::size_t j = 0; j < n; ++j) {
        const BinPair& in = binPairs_[j];
        const float w = taper_[j < m ? j : n - 1 - j];
        windowedPairs_[2 * j] = w * in.firstRe;
        windowedPairs_[2 * j + 1] = w * in.secondRe;
    }
    for (std::size_t j = 0; j < n; ++j) {
        splitFirst_[j] = windowedPairs_[2 * j];
        splitSecond_[j] = windowedPairs_[2 * j + 1];
    }
    const platform::RealFft* fft = platform::RealFft::forOrder(order_);
    if (fft == nullptr) return;
    fft->forward(splitFirst_.data());
    fft->forward(splitSecond_.data());
    for (std::size_t k = 0; k <= n / 2; ++k)
        binPairs_[k] = {splitFirst_[2 * k], splitFirst_[2 * k + 1], splitSecond_[2 * k], splitSecond_[2 * k + 1]};
    resultReady_ = true;
}
