#include "app/Capture/Spectrum.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace wendlow {

namespace {
// FFTW's planner is not thread-safe; executing a plan is.
std::mutex& plannerMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

struct Spectrum::Transform {
    float* frame = nullptr;          // n real samples
    fftwf_complex* bins = nullptr;   // n / 2 + 1 complex bins
    fftwf_plan plan = nullptr;

    Transform() {
        std::lock_guard lock(plannerMutex());
        frame = static_cast<float*>(fftwf_malloc(sizeof(float) * n));
        bins = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (n / 2 + 1)));
        if (frame && bins) plan = fftwf_plan_dft_r2c_1d(n, frame, bins, FFTW_ESTIMATE);
        if (!plan) {
            release();
            throw std::bad_alloc();
        }
    }
    ~Transform() {
        std::lock_guard lock(plannerMutex());
        release();
    }
    void release() {
        if (plan) fftwf_destroy_plan(plan);
        if (frame) fftwf_free(frame);
        if (bins) fftwf_free(bins);
        plan = nullptr;
        frame = nullptr;
        bins = nullptr;
    }
};

std::vector<int> Spectrum::bandEdges(int bands, double sampleRate) {
    std::vector<int> edges;
    if (bands < 0) bands = 0;
    edges.reserve(static_cast<std::size_t>(bands) + 1);
    const double top = std::min(sampleRate / 2.0 - 1.0, 7000.0);
    const double binWidth = sampleRate / static_cast<double>(n);
    for (int i = 0; i <= bands; ++i) {
        const double f = 90.0 * std::pow(top / 90.0, bands == 0 ? 0.0 : static_cast<double>(i) / bands);
        double e = std::trunc(f / binWidth);
        if (!(e >= 1.0)) e = 1.0;  // also catches NaN at nonsensical rates
        e = std::min(e, 511.0);
        edges.push_back(static_cast<int>(e));
    }
    return edges;
}

Spectrum::Spectrum(int bands, double sampleRate)
    : bands_(std::max(bands, 0)),
      sampleRate_(sampleRate),
      fft_(new Transform),
      ring_(n, 0.0f),
      window_(n),
      mags_(n / 2, 0.0f),
      edges_(bandEdges(bands_, sampleRate)),
      ceiling_(static_cast<std::size_t>(bands_), 0.001f),
      smoothed_(static_cast<std::size_t>(bands_), 0.0f) {
    // Hann window, normalised (periodic) form.
    for (int k = 0; k < n; ++k)
        window_[static_cast<std::size_t>(k)] =
            static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * k / static_cast<double>(n))));
}

Spectrum::~Spectrum() { delete fft_; }

const std::vector<float>& Spectrum::analyze(const float* samples, std::size_t count, float gate,
                                            std::size_t stride) {
    for (std::size_t i = 0; i < count; ++i) {
        ring_[static_cast<std::size_t>(ringPos_)] = samples[i * stride];
        ringPos_ = (ringPos_ + 1) % n;
    }
    float* frame = fft_->frame;
    for (int k = 0; k < n; ++k)
        frame[k] = ring_[static_cast<std::size_t>((ringPos_ + k) % n)] * window_[static_cast<std::size_t>(k)];
    fftwf_execute(fft_->plan);
    // The packed real transform this mirrors doubles every bin and keeps the Nyquist value
    // beside the DC value in bin 0.
    const fftwf_complex* bins = fft_->bins;
    {
        const float dc = 2.0f * bins[0][0], nyquist = 2.0f * bins[n / 2][0];
        mags_[0] = dc * dc + nyquist * nyquist;
    }
    for (int k = 1; k < n / 2; ++k) {
        const float re = 2.0f * bins[k][0], im = 2.0f * bins[k][1];
        mags_[static_cast<std::size_t>(k)] = re * re + im * im;
    }
    for (int i = 0; i < bands_; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        const int lo = edges_[ui];
        const int hi = std::max(edges_[ui + 1], lo + 1);
        float sum = 0.0f;
        for (int k = lo; k < hi; ++k) sum += mags_[static_cast<std::size_t>(k)];
        const float rms = std::sqrt(sum / static_cast<float>(hi - lo));
        ceiling_[ui] = std::max(std::max(rms, ceiling_[ui] * 0.995f), 0.002f);
        const float level = std::pow(rms / ceiling_[ui], 0.8f);
        const float target = gate * level;
        if (smoothed_[ui] < target) smoothed_[ui] += (target - smoothed_[ui]) * 0.5f;
        else smoothed_[ui] = smoothed_[ui] * 0.8f;
    }
    return smoothed_;
}

}  // namespace wendlow
