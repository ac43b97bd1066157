#include "speech/ASR/Cohere/CohereMelSpectrogram.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "speech/Shared/Audio/FFTWPlanner.hpp"

namespace ostrel {

struct CohereMelSpectrogram::Plan {
    fftwf_plan plan = nullptr;
    int n = 0;
    ~Plan() {
        std::lock_guard lock(fftwPlannerMutex());
        if (plan) fftwf_destroy_plan(plan);
    }
};

namespace {

constexpr float kTwoPi = 6.283185f;
constexpr float kFSp = 66.666664f;        // 200 / 3
constexpr float kLogStep = 0.068751775f;  // ln(6.4) / 27

float hzToMel(float f) { return f < 1000.0f ? f / kFSp : 15.0f + std::log(f / 1000.0f) / kLogStep; }
float melToHz(float m) { return m < 15.0f ? kFSp * m : 1000.0f * std::exp((m - 15.0f) * kLogStep); }

}  // namespace

CohereMelSpectrogram::Config CohereMelSpectrogram::Config::forCohereModels() {
    return {16000, 400, 160, 128, 0.0f, 8000.0f, 0.97f, 2.0f, 5.9604645e-8f, 1e-5f};
}

CohereMelSpectrogram::CohereMelSpectrogram(const Config& config) : config_(config) {
    nFFT_ = 1;
    if (config.winLength >= 2)
        while (nFFT_ < config.winLength) nFFT_ *= 2;

    std::vector<float> window(static_cast<std::size_t>(std::max(config.winLength, 0)), 0.0f);
    if (config.winLength >= 2)
        for (int n = 0; n < config.winLength; ++n)
            window[static_cast<std::size_t>(n)] =
                0.5f * (1.0f - std::cos(static_cast<float>(n) * kTwoPi / static_cast<float>(config.winLength - 1)));
    paddedWindow_.assign(static_cast<std::size_t>(nFFT_), 0.0f);
    const int offset = (nFFT_ - static_cast<int>(window.size())) / 2;
    for (std::size_t i = 0; i < window.size() && offset + static_cast<int>(i) < nFFT_; ++i)
        paddedWindow_[static_cast<std::size_t>(offset) + i] = window[i];

    melFilter_ = slaneyMelFilter(config.sampleRate, nFFT_, config.nMels, config.fMin, config.fMax);

    plan_ = std::make_unique<Plan>();
    plan_->n = nFFT_;
    {
        std::lock_guard lock(fftwPlannerMutex());
        float* in = fftwf_alloc_real(static_cast<std::size_t>(nFFT_));
        fftwf_complex* out = fftwf_alloc_complex(static_cast<std::size_t>(nFFT_ / 2 + 1));
        if (in && out) plan_->plan = fftwf_plan_dft_r2c_1d(nFFT_, in, out, FFTW_ESTIMATE);
        fftwf_free(in);
        fftwf_free(out);
    }
    if (!plan_->plan) throw std::runtime_error("vDSP.FFT setup failed for n=" + std::to_string(nFFT_));
}

CohereMelSpectrogram::~CohereMelSpectrogram() = default;

std::vector<std::vector<float>> CohereMelSpectrogram::slaneyMelFilter(int sampleRate, int nFFT, int nMels, float fMin,
                                                                       float fMax) {
    const int bins = nFFT / 2 + 1;
    std::vector<float> freq(static_cast<std::size_t>(bins));
    for (int k = 0; k < bins; ++k)
        freq[static_cast<std::size_t>(k)] = static_cast<float>(sampleRate) * static_cast<float>(k) / static_cast<float>(nFFT);
    const float melMin = hzToMel(fMin), melMax = hzToMel(fMax);
    std::vector<float> points(static_cast<std::size_t>(nMels + 2));
    for (int j = 0; j < nMels + 2; ++j)
        points[static_cast<std::size_t>(j)] =
            melToHz(melMin + static_cast<float>(j) * (melMax - melMin) / static_cast<float>(nMels + 1));
    std::vector<std::vector<float>> filter(static_cast<std::size_t>(std::max(nMels, 0)),
                                           std::vector<float>(static_cast<std::size_t>(bins), 0.0f));
    for (int b = 0; b < nMels; ++b) {
        const float L = points[static_cast<std::size_t>(b)], C = points[static_cast<std::size_t>(b + 1)],
                    U = points[static_cast<std::size_t>(b + 2)];
        const float down = std::max(C - L, 1e-10f), up = std::max(U - C, 1e-10f);
        auto& row = filter[static_cast<std::size_t>(b)];
        for (int k = 0; k < bins; ++k) {
            const float F = freq[static_cast<std::size_t>(k)];
            if (F < L || F > U) continue;
            row[static_cast<std::size_t>(k)] = F <= C ? (F - L) / down : (U - F) / up;
        }
        const float scale = (U - L) <= 1e-10f ? 2e10f : 2.0f / (U - L);
        for (float& v : row) v *= scale;
    }
    return filter;
}

int CohereMelSpectrogram::validFrameCount(long long samples) const {
    return static_cast<int>(std::max(samples, 0LL) / config_.hopLength);
}

CohereMelSpectrogram::Output CohereMelSpectrogram::compute(const std::vector<float>& audio) const {
    const std::size_t N = audio.size();
    std::vector<float> y = audio;
    if (config_.preemph != 0.0f && N >= 2)
        for (std::size_t i = N - 1; i >= 1; --i) y.at(i) = audio.at(i) - config_.preemph * audio.at(i - 1);

    const std::size_t P = static_cast<std::size_t>(nFFT_ / 2);
    std::vector<float> padded(N + 2 * P, 0.0f);
    std::copy(y.begin(), y.end(), padded.begin() + static_cast<std::ptrdiff_t>(P));
    const long long span = static_cast<long long>(padded.size()) - nFFT_;
    const int T = span < 0 ? 0 : static_cast<int>(span / config_.hopLength) + 1;
    const int bins = nFFT_ / 2 + 1;

    // Power values bin by bin, each bin holding all frames.
    std::vector<float> power(static_cast<std::size_t>(bins) * static_cast<std::size_t>(T), 0.0f);
    float* frame = fftwf_alloc_real(static_cast<std::size_t>(nFFT_));
    fftwf_complex* spectrum = fftwf_alloc_complex(static_cast<std::size_t>(bins));
    for (int t = 0; t < T; ++t) {
        const float* start = padded.data() + static_cast<std::size_t>(t) * static_cast<std::size_t>(config_.hopLength);
        for (int n = 0; n < nFFT_; ++n) frame[n] = start[n] * paddedWindow_[static_cast<std::size_t>(n)];
        fftwf_execute_dft_r2c(plan_->plan, frame, spectrum);
        for (int k = 0; k < bins; ++k) {
            const float re = spectrum[k][0], im = spectrum[k][1];
            const bool edge = k == 0 || (nFFT_ % 2 == 0 && k == nFFT_ / 2);
            const float magnitude = edge ? std::fabs(re) : std::sqrt(re * re + im * im);
            power[static_cast<std::size_t>(k) * static_cast<std::size_t>(T) + static_cast<std::size_t>(t)] =
                std::pow(magnitude, config_.magPower);
        }
    }
    fftwf_free(frame);
    fftwf_free(spectrum);

    Output out;
    out.mel.assign(static_cast<std::size_t>(config_.nMels), std::vector<float>(static_cast<std::size_t>(T), 0.0f));
    for (int b = 0; b < config_.nMels; ++b) {
        auto& band = out.mel[static_cast<std::size_t>(b)];
        const auto& weights = melFilter_[static_cast<std::size_t>(b)];
        for (int k = 0; k < bins; ++k) {
            const float w = weights[static_cast<std::size_t>(k)];
            if (w == 0.0f) continue;
            const float* p = power.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(T);
            for (int t = 0; t < T; ++t) band[static_cast<std::size_t>(t)] += w * p[t];
        }
        for (float& v : band) v = std::log(config_.logZeroGuard + v);
    }

    const int V = validFrameCount(static_cast<long long>(N));
    out.validFrames = V;
    if (V > 1) {
        for (auto& band : out.mel) {
            // Sums in double, so that a band of equal values has exactly that value as mean.
            double sum = 0.0;
            for (int t = 0; t < V; ++t) sum += band[static_cast<std::size_t>(t)];
            const float mean = static_cast<float>(sum / V);
            double squares = 0.0;
            for (int t = 0; t < V; ++t) {
                const double d = static_cast<double>(band[static_cast<std::size_t>(t)] - mean);
                squares += d * d;
            }
            float deviation = static_cast<float>(std::sqrt(squares / (V - 1)));
            if (!std::isfinite(deviation)) deviation = 0.0f;
            for (int t = 0; t < V; ++t)
                band[static_cast<std::size_t>(t)] = (band[static_cast<std::size_t>(t)] - mean) / (deviation + config_.cmvnEpsilon);
        }
    }
    for (auto& band : out.mel)
        for (int t = std::max(V, 0); t < T; ++t) band[static_cast<std::size_t>(t)] = 0.0f;
    return out;
}

CohereMelSpectrogram::Padded CohereMelSpectrogram::padOrTruncate(std::vector<std::vector<float>> mel, int validFrames,
                                                                 int fixedFrames) {
    Padded out;
    if (mel.empty()) {
        out.mel = std::move(mel);
        return out;
    }
    out.featureLength = std::min(fixedFrames, validFrames);
    const int current = static_cast<int>(mel.front().size());
    if (fixedFrames != current) {
        for (auto& band : mel) {
            if (static_cast<int>(band.size()) > fixedFrames) band.resize(static_cast<std::size_t>(fixedFrames));
            else if (fixedFrames > current) band.insert(band.end(), static_cast<std::size_t>(fixedFrames - current), 0.0f);
        }
    }
    out.mel = std::move(mel);
    return out;
}

}  // namespace ostrel
