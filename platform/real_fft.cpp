#include "platform/real_fft.h"

#include "platform/aligned_new.h"

#include <fftw3.h>

#include <array>
#include <memory>
#include <mutex>

namespace platform {

namespace {

fftwf_plan plan(void* p) { return static_cast<fftwf_plan>(p); }
fftwf_complex* complexView(float* p) { return reinterpret_cast<fftwf_complex*>(p); }

// The planner reads the alignment of the arrays it is given, so it plans on
// 64-byte aligned scratch arrays, the alignment every caller's buffer has.
struct PlanningArrays {
    explicit PlanningArrays(std::size_t n)
        : samples(static_cast<float*>(alignedAlloc((n + 2) * sizeof(float))))
        , spectrum(static_cast<float*>(alignedAlloc((n + 2) * sizeof(float))))
    {
    }
    ~PlanningArrays()
    {
        alignedFree(samples);
        alignedFree(spectrum);
    }
    float* samples;
    float* spectrum;
};

using SetupTable = std::array<std::unique_ptr<RealFft>, RealFft::kMaxOrder + 1>;

SetupTable& setups()
{
    static SetupTable table;
    return table;
}

std::once_flag preparedOnce;
bool allPrepared = false;

} // namespace

RealFft::RealFft(int order)
    : size_(std::size_t{1} << order)
{
    PlanningArrays arrays(size_);
    if (arrays.samples == nullptr || arrays.spectrum == nullptr) return;
    const int n = static_cast<int>(size_);
    make(aligned_, n, arrays.samples, arrays.spectrum, FFTW_ESTIMATE);
    make(unaligned_, n, arrays.samples, arrays.spectrum, FFTW_ESTIMATE | FFTW_UNALIGNED);
}

RealFft::~RealFft()
{
    destroy(aligned_);
    destroy(unaligned_);
}

void RealFft::make(Plans& plans, int n, float* samples, float* spectrum, unsigned flags)
{
    plans.forwardInPlace = fftwf_plan_dft_r2c_1d(n, samples, complexView(samples), flags);
    plans.forwardOutOfPlace = fftwf_plan_dft_r2c_1d(n, samples, complexView(spectrum), flags);
    plans.inverseInPlace = fftwf_plan_dft_c2r_1d(n, complexView(samples), samples, flags);
    // The caller's spectrum is const: the out-of-place inverse must not use it
    // as scratch space.
    plans.inverseOutOfPlace = fftwf_plan_dft_c2r_1d(n, complexView(spectrum), samples, flags | FFTW_PRESERVE_INPUT);
}

void RealFft::destroy(Plans& plans)
{
    for (void* p : {plans.forwardInPlace, plans.forwardOutOfPlace, plans.inverseInPlace, plans.inverseOutOfPlace}) {
        if (p != nullptr) fftwf_destroy_plan(plan(p));
    }
}

bool RealFft::valid(const Plans& plans)
{
    return plans.forwardInPlace != nullptr && plans.forwardOutOfPlace != nullptr && plans.inverseInPlace != nullptr
        && plans.inverseOutOfPlace != nullptr;
}

// A plan made on aligned arrays may use aligned vector loads; it may only be
// executed on arrays of the same alignment.
const RealFft::Plans& RealFft::plansFor(const float* a, const float* b) const
{
    const bool alignedArrays = fftwf_alignment_of(const_cast<float*>(a)) == 0
        && fftwf_alignment_of(const_cast<float*>(b)) == 0;
    return alignedArrays ? aligned_ : unaligned_;
}

bool RealFft::prepareAll()
{
    // The planner is not thread-safe; planning happens once, here, and the
    // plans are only executed afterwards.
    std::call_once(preparedOnce, [] {
        bool ok = true;
        for (int order = kMinOrder; order <= kMaxOrder; ++order) {
            std::unique_ptr<RealFft> setup(new RealFft(order));
            if (valid(setup->aligned_) && valid(setup->unaligned_)) {
                setups()[order] = std::move(setup);
            } else {
                ok = false;
            }
        }
        allPrepared = ok;
    });
    return allPrepared;
}

const RealFft* RealFft::forOrder(int order)
{
    if (order < kMinOrder || order > kMaxOrder) return nullptr;
    prepareAll();
    return setups()[order].get();
}

void RealFft::forward(float* data) const
{
    fftwf_execute_dft_r2c(plan(plansFor(data, data).forwardInPlace), data, complexView(data));
}

void RealFft::forward(const float* samples, float* spectrum) const
{
    // Planned without FFTW_DESTROY_INPUT: a real-to-complex plan leaves its
    // input untouched.
    fftwf_execute_dft_r2c(plan(plansFor(samples, spectrum).forwardOutOfPlace), const_cast<float*>(samples),
                          complexView(spectrum));
}

void RealFft::inverse(float* data) const
{
    data[1] = 0.0f;
    data[size_ + 1] = 0.0f;
    fftwf_execute_dft_c2r(plan(plansFor(data, data).inverseInPlace), complexView(data), data);
    scale(data);
}

void RealFft::inverse(const float* spectrum, float* samples) const
{
    // Planned with FFTW_PRESERVE_INPUT: the spectrum is only read.
    fftwf_execute_dft_c2r(plan(plansFor(spectrum, samples).inverseOutOfPlace),
                          reinterpret_cast<fftwf_complex*>(const_cast<float*>(spectrum)), samples);
    scale(samples);
}

void RealFft::scale(float* samples) const
{
    // 1/N is a power of two, so the product is exactly the quotient.
    const float factor = 1.0f / static_cast<float>(size_);
    for (std::size_t i = 0; i < size_; ++i) samples[i] *= factor;
}

} // namespace platform
