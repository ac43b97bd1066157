#include "app/Capture/Resampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using wendlow::Resampler;

namespace {

double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double s = 0;
    for (std::size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
    return std::sqrt(s / double(to - from));
}

// Converts `seconds` of a tone in blocks of `block` frames.
std::vector<float> convert(double inRate, int channels, double freq, double seconds, std::size_t block) {
    Resampler r(inRate, channels, 16000);
    const auto frames = static_cast<std::size_t>(inRate * seconds);
    std::vector<float> in(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            in[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                0.5f * static_cast<float>(std::sin(2 * M_PI * freq * double(f) / inRate));
    std::vector<float> out;
    std::vector<float> buf(r.maxOutput(block));
    for (std::size_t done = 0; done < frames; done += block) {
        const std::size_t n = std::min(block, frames - done);
        const std::size_t got = r.process(in.data() + done * static_cast<std::size_t>(channels), n, buf.data(), buf.size());
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
    }
    return out;
}

}  // namespace

TEST(Resampler, KeepsInBandTonesAndLengthAtCommonRates) {
    struct Case {
        double rate;
        int channels;
        std::size_t block;
    };
    for (const Case& c : {Case{48000, 1, 512}, Case{44100, 2, 512}, Case{16000, 1, 320}, Case{22050, 1, 4800}}) {
        auto out = convert(c.rate, c.channels, 440, 1.0, c.block);
        EXPECT_NEAR(double(out.size()), 16000.0, 60.0) << c.rate;
        EXPECT_NEAR(rms(out, 1000, 15000), 0.5 / std::sqrt(2.0), 0.01) << c.rate;
    }
}

TEST(Resampler, RemovesTonesAboveTheNewNyquist) {
    auto out = convert(48000, 1, 12000, 0.5, 512);
    EXPECT_LT(rms(out, 500, out.size() - 100), 0.01);
}
