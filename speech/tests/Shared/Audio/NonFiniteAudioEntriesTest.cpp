// The shared audio entries every engine's input passes through (conversion of buffers and of
// float arrays, the live resampler, the chunker, sample sources) hear NaN and infinite samples
// as silence: the lying audio gives what its silent twin gives, sample for sample, all finite.
// Silenced only after a resampler's filter, one lie would spread over its neighbours, and a live
// resampler would keep it in its state for the rest of the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

#include "platform/Audio/AudioBuffer.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/AudioSampleSource.hpp"
#include "speech/Shared/Audio/AudioStream.hpp"
#include "speech/Shared/Audio/AudioStreamResampler.hpp"
#include "support/NonFiniteSamples.hpp"

using namespace ostrel;
using ostrel::testing::captureBufferOf;
using ostrel::testing::withNonFiniteSamples;
using platform::AudioFormat;
using platform::AudioPCMBuffer;
using platform::SampleFormat;

namespace nonFiniteAudioEntries {

std::vector<float> tone(std::size_t n, double rate) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = 0.4f * static_cast<float>(std::sin(2 * M_PI * 440 * double(i) / rate));
    return out;
}

bool allFinite(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

// Non-interleaved 64-bit float channels, each the same samples.
AudioPCMBuffer doubleBufferOf(const std::vector<float>& samples, double rate, std::uint32_t channels) {
    const auto n = static_cast<std::uint32_t>(samples.size());
    AudioPCMBuffer b(AudioFormat{rate, channels, SampleFormat::float64, false}, n);
    for (std::uint32_t c = 0; c < channels; ++c) {
        auto* values = reinterpret_cast<double*>(b.bufferData(c));
        for (std::uint32_t i = 0; i < n; ++i) values[i] = samples[i];
    }
    b.setFrameLength(n);
    return b;
}

}  // namespace nonFiniteAudioEntries

using namespace nonFiniteAudioEntries;

TEST(NonFiniteAudioEntries, BufferConversionHearsTheSilentTwinInEveryFormat) {
    struct Case {
        const char* name;
        double rate;
        std::function<AudioPCMBuffer(const std::vector<float>&)> buffer;
    };
    const std::vector<Case> cases{
        {"16 kHz mono float, copied", 16000, [](const std::vector<float>& a) { return captureBufferOf(a); }},
        {"48 kHz interleaved stereo float", 48000, [](const std::vector<float>& a) { return captureBufferOf(a, 48000, 2); }},
        {"44.1 kHz three channels, folded and resampled linearly", 44100,
         [](const std::vector<float>& a) { return captureBufferOf(a, 44100, 3); }},
        {"22.05 kHz stereo 64-bit float", 22050, [](const std::vector<float>& a) { return doubleBufferOf(a, 22050, 2); }},
    };
    const AudioConverter converter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [lying, silent] = withNonFiniteSamples(tone(4800, c.rate));
        const auto heard = converter.resampleBuffer(c.buffer(lying)), twin = converter.resampleBuffer(c.buffer(silent));
        ASSERT_FALSE(twin.empty());
        EXPECT_TRUE(allFinite(heard));
        EXPECT_EQ(heard, twin);
    }
}

TEST(NonFiniteAudioEntries, FloatArraysAreSilencedAtTheirOwnRateAndBeforeARateChange) {
    const AudioConverter converter;
    for (const double rate : {16000.0, 48000.0}) {
        SCOPED_TRACE(rate);
        const auto [lying, silent] = withNonFiniteSamples(tone(4800, rate));
        const auto heard = converter.resample(lying, rate);
        EXPECT_TRUE(allFinite(heard));
        EXPECT_EQ(heard, converter.resample(silent, rate));
    }
}

TEST(NonFiniteAudioEntries, ALiveStreamKeepsNoLieInItsFilter) {
    // 48 kHz stereo in buffers of 480 frames: every lie in the first buffers, none later. A lie
    // kept in the filter's state would turn all later output into NaN (or, silenced after the
    // filter, into silence).
    auto [lying, silent] = withNonFiniteSamples(tone(4800, 48000));
    const auto clean = tone(48000, 48000);
    lying.insert(lying.end(), clean.begin() + 4800, clean.end());
    silent.insert(silent.end(), clean.begin() + 4800, clean.end());
    auto streamed = [](const std::vector<float>& audio) {
        AudioStreamResampler resampler;
        std::vector<float> out;
        for (std::size_t at = 0; at < audio.size(); at += 480) {
            const std::vector<float> piece(audio.begin() + at, audio.begin() + std::min(audio.size(), at + 480));
            const auto got = resampler.convert(captureBufferOf(piece, 48000, 2));
            out.insert(out.end(), got.begin(), got.end());
        }
        const auto tail = resampler.drain();
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    const auto heard = streamed(lying), twin = streamed(silent);
    ASSERT_EQ(twin.size(), 16000u);
    EXPECT_TRUE(allFinite(heard));
    EXPECT_EQ(heard, twin);
}

TEST(NonFiniteAudioEntries, TheChunkerHandsOutSilenceForLies) {
    const auto [lying, silent] = withNonFiniteSamples(tone(16000, 16000));
    auto chunks = [](const std::vector<float>& audio) {
        AudioStream stream(0.5, 0.25, 0, AudioStreamChunkingStrategy::useFixedSkip, AudioStreamStartupStrategy::waitForFullChunk);
        stream.write(std::span<const float>(audio));
        std::vector<std::vector<float>> out;
        while (auto chunk = stream.readChunkIfAvailable()) out.push_back(chunk->first);
        return out;
    };
    const auto heard = chunks(lying), twin = chunks(silent);
    ASSERT_FALSE(twin.empty());
    EXPECT_EQ(heard, twin);
}

TEST(NonFiniteAudioEntries, SampleSourcesCopyLiesAsSilence) {
    const auto [lying, silent] = withNonFiniteSamples(tone(1000, 16000));
    std::vector<float> copied(900, 1.0f);
    ArrayAudioSampleSource(lying).copySamples(copied.data(), 50, 900);
    EXPECT_EQ(copied, std::vector<float>(silent.begin() + 50, silent.begin() + 950));

    platform::ml::testing::TempFolder tmp;
    const auto file = tmp.path() / "samples.f32";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(lying.data()),
                                                static_cast<std::streamsize>(lying.size() * sizeof(float)));
    const DiskBackedAudioSampleSource disk(MappedFileData::open(file), file);
    std::fill(copied.begin(), copied.end(), 1.0f);
    disk.copySamples(copied.data(), 50, 900);
    EXPECT_EQ(copied, std::vector<float>(silent.begin() + 50, silent.begin() + 950));
}
