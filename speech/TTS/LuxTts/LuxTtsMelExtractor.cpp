#include "speech/TTS/LuxTts/LuxTtsMelExtractor.hpp"

#include "speech/Shared/Audio/FFTWPlanner.hpp"
#include "speech/TTS/LuxTts/LuxTtsConstants.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

constexpr int kFFT = LuxTtsConstants::nFFT;
constexpr int kBins = kFFT / 2 + 1;
constexpr int kMels = LuxTtsConstants::nMels;

std::vector<float> periodicHannWindow(int length) {
    std::vector<float> w(static_cast<std::size_t>(length));
    const float twoPi = 6.283185f;
    for (int i = 0; i < length; ++i)
        w[static_cast<std::size_t>(i)] =
            (1.0f - std::cos(static_cast<float>(i) * twoPi / static_cast<float>(length))) * 0.5f;
    return w;
}

std::vector<float> htkMelFilterbank(int nFFT, int nMels, int sampleRate) {
    const double nyquist = sampleRate / 2.0;
    const double melMax = 2595.0 * std::log10(1.0 + nyquist / 700.0);
    std::vector<double> f(static_cast<std::size_t>(nMels + 2));
    for (int i = 0; i < nMels + 2; ++i) {
        const double mel = melMax * i / (nMels + 1) + 0.0;
        f[static_cast<std::size_t>(i)] = 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
    }
    const int bins = nFFT / 2 + 1;
    std::vector<float> table(static_cast<std::size_t>(nMels * bins), 0.0f);
    for (int j = 0; j < nMels; ++j) {
        const double f0 = f[static_cast<std::size_t>(j)], f1 = f[static_cast<std::size_t>(j + 1)],
                     f2 = f[static_cast<std::size_t>(j + 2)];
        for (int k = 0; k < bins; ++k) {
            const double b = nyquist * k / (nFFT / 2);
            const double down = (b - f0) / (f1 - f0);
            const double up = (f2 - b) / (f2 - f1);
            double w = std::min(down, up);
            if (!(w >= 0.0)) w = 0.0;
            table[static_cast<std::size_t>(j * bins + k)] = static_cast<float>(w);
        }
    }
    return table;
}

}  // namespace

struct LuxTtsMelExtractor::Impl {
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
};

const std::vector<float>& LuxTtsMelExtractor::hannWindow() {
    static const std::vector<float> w = periodicHannWindow(kFFT);
    return w;
}

const std::vector<float>& LuxTtsMelExtractor::melFilterbank() {
    static const std::vector<float> t = htkMelFilterbank(kFFT, kMels, LuxTtsConstants::melSampleRate);
    return t;
}

LuxTtsMelExtractor::LuxTtsMelExtractor() : impl_(std::make_unique<Impl>()) {
    (void)hannWindow();
    (void)melFilterbank();
    std::lock_guard lock(fftwPlannerMutex());
    impl_->in = fftwf_alloc_real(kFFT);
    impl_->out = fftwf_alloc_complex(kBins);
    if (impl_->in && impl_->out) impl_->plan = fftwf_plan_dft_r2c_1d(kFFT, impl_->in, impl_->out, FFTW_ESTIMATE);
}

LuxTtsMelExtractor::~LuxTtsMelExtractor() {
    std::lock_guard lock(fftwPlannerMutex());
    if (impl_->plan) fftwf_destroy_plan(impl_->plan);
    if (impl_->in) fftwf_free(impl_->in);
    if (impl_->out) fftwf_free(impl_->out);
}

std::vector<float> LuxTtsMelExtractor::reflectPad(const std::vector<float>& audio) {
    const auto a = static_cast<std::ptrdiff_t>(audio.size());
    std::vector<float> padded(audio.size() + kFFT);
    for (std::ptrdiff_t k = 0; k < 512; ++k)
        padded[static_cast<std::size_t>(k)] = audio[static_cast<std::size_t>(std::min(a - 1, 512 - k))];
    std::copy(audio.begin(), audio.end(), padded.begin() + 512);
    for (std::ptrdiff_t j = 0; j < 512; ++j)
        padded[static_cast<std::size_t>(512 + a + j)] =
            audio[static_cast<std::size_t>(std::max<std::ptrdiff_t>(a - 2 - j, 0))];
    return padded;
}

std::vector<std::vector<float>> LuxTtsMelExtractor::extract(const std::vector<float>& audio) const {
    if (audio.size() < 128 || !impl_->plan) return {};
    const std::vector<float> padded = reflectPad(audio);
    const std::size_t frames = frameCount(audio.size());
    const auto& window = hannWindow();
    const auto& bank = melFilterbank();
    std::vector<float> magnitude(kBins);
    std::vector<std::vector<float>> out(frames, std::vector<float>(kMels));
    for (std::size_t t = 0; t < frames; ++t) {
        const float* frame = padded.data() + static_cast<std::size_t>(LuxTtsConstants::hopLength) * t;
        for (int n = 0; n < kFFT; ++n) impl_->in[n] = frame[n] * window[static_cast<std::size_t>(n)];
        fftwf_execute(impl_->plan);
        for (int k = 0; k < kBins; ++k) {
            const float re = impl_->out[k][0], im = impl_->out[k][1];
            magnitude[static_cast<std::size_t>(k)] = std::sqrt(re * re + im * im);
        }
        for (int j = 0; j < kMels; ++j) {
            const float* row = bank.data() + static_cast<std::size_t>(j) * kBins;
            float sum = 0.0f;
            for (int k = 0; k < kBins; ++k) sum += row[k] * magnitude[static_cast<std::size_t>(k)];
            out[t][static_cast<std::size_t>(j)] = std::log(std::max(sum, LuxTtsConstants::logMelFloor));
        }
    }
    return out;
}

}  // namespace ostrel
