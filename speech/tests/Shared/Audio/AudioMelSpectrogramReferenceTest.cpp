// The log-mel arithmetic against plain computations of the same thing. The paths: the same
// padded, pre-emphasised signal, the same window, the same FFTW transform, then every filter
// row's full dot product with the power spectrum in bin order and the logarithm. The band
// projection: the full rows' dot products. Both must match bit for bit, whatever shortcuts
// the library takes.
#include <gtest/gtest.h>

#include <fftw3.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "speech/Shared/Audio/AudioMelSpectrogram.hpp"
#include "speech/Shared/Audio/MelFilterBands.hpp"

using namespace ostrel;
using Mel = AudioMelSpectrogram;

namespace melreference {

struct Config {
    std::string name;
    int sampleRate, nMels, nFFT, hop, win;
    float preemph;
    int padTo;
    float logFloor;
    Mel::LogFloorMode floorMode;
    bool periodic;
};

const Config kConfigs[] = {
    {"standard front end", 16000, 128, 512, 160, 400, 0.97f, 1, 5.9604645e-8f, Mel::LogFloorMode::additive, false},
    {"80 bands padded to 8", 16000, 80, 512, 160, 400, 0.97f, 8, 5.9604645e-8f, Mel::LogFloorMode::additive, false},
    {"clamped, periodic, no pre-emphasis", 8000, 23, 256, 80, 200, 0.0f, 1, 1e-10f, Mel::LogFloorMode::clamped, true},
    {"odd transform length", 8000, 10, 201, 80, 201, 0.5f, 1, 5.9604645e-8f, Mel::LogFloorMode::additive, false},
    // More bands than the bins can fill: some filters have no weight at all.
    {"more bands than bins", 16000, 300, 512, 160, 400, 0.97f, 1, 5.9604645e-8f, Mel::LogFloorMode::additive, false},
    {"window fills the transform", 16000, 64, 400, 160, 400, 0.0f, 1, 5.9604645e-8f, Mel::LogFloorMode::additive,
     false},
};

// Noise, a loud tone, a silent stretch and a quiet tail: energy in every band and bands at the floor.
std::vector<float> testSignal(std::size_t n, int rate) {
    std::mt19937 rng(23);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        float v = noise(rng) + static_cast<float>(0.6 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * 3100 * t));
        if (i > n / 2 && i < n / 2 + 900) v = 0.0f;
        if (i > 3 * n / 4) v *= 1e-4f;
        x[i] = v;
    }
    return x;
}

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Power spectrum, dense projection and logarithm of nFFT-sample frames.
class PlainLogMel {
public:
    PlainLogMel(const Config& c, const Mel& mel) : c_(c), bank_(mel.getFilterbank()), bins_(c.nFFT / 2 + 1) {
        in_ = fftwf_alloc_real(static_cast<std::size_t>(c.nFFT));
        out_ = fftwf_alloc_complex(static_cast<std::size_t>(bins_));
        plan_ = fftwf_plan_dft_r2c_1d(c.nFFT, in_, out_, FFTW_ESTIMATE);
    }
    ~PlainLogMel() {
        fftwf_destroy_plan(plan_);
        fftwf_free(in_);
        fftwf_free(out_);
    }
    PlainLogMel(const PlainLogMel&) = delete;
    PlainLogMel& operator=(const PlainLogMel&) = delete;

    std::vector<float> operator()(const std::vector<float>& frame) const {
        std::copy(frame.begin(), frame.end(), in_);
        fftwf_execute(plan_);
        std::vector<float> power(static_cast<std::size_t>(bins_));
        for (int k = 0; k < bins_; ++k) power[k] = out_[k][0] * out_[k][0] + out_[k][1] * out_[k][1];
        std::vector<float> values(static_cast<std::size_t>(c_.nMels));
        for (int m = 0; m < c_.nMels; ++m) {
            float e = 0;
            for (int k = 0; k < bins_; ++k) e += bank_[m][k] * power[k];
            if (c_.floorMode == Mel::LogFloorMode::additive) values[m] = std::log(e + c_.logFloor);
            else values[m] = e <= c_.logFloor ? std::log(c_.logFloor) : std::log(e);
        }
        return values;
    }

private:
    Config c_;
    std::vector<std::vector<float>> bank_;
    int bins_;
    float* in_;
    fftwf_complex* out_;
    fftwf_plan plan_;
};

// Frame-major features of the flat paths, built step by step from the audio.
std::vector<float> plainFlat(const Config& c, const Mel& mel, const std::vector<float>& audio, float last,
                             bool centre, std::optional<int> expected, bool emphasise) {
    const long n = static_cast<long>(audio.size());
    const long pad = centre ? c.nFFT / 2 : 0;
    std::vector<float> padded(static_cast<std::size_t>(n + 2 * pad), 0.0f);
    for (long k = 0; k < n; ++k) {
        if (!emphasise) padded[pad + k] = audio[k];
        else if (k == 0) padded[pad] = audio[0] - last * c.preemph;
        else padded[pad + k] = audio[k] + audio[k - 1] * -c.preemph;
    }
    long frames = centre ? (n + 2 * (c.nFFT / 2) - c.win) / c.hop + 1 : std::max(0L, (n - c.nFFT) / c.hop + 1);
    if (expected) frames = *expected;
    const auto window = mel.getHannWindow();
    const PlainLogMel logMel(c, mel);
    const long offset = (c.nFFT - c.win) / 2;
    std::vector<float> out;
    for (long t = 0; t < frames; ++t) {
        std::vector<float> frame(static_cast<std::size_t>(c.nFFT), 0.0f);
        for (long j = 0; j < c.win; ++j) {
            const long s = t * c.hop + offset + j;
            if (s < static_cast<long>(padded.size())) frame[offset + j] = padded[s] * window[j];
        }
        const auto values = logMel(frame);
        out.insert(out.end(), values.begin(), values.end());
    }
    return out;
}

// Index of the first value whose bits differ, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (bits(a[i]) != bits(b[i])) return static_cast<long>(i);
    return -1;
}

TEST(AudioMelSpectrogramReference, FlatPathsMatchThePlainComputationBitForBit) {
    for (const auto& c : kConfigs) {
        SCOPED_TRACE(c.name);
        // One object for every call, as the owners use it: nothing may carry over between calls.
        Mel mel(c.sampleRate, c.nMels, c.nFFT, c.hop, c.win, c.preemph, c.padTo, c.logFloor, c.floorMode, c.periodic);
        const auto audio = testSignal(static_cast<std::size_t>(c.sampleRate / 2), c.sampleRate);
        const std::vector<float> shortBuffer(audio.begin(), audio.begin() + c.nFFT + 3 * c.hop + 7);
        const float last = 0.25f;
        const auto natural = (static_cast<long>(audio.size()) + 2 * (c.nFFT / 2) - c.win) / c.hop + 1;
        const int pastTheEnd = static_cast<int>(natural) + 7;

        struct Call {
            std::string what;
            const std::vector<float>* audio;
            bool centre;
            std::optional<int> expected;
        } calls[] = {
            {"centred", &audio, true, std::nullopt},
            {"pre-padded", &audio, false, std::nullopt},
            {"frames past the audio", &audio, true, pastTheEnd},
            // The last frames reach the end of the audio itself, not of centre padding.
            {"pre-padded, frames past the audio", &audio, false, pastTheEnd},
            {"short buffer", &shortBuffer, true, std::nullopt},
            {"short buffer, pre-padded", &shortBuffer, false, std::nullopt},
            {"centred again", &audio, true, std::nullopt},
        };
        for (const auto& call : calls) {
            SCOPED_TRACE(call.what);
            const auto mode = call.centre ? Mel::PaddingMode::center : Mel::PaddingMode::prePadded;
            const auto r = mel.computeFlatTransposed(*call.audio, last, mode, call.expected);
            const auto plain = plainFlat(c, mel, *call.audio, last, call.centre, call.expected, c.preemph != 0.0f);
            ASSERT_EQ(r.melLength * c.nMels, static_cast<int>(plain.size()));
            ASSERT_EQ(r.numFrames % c.padTo, 0);
            std::vector<float> valid(r.mel.begin(), r.mel.begin() + static_cast<long>(plain.size()));
            const long at = firstDifference(valid, plain);
            ASSERT_EQ(at, -1) << "frame " << at / c.nMels << " band " << at % c.nMels << ": " << valid[at] << " vs "
                              << plain[at];
            for (auto i = plain.size(); i < r.mel.size(); ++i) ASSERT_EQ(bits(r.mel[i]), 0u) << "padding frame";
        }

        // The mel-major path: the same values, one band a row, always pre-emphasised.
        const auto flat = mel.computeFlat(audio, last);
        const auto plain = plainFlat(c, mel, audio, last, true, std::nullopt, true);
        ASSERT_EQ(flat.melLength, natural);
        std::vector<float> frameMajor;
        for (int t = 0; t < flat.melLength; ++t)
            for (int m = 0; m < c.nMels; ++m) frameMajor.push_back(flat.mel[static_cast<std::size_t>(m) * flat.numFrames + t]);
        const long at = firstDifference(frameMajor, plain);
        ASSERT_EQ(at, -1) << "mel-major, frame " << at / c.nMels << " band " << at % c.nMels;
    }
}

TEST(AudioMelSpectrogramReference, PlainPathMatchesThePlainComputationBitForBit) {
    for (const auto& c : kConfigs) {
        SCOPED_TRACE(c.name);
        const Mel mel(c.sampleRate, c.nMels, c.nFFT, c.hop, c.win, c.preemph, c.padTo, c.logFloor, c.floorMode,
                      c.periodic);
        const auto audio = testSignal(static_cast<std::size_t>(c.sampleRate / 3), c.sampleRate);
        const auto r = mel.compute(audio);
        const long frames = (static_cast<long>(audio.size()) - c.win) / c.hop + 1;
        ASSERT_EQ(r.melLength, frames);
        const auto window = mel.getHannWindow();
        const PlainLogMel logMel(c, mel);
        for (long t = 0; t < frames; ++t) {
            // No pre-emphasis, no padding, the window at the start of the frame.
            std::vector<float> frame(static_cast<std::size_t>(c.nFFT), 0.0f);
            for (long j = 0; j < c.win; ++j) frame[j] = audio[t * c.hop + j] * window[j];
            const auto values = logMel(frame);
            for (int m = 0; m < c.nMels; ++m)
                ASSERT_EQ(bits(r.mel[0][m][t]), bits(values[m])) << "frame " << t << " band " << m;
        }
    }
}

// The full rows' dot products, in bin order.
std::vector<float> denseProjection(const std::vector<std::vector<float>>& rows, const std::vector<float>& power) {
    std::vector<float> e(rows.size(), 0.0f);
    for (std::size_t m = 0; m < rows.size(); ++m)
        for (std::size_t k = 0; k < power.size(); ++k) e[m] += rows[m][k] * power[k];
    return e;
}

// Power spectra over twenty decades, with exact zeros among them.
std::vector<float> randomPowerSpectrum(std::size_t bins, std::mt19937& rng) {
    std::uniform_real_distribution<float> decade(-12.0f, 8.0f);
    std::vector<float> p(bins);
    for (std::size_t k = 0; k < bins; ++k) p[k] = k % 7 == 3 ? 0.0f : std::pow(10.0f, decade(rng));
    return p;
}

TEST(MelFilterBands, RunsOfTheStandardFilterbank) {
    const auto rows = AudioMelSpectrogram::melFilterbank(512, 128, 16000, 0, 8000);
    const MelFilterBands bands(rows);
    ASSERT_EQ(bands.bandCount(), 128);
    int weights = 0;
    for (int m = 0; m < 128; ++m) {
        SCOPED_TRACE(m);
        const int first = bands.firstBin(m), count = bands.binCount(m);
        ASSERT_GT(count, 0);
        EXPECT_NE(rows[m][first], 0.0f);
        EXPECT_NE(rows[m][first + count - 1], 0.0f);
        for (int k = 0; k < 257; ++k)
            if (k < first || k >= first + count) ASSERT_EQ(rows[m][k], 0.0f) << "bin " << k << " left out";
        weights += count;
    }
    // The lowest filter holds bin 1 alone; all filters together hold a few weights per bin.
    EXPECT_EQ(bands.firstBin(0), 1);
    EXPECT_EQ(bands.binCount(0), 1);
    EXPECT_LT(weights, 3 * 257);
}

TEST(MelFilterBands, ProjectionEqualsTheFullRowsBitForBit) {
    struct Case {
        std::string name;
        std::vector<std::vector<float>> rows;
    } cases[] = {
        {"standard", AudioMelSpectrogram::melFilterbank(512, 128, 16000, 0, 8000)},
        {"80 bands", AudioMelSpectrogram::melFilterbank(512, 80, 16000, 0, 8000)},
        {"odd transform", AudioMelSpectrogram::melFilterbank(201, 10, 8000, 0, 4000)},
        {"empty filters", AudioMelSpectrogram::melFilterbank(512, 300, 16000, 0, 8000)},
        {"zeros inside a run and a row of zeros",
         {{0.0f, 0.5f, 0.0f, 0.25f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f, 0.0f, 1e-3f}}},
    };
    std::mt19937 rng(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MelFilterBands bands(c.rows);
        ASSERT_EQ(bands.bandCount(), static_cast<int>(c.rows.size()));
        for (int round = 0; round < 20; ++round) {
            const auto power = randomPowerSpectrum(c.rows[0].size(), rng);
            std::vector<float> energies(c.rows.size(), -1.0f);
            bands.project(power.data(), energies.data());
            const auto expected = denseProjection(c.rows, power);
            for (std::size_t m = 0; m < energies.size(); ++m)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(energies[m]), std::bit_cast<std::uint32_t>(expected[m]))
                    << "band " << m << ": " << energies[m] << " vs " << expected[m];
        }
    }
}

TEST(MelFilterBands, RunsSkipOnlyTheOuterZeros) {
    const MelFilterBands bands({{0.0f, 0.5f, 0.0f, 0.25f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {3.0f, 0, 0, 0, 1e-3f}});
    EXPECT_EQ(bands.firstBin(0), 1);
    EXPECT_EQ(bands.binCount(0), 3);
    EXPECT_EQ(bands.binCount(1), 0);
    EXPECT_EQ(bands.firstBin(2), 0);
    EXPECT_EQ(bands.binCount(2), 5);
    const std::vector<float> power = {100.0f, 2.0f, 7.0f, 4.0f, 1000.0f};
    std::vector<float> energies(3, -1.0f);
    bands.project(power.data(), energies.data());
    EXPECT_EQ(energies[0], 2.0f);  // 0.5 * 2 + 0.25 * 4
    EXPECT_EQ(std::bit_cast<std::uint32_t>(energies[1]), 0u) << "a filter without weights gives +0";
    EXPECT_EQ(energies[2], 301.0f);
}


}  // namespace melreference
