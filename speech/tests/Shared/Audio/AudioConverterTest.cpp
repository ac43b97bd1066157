#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <numeric>
#include <thread>

#include "platform/SystemLog.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/AudioFileReader.hpp"
#include "speech/Shared/Audio/PCMConverter.hpp"
#include "Shared/Audio/support/AudioFixtures.hpp"

using namespace ostrel;
using platform::AudioFormat;
using platform::AudioPCMBuffer;
using platform::SampleFormat;

namespace {

// Share of the signal's energy at `hz` (1 for a pure sine at that frequency).
double toneShare(const std::vector<float>& x, double rate, double hz, std::size_t skip = 2000) {
    double re = 0, im = 0, energy = 0;
    std::size_t n = 0;
    for (std::size_t i = skip; i + skip < x.size(); ++i, ++n) {
        re += x[i] * std::cos(2 * M_PI * hz * i / rate);
        im += x[i] * std::sin(2 * M_PI * hz * i / rate);
        energy += double(x[i]) * x[i];
    }
    if (energy == 0) return 0;
    return 2 * (re * re + im * im) / (n * energy);
}

AudioPCMBuffer floatBuffer(double rate, std::uint32_t channels, const std::vector<std::vector<float>>& data,
                           bool interleaved = false) {
    AudioPCMBuffer b(AudioFormat{rate, channels, SampleFormat::float32, interleaved},
                     static_cast<std::uint32_t>(data[0].size()));
    for (std::uint32_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < data[c].size(); ++i) b.floatChannelData(c)[i * b.floatStride()] = data[c][i];
    b.setFrameLength(static_cast<std::uint32_t>(data[0].size()));
    return b;
}

std::vector<std::string> debugLines(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : platform::SystemLog::shared().entries("com.brenvale"))
        if (e.category == "AudioConverter" && e.message.rfind(prefix, 0) == 0) out.push_back(e.message);
    return out;
}

struct FileCase {
    const char* name;
    const char* encoder;  // "wav16", "wavf32" or an FFmpeg encoder
    int rate;
    int channels;
    long minLength, maxLength;  // of the 16 kHz result for one second of audio
};

// Test listings name the case by its file, not by its bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class AudioFileDecoding : public ::testing::TestWithParam<FileCase> {};

}  // namespace

TEST_P(AudioFileDecoding, BecomesSixteenKilohertzMono) {
    const FileCase& c = GetParam();
    audiotest::ScopedTempDir dir;
    const auto path = dir / c.name;
    const auto audio = audiotest::sineInterleaved(c.rate, c.channels, c.rate, 440.0);
    const std::string enc = c.encoder;
    if (enc == "wav16") audiotest::writeWav(path, audio, c.rate, c.channels);
    else if (enc == "wavf32") audiotest::writeWav(path, audio, c.rate, c.channels, true);
    else audiotest::encodeAudio(path, enc, audio, c.rate, c.channels);

    AudioConverter converter;
    const auto out = converter.resampleAudioFile(path);
    EXPECT_GE(static_cast<long>(out.size()), c.minLength);
    EXPECT_LE(static_cast<long>(out.size()), c.maxLength);
    EXPECT_GT(toneShare(out, 16000, 440), 0.95);
    // Lossy codecs ring at the onset: the level is checked away from the ends.
    const float peak = std::accumulate(out.begin() + 2000, out.end() - 2000, 0.0f,
                                       [](float m, float v) { return std::max(m, std::fabs(v)); });
    EXPECT_NEAR(peak, 0.5f, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioFileDecoding,
    ::testing::Values(FileCase{"a.wav", "wav16", 16000, 1, 16000, 16000}, FileCase{"b.wav", "wav16", 44100, 2, 15998, 16002},
                      FileCase{"c.wav", "wavf32", 48000, 1, 15998, 16002}, FileCase{"d.wav", "wav16", 8000, 1, 15998, 16002},
                      FileCase{"e.wav", "wav16", 48000, 6, 15998, 16002}, FileCase{"f.flac", "flac", 22050, 2, 15998, 16002},
                      FileCase{"g.mp3", "libmp3lame", 44100, 2, 15900, 17500}, FileCase{"h.m4a", "aac", 48000, 1, 15900, 17500},
                      FileCase{"i.m4a", "aac", 32000, 2, 15900, 17500}),
    [](const auto& info) { return std::string(info.param.name).substr(0, 1) + "_" + info.param.encoder; });

TEST(AudioConverterFile, StereoFoldsToTheChannelAverage) {
    audiotest::ScopedTempDir dir;
    std::vector<float> audio;
    for (int i = 0; i < 1000; ++i) {
        audio.push_back(0.25f);
        audio.push_back(i % 2 ? 0.5f : -0.5f);
    }
    audiotest::writeWav(dir / "s.wav", audio, 16000, 2, true);
    const auto out = AudioConverter().resampleAudioFile(dir / "s.wav");
    ASSERT_EQ(out.size(), 1000u);
    EXPECT_FLOAT_EQ(out[0], 0.5f * (0.25f - 0.5f));
    EXPECT_FLOAT_EQ(out[1], 0.5f * (0.25f + 0.5f));
}

TEST(AudioConverterFile, EmptyAudioGivesNoSamples) {
    audiotest::ScopedTempDir dir;
    audiotest::writeWav(dir / "empty.wav", {}, 44100, 2);
    EXPECT_TRUE(AudioConverter().resampleAudioFile(dir / "empty.wav").empty());
}

TEST(AudioConverterFile, UnreadableFilesRaiseAClearError) {
    audiotest::ScopedTempDir dir;
    std::ofstream(dir / "zero.wav").close();
    std::ofstream(dir / "text.mp3") << "this is not audio at all, just some words in a file\n";
    for (const char* name : {"zero.wav", "text.mp3", "missing.flac"}) {
        SCOPED_TRACE(name);
        try {
            AudioConverter().resampleAudioFile(dir / name);
            ADD_FAILURE() << "no error";
        } catch (const AudioFileError& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

TEST(AudioConverterFile, ResamplesCleanly) {
    // A 1 kHz tone at 44.1 kHz matches the ideal 16 kHz tone away from the edges.
    std::vector<float> tone(44100);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2 * M_PI * 1000 * i / 44100.0);
    const auto out = AudioConverter().resample(tone, 44100);
    ASSERT_NEAR(static_cast<double>(out.size()), 16000, 2);
    double worst = 0;
    for (std::size_t i = 200; i + 200 < out.size(); ++i)
        worst = std::max(worst, std::fabs(out[i] - 0.5 * std::sin(2 * M_PI * 1000 * i / 16000.0)));
    EXPECT_LT(worst, 2e-3);
}

TEST(AudioConverterFile, ReadChunkIsOneSecondAndAtLeast4096Frames) {
    EXPECT_EQ(AudioConverter::fileReadChunkFrames(2000), 4096u);
    EXPECT_EQ(AudioConverter::fileReadChunkFrames(8000), 8000u);
    EXPECT_EQ(AudioConverter::fileReadChunkFrames(44100), 44100u);
    EXPECT_EQ(AudioConverter::fileReadChunkFrames(4096.5), 4096u);
}

namespace {
// A 16 kHz mono file of ramps whose `failAt`-th read (0-based) throws.
class ScriptedFile final : public AudioFileReading {
public:
    // `estimate`: the length the file states, as a compressed file's container may understate it
    // (then, as the real reader, the length is never below the frames handed out).
    ScriptedFile(std::int64_t frames, int failAt, std::int64_t estimate = -1)
        : frames_(frames), estimate_(estimate), failAt_(failAt) {}
    const AudioFormat& processingFormat() const override { return format_; }
    std::int64_t length() const override { return estimate_ < 0 ? frames_ : std::max(estimate_, position_); }
    std::int64_t framePosition() const override { return position_; }
    std::uint32_t read(AudioPCMBuffer& buffer, std::uint32_t frames) override {
        if (reads_++ == failAt_) throw AudioFileError("read failed");
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(std::min(frames, buffer.frameCapacity()), frames_ - position_));
        for (std::uint32_t i = 0; i < n; ++i) buffer.floatChannelData(0)[i] = static_cast<float>(position_ + i);
        buffer.setFrameLength(n);
        position_ += n;
        return n;
    }
    int reads() const { return reads_; }

private:
    AudioFormat format_ = AudioFormat::monoFloat(16000);
    std::int64_t frames_;
    std::int64_t estimate_;
    std::int64_t position_ = 0;
    int failAt_;
    int reads_ = 0;
};
}  // namespace

namespace {
// The warnings the converter logged since `since`.
std::vector<std::string> converterWarnings(std::chrono::system_clock::time_point since) {
    std::vector<std::string> out;
    for (const auto& e : platform::SystemLog::shared().entries("com.brenvale", platform::SystemLog::Level::error, since))
        if (e.category == "AudioConverter") out.push_back(e.message);
    return out;
}
}  // namespace

// What was decoded is kept and the loss is told once; a file read to its end, or one whose
// first read fails (raised), logs nothing.
TEST(AudioConverterFile, ReadErrorAfterDecodedChunksKeepsThemAndSaysSo) {
    auto since = std::chrono::system_clock::now();
    ScriptedFile file(48000, 2);
    const auto out = AudioConverter().resampleAudioFile(file);
    ASSERT_EQ(out.size(), 32000u);
    EXPECT_EQ(out[31999], 31999.0f);
    EXPECT_EQ(converterWarnings(since), std::vector<std::string>{"The audio is damaged after 2.00 s; the rest was not read"});

    since = std::chrono::system_clock::now();
    ScriptedFile whole(48000, -1);
    EXPECT_EQ(AudioConverter().resampleAudioFile(whole).size(), 48000u);
    ScriptedFile failsFirst(48000, 0);
    EXPECT_THROW(AudioConverter().resampleAudioFile(failsFirst), AudioFileError);
    EXPECT_EQ(converterWarnings(since), std::vector<std::string>{});
}

// A stated length is an estimate: the file is read on to the decoder's end, past a length that
// is too short and when no length is known.
TEST(AudioConverterFile, AShortLengthEstimateIsReadPastToTheEnd) {
    for (const std::int64_t estimate : {std::int64_t{40000}, std::int64_t{32000}, std::int64_t{0}}) {
        ScriptedFile file(48000, -1, estimate);
        const auto out = AudioConverter().resampleAudioFile(file);
        ASSERT_EQ(out.size(), 48000u) << estimate;
        EXPECT_EQ(out[47999], 47999.0f) << estimate;
    }
}

TEST(AudioConverterFile, ReadErrorOnTheFirstChunkIsRaised) {
    ScriptedFile file(48000, 0);
    EXPECT_THROW(AudioConverter().resampleAudioFile(file), AudioFileError);
}

TEST(AudioConverterBuffer, TargetFormatIsCopiedBitForBit) {
    std::vector<float> x = {0.1f, -0.0f, 1e-30f, -0.75f, 3.0f};
    auto buffer = floatBuffer(16000, 1, {x});
    const auto out = AudioConverter().resampleBuffer(buffer);
    ASSERT_EQ(out.size(), x.size());
    EXPECT_EQ(std::memcmp(out.data(), x.data(), x.size() * 4), 0);
    EXPECT_TRUE(AudioConverter().resampleBuffer(floatBuffer(16000, 1, {{}})).empty());
}

TEST(AudioConverterBuffer, SampleBufferAlwaysGoesThroughTheConverter) {
    platform::SystemLog::shared().clear();
    std::vector<float> x(160, 0.25f);
    auto buffer = floatBuffer(16000, 1, {x});
    AudioConverter converter(16000.0, true);
    converter.resampleBuffer(buffer);
    EXPECT_TRUE(debugLines("Audio conversion:").empty());

    platform::AudioSampleBuffer sb;
    sb.formatDescription = platform::AudioStreamDescription{16000, true, SampleFormat::float32, 1, false};
    sb.numSamples = 160;
    sb.buffers.push_back(std::vector<std::byte>(reinterpret_cast<std::byte*>(x.data()), reinterpret_cast<std::byte*>(x.data() + 160)));
    const auto out = converter.resampleSampleBuffer(sb);
    ASSERT_EQ(out.size(), 160u);
    EXPECT_FLOAT_EQ(out[100], 0.25f);
    EXPECT_EQ(debugLines("Audio conversion:"), std::vector<std::string>{"Audio conversion: 160 samples → 160 samples, ratio: 1.0"});
}

TEST(AudioConverterBuffer, StereoInterleavedBufferIsResampledAndAveraged) {
    std::vector<float> l(48000), r(48000);
    for (int i = 0; i < 48000; ++i) {
        l[i] = 0.4f * std::sin(2 * M_PI * 300 * i / 48000.0);
        r[i] = l[i];
    }
    const auto out = AudioConverter().resampleBuffer(floatBuffer(48000, 2, {l, r}, true));
    ASSERT_NEAR(static_cast<double>(out.size()), 16000, 2);
    EXPECT_GT(toneShare(out, 16000, 300), 0.99);
    EXPECT_NEAR(out[4000], 0.4f * std::sin(2 * M_PI * 300 * 4000 / 16000.0), 2e-3);
}

TEST(AudioConverterBuffer, FourChannelsTakeTheLinearPath) {
    platform::SystemLog::shared().clear();
    std::vector<std::vector<float>> ch(4, std::vector<float>(1000));
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 1000; ++i) ch[c][i] = std::sin(0.01f * i * (c + 1)) * 0.3f + 0.01f * c;
    const auto out = AudioConverter(16000.0, true).resampleBuffer(floatBuffer(48000, 4, ch));
    ASSERT_EQ(out.size(), 333u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t k = 3 * i;
        const float expected = (1.0f / 4.0f) * (((ch[0][k] + ch[1][k]) + ch[2][k]) + ch[3][k]);
        ASSERT_EQ(out[i], expected) << i;
    }
    EXPECT_EQ(debugLines("Manual resampling:"),
              std::vector<std::string>{"Manual resampling: 4 channels → mono, 48000.0Hz → 16000.0Hz"});
}

TEST(AudioConverterBuffer, ThreeChannelsAtTheTargetRateAreAveraged) {
    std::vector<std::vector<float>> ch = {{0.3f, 1.0f}, {0.6f, -1.0f}, {0.9f, 0.5f}};
    const auto out = AudioConverter().resampleBuffer(floatBuffer(16000, 3, ch));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (1.0f / 3.0f) * ((0.3f + 0.6f) + 0.9f));
    EXPECT_EQ(out[1], (1.0f / 3.0f) * ((1.0f + -1.0f) + 0.5f));
}

TEST(AudioConverterBuffer, LinearPathInterpolatesAndEndsOnTheLastFrame) {
    // 3 channels, 24 kHz to 16 kHz: step 1.5.
    std::vector<std::vector<float>> ch(3, std::vector<float>{0, 3, 6, 9, 12});
    const auto out = AudioConverter().resampleBuffer(floatBuffer(24000, 3, ch));
    const float third = 1.0f / 3.0f;
    std::vector<float> m;
    for (float v : ch[0]) m.push_back(third * ((v + v) + v));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], m[0]);
    EXPECT_EQ(out[1], (1 - 0.5f) * m[1] + m[2] * 0.5f);
    EXPECT_EQ(out[2], m[3]);
}

TEST(AudioConverterBuffer, LinearPathNeedsFloatData) {
    AudioPCMBuffer b(AudioFormat{48000, 4, SampleFormat::int16, false}, 10);
    b.setFrameLength(10);
    try {
        AudioConverter().resampleBuffer(b);
        FAIL();
    } catch (const AudioConverterError& e) {
        EXPECT_EQ(e.errorCase(), AudioConverterErrorCase::failedToCreateBuffer);
        EXPECT_STREQ(e.what(), "Failed to create conversion buffer");
    }
}

TEST(AudioConverterBuffer, IntegerStereoIsConverted) {
    AudioPCMBuffer b(AudioFormat{32000, 2, SampleFormat::int16, true}, 3200);
    auto* p = reinterpret_cast<std::int16_t*>(b.bufferData(0));
    for (int i = 0; i < 3200; ++i) p[2 * i] = p[2 * i + 1] = 16384;
    b.setFrameLength(3200);
    const auto out = AudioConverter().resampleBuffer(b);
    ASSERT_NEAR(static_cast<double>(out.size()), 1600, 2);
    EXPECT_NEAR(out[800], 0.5f, 1e-3);
}

TEST(AudioConverterArray, EmptySameRateAndOtherRate) {
    AudioConverter converter;
    EXPECT_TRUE(converter.resample(std::vector<float>{}, 8000).empty());
    std::vector<float> x = {1, 2, 3};
    EXPECT_EQ(converter.resample(x, 16000), x);
    std::vector<float> low(8000, 0.5f);
    const auto up = converter.resample(low, 8000);
    EXPECT_NEAR(static_cast<double>(up.size()), 16000, 2);
    EXPECT_NEAR(up[8000], 0.5f, 1e-3);
    try {
        converter.resample(x, 0);
        FAIL();
    } catch (const AudioConverterError& e) {
        EXPECT_EQ(e.errorCase(), AudioConverterErrorCase::failedToCreateSourceFormat);
    }
}

TEST(AudioConverterArray, CustomTargetFormatIsUsedAsGiven) {
    AudioConverter converter(AudioFormat{8000, 1, SampleFormat::float32, false});
    EXPECT_EQ(converter.targetFormat().sampleRate, 8000);
    EXPECT_NEAR(static_cast<double>(converter.resample(std::vector<float>(16000, 0.1f), 16000).size()), 8000, 2);
    EXPECT_EQ(AudioConverter().targetFormat(), AudioFormat::monoFloat(16000));
    EXPECT_THROW(AudioConverter(0.0), std::invalid_argument);
}

TEST(AudioConverterSampleBuffer, Errors) {
    AudioConverter converter;
    platform::AudioSampleBuffer missing;
    missing.numSamples = 4;
    platform::AudioSampleBuffer compressed;
    compressed.formatDescription = platform::AudioStreamDescription{44100, false, SampleFormat::float32, 2, true};
    platform::AudioSampleBuffer shortData;
    shortData.formatDescription = platform::AudioStreamDescription{16000, true, SampleFormat::int16, 1, true};
    shortData.numSamples = 100;
    shortData.buffers.push_back(std::vector<std::byte>(50));

    struct Case {
        const platform::AudioSampleBuffer* buffer;
        AudioConverterErrorCase expected;
        const char* text;
    } cases[] = {
        {&missing, AudioConverterErrorCase::sampleBufferFormatMissing, "Sample buffer is missing a valid audio format description."},
        {&compressed, AudioConverterErrorCase::failedToCreateSourceFormat,
         "Failed to create a source audio format description for CMSampleBuffer."},
        {&shortData, AudioConverterErrorCase::sampleBufferCopyFailed, "Failed to copy samples from CMSampleBuffer (status: -12737)"},
    };
    for (const auto& c : cases) {
        try {
            converter.resampleSampleBuffer(*c.buffer);
            ADD_FAILURE() << c.text;
        } catch (const AudioConverterError& e) {
            EXPECT_EQ(e.errorCase(), c.expected);
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(AudioConverterSampleBuffer, ExtractsThePCMBuffer) {
    platform::AudioSampleBuffer sb;
    sb.formatDescription = platform::AudioStreamDescription{48000, true, SampleFormat::int16, 2, true};
    sb.numSamples = 3;
    std::int16_t data[6] = {1, 2, 3, 4, 5, 6};
    sb.buffers.push_back(std::vector<std::byte>(reinterpret_cast<std::byte*>(data), reinterpret_cast<std::byte*>(data + 6)));
    const auto b = AudioConverter().extractPCMBuffer(sb);
    EXPECT_EQ(b.format(), (AudioFormat{48000, 2, SampleFormat::int16, true}));
    EXPECT_EQ(b.frameLength(), 3u);
    EXPECT_EQ(reinterpret_cast<const std::int16_t*>(b.bufferData(0))[5], 6);
    sb.numSamples = 0;
    sb.buffers[0].clear();
    EXPECT_TRUE(AudioConverter().resampleSampleBuffer(sb).empty());
}

TEST(AudioConverterErrorText, Descriptions) {
    EXPECT_STREQ(AudioConverterError::conversionFailed().what(), "Audio conversion failed: Unknown error");
    EXPECT_STREQ(AudioConverterError::conversionFailed("bad").what(), "Audio conversion failed: bad");
    EXPECT_STREQ(AudioConverterError::failedToCreateConverter().what(), "Failed to create audio converter");
    EXPECT_EQ(AudioConverterError::sampleBufferCopyFailed(-50).status(), -50);
}

TEST(AudioConverterThreads, OneInstanceServesSeveralThreads) {
    const AudioConverter converter;
    std::vector<float> tone(22050);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(2 * M_PI * 500 * i / 22050.0);
    const auto expected = converter.resample(tone, 22050);
    std::vector<std::vector<float>> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&] { for (int k = 0; k < 5; ++k) r = converter.resample(tone, 22050); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

TEST(AudioConverterPCM, ResamplesBetweenWholeRatesOnly) {
    const auto to = AudioFormat::monoFloat(16000);
    EXPECT_NE(PCMConverter::make(AudioFormat::monoFloat(44100), to, PCMConverter::Quality::standard), nullptr);
    EXPECT_NE(PCMConverter::make(AudioFormat::monoFloat(1), to, PCMConverter::Quality::standard), nullptr);
    for (const double rate : {44100.5, 0.5, 16000.25})
        EXPECT_EQ(PCMConverter::make(AudioFormat::monoFloat(rate), to, PCMConverter::Quality::standard), nullptr) << rate;
    EXPECT_EQ(PCMConverter::make(to, AudioFormat::monoFloat(22050.5), PCMConverter::Quality::standard), nullptr);
}
