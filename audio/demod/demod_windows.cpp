#include "audio/demod/demod_windows.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr uint32_t kEdge = kDemodOverlap;   // 1024 samples at each end of a frame
constexpr uint32_t kHalfEdge = kEdge / 2;

// The rising half of W's edge: a raised cosine taken to the power 1.71 and
// normalised so that it meets its mirror image at one half.
float overallRise(uint32_t j)
{
    const float angle = static_cast<float>(1 + 2 * j) * 0.0015339808f;
    const float raisedCosine = 0.5f * (1.0f - static_cast<float>(std::cos(static_cast<double>(angle))));
    return std::max(std::pow(raisedCosine, 1.71f), 1e-13f) / 0.6113210320472717f;
}

} // namespace

DemodWindows::DemodWindows()
{
    std::fill(analysisWindow, analysisWindow + kDemodFrameLength, 1.0f);
    for (uint32_t i = 0; i < kEdge; ++i) {
        const float rise = static_cast<float>(0.5 * (1.0 - std::cos(std::numbers::pi * (i + 0.5) / kEdge)));
        analysisWindow[i] = rise;
        analysisWindow[kDemodFrameLength - 1 - i] = rise;
    }

    float overall[kDemodFrameLength];
    std::fill(overall, overall + kDemodFrameLength, 1.0f);
    for (uint32_t k = 0; k < kHalfEdge; ++k) {
        overall[k] = overallRise(k);
        overall[kDemodFrameLength - kHalfEdge + k] = overallRise(3 * kHalfEdge + k);
    }
    for (uint32_t k = 0; k < kHalfEdge; ++k) {
        overall[kHalfEdge + k] = 1.0f - overall[kDemodFrameLength - kHalfEdge + k];
        overall[kDemodHop + k] = 1.0f - overall[k];
    }

    for (uint32_t i = 0; i < kDemodFrameLength; ++i) synthesisWindow[i] = overall[i] / analysisWindow[i];
}
