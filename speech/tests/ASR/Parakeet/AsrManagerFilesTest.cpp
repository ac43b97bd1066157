#include <gtest/gtest.h>

#include <vector>

#include "platform/Audio/AudioBuffer.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "ASR/Parakeet/support/TinyParakeet.hpp"
#include "Shared/Audio/support/AudioFixtures.hpp"

namespace ostrel {
namespace {

using testing::ScriptedStep;

// "hello world" early in the take, "ok" at frame 200 (past the first 15 s window of a long one).
const std::vector<ScriptedStep> asrFilesSteps{{2, 5, 1, 0.9f}, {3, 6, 1, 0.8f}, {8, 7, 1, 0.7f}, {200, 10, 1, 0.6f}};

class AsrManagerFiles : public ::testing::Test {
protected:
    void SetUp() override {
        testing::writeTinyModelSet(tmp / "set", {});
        models = AsrModels::loadFromFolder(tmp / "set", AsrModelVersion::v2);
    }
    // A 16 kHz mono float WAV, so the samples reach the recogniser unchanged.
    std::filesystem::path wav(const std::string& name, std::size_t samples,
                              const std::vector<ScriptedStep>& steps = asrFilesSteps) {
        const auto path = tmp / name;
        audiotest::writeWav(path, testing::scriptedAudio(steps, 1024, samples), 16000, 1, true);
        return path;
    }
    // Whether a decode ran on the state: the prediction network leaves its count in "h".
    static bool decodedOn(const TdtDecoderState& state) {
        for (std::int64_t i = 0; i < state.hiddenState->count(); ++i)
            if ((*state.hiddenState)[i] != 0) return true;
        return false;
    }
    ASRConfig config(bool streaming, int threshold) {
        ASRConfig c = ASRConfig::defaults();
        c.streamingEnabled = streaming;
        c.streamingThreshold = threshold;
        return c;
    }
    std::size_t leftovers() const { return tmp.filesStartingWith("ostrel-streaming-").size(); }

    audiotest::ScopedTempDir tmp;
    std::optional<AsrModels> models;
};

// A file at or below the streaming threshold is read whole and decoded on the caller's state; one
// above it is read disk-backed and decoded in chunks, the state untouched, and the temporary
// sample file is removed. Both give the take's words and its whole length.
TEST_F(AsrManagerFiles, TheStreamingThresholdChoosesTheDiskBackedPath) {
    const auto file = wav("take.wav", 32000);
    struct Case {
        bool streaming;
        int threshold;
        bool diskBacked;
    };
    for (const Case c : {Case{true, 32000, false}, Case{true, 31999, true}, Case{false, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.streaming) + " " + std::to_string(c.threshold));
        AsrManager asr(config(c.streaming, c.threshold), *models);
        TdtDecoderState state(2);
        const auto result = asr.transcribe(file, state);
        EXPECT_EQ(result.text, "hello world");
        EXPECT_DOUBLE_EQ(result.duration, 2.0);
        EXPECT_EQ(decodedOn(state), !c.diskBacked);
        EXPECT_EQ(state.lastToken.has_value(), !c.diskBacked);
        EXPECT_EQ(leftovers(), 0u);
    }
}

// The estimate counts the file's frames at 16 kHz: 12,000 frames at 8 kHz are 24,000 samples.
TEST_F(AsrManagerFiles, TheEstimateConvertsTheFilesRate) {
    const auto path = tmp / "eight.wav";
    audiotest::writeWav(path, std::vector<float>(12000, 0.0f), 8000, 1, true);
    for (const auto& [threshold, diskBacked] : {std::pair{24000, false}, std::pair{23999, true}}) {
        SCOPED_TRACE(threshold);
        AsrManager asr(config(true, threshold), *models);
        TdtDecoderState state(2);
        const auto result = asr.transcribe(path, state);
        EXPECT_EQ(result.text, "");
        EXPECT_NEAR(result.duration, 1.5, 0.01);
        EXPECT_EQ(decodedOn(state), !diskBacked);
    }
}

// A long file read disk-backed: chunks over the whole take, progress to 1, the temporary gone.
TEST_F(AsrManagerFiles, ALongFileIsDecodedInChunksFromDiskAndEndsItsProgress) {
    const auto file = wav("long.wav", 400000);
    AsrManager asr(config(true, 240000), *models);
    TdtDecoderState state(2);
    auto stream = asr.transcriptionProgressStream();
    const auto result = asr.transcribe(file, state);
    EXPECT_EQ(result.text, "hello world ok");
    EXPECT_DOUBLE_EQ(result.duration, 25.0);
    ASSERT_TRUE(result.tokenTimings);
    ASSERT_EQ(result.tokenTimings->size(), 4u);
    EXPECT_DOUBLE_EQ((*result.tokenTimings)[3].startTime, 199 * 0.08);
    std::vector<double> seen;
    while (auto f = stream.next()) seen.push_back(*f);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back(), 1.0);
    EXPECT_FALSE(state.lastToken);
    EXPECT_EQ(leftovers(), 0u);
}

// A take of exactly one window (240,000 samples) is no long transcription: its progress stream
// gets nothing after its opening 0; one sample more ends it with 1, from a file or from memory.
TEST_F(AsrManagerFiles, OnlyATakeLongerThanOneWindowEndsTheProgressStream) {
    for (const bool diskBacked : {true, false}) {
        for (const std::size_t samples : {std::size_t{240000}, std::size_t{240001}}) {
            SCOPED_TRACE(std::to_string(diskBacked) + " " + std::to_string(samples));
            AsrManager asr(config(diskBacked, 0), *models);
            TdtDecoderState state(2);
            auto stream = asr.transcriptionProgressStream();
            EXPECT_EQ(asr.transcribe(wav("window.wav", samples), state).text, "hello world");
            std::vector<double> seen;
            while (auto f = stream.tryNext()) seen.push_back(*f);
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.front(), 0.0);
            EXPECT_EQ(seen.back() == 1.0, samples > 240000);
        }
    }
}

// Disk-backed input shorter than 0.3 s is refused, the temporary removed; an unloaded recogniser
// refuses before reading anything.
TEST_F(AsrManagerFiles, DiskBackedInputTooShortOrWithoutModelsIsRefused) {
    const auto shortFile = wav("short.wav", 4799);
    AsrManager asr(config(true, 0), *models);
    TdtDecoderState state(2);
    try {
        asr.transcribeDiskBacked(shortFile, state);
        FAIL() << "no error";
    } catch (const ASRError& e) {
        EXPECT_EQ(e.errorCase(), ASRErrorCase::invalidAudioData);
    }
    EXPECT_EQ(leftovers(), 0u);
    // 4,800 samples are enough.
    const auto enough = asr.transcribeDiskBacked(wav("enough.wav", 4800, {{0, 5, 1, 1}, {1, 6, 1, 1}}), state);
    EXPECT_EQ(enough.text, "hello");
    EXPECT_DOUBLE_EQ(enough.duration, 0.3);
    EXPECT_EQ(leftovers(), 0u);

    AsrManager unloaded(config(true, 0));
    try {
        unloaded.transcribeDiskBacked(tmp / "missing.wav", state);
        FAIL() << "no error";
    } catch (const ASRError& e) {
        EXPECT_EQ(e.errorCase(), ASRErrorCase::notInitialized);
    }
}

// A PCM buffer is converted to 16 kHz mono and decoded on the caller's state.
TEST_F(AsrManagerFiles, APcmBufferIsConvertedAndDecoded) {
    const auto samples = testing::scriptedAudio(asrFilesSteps, 1024, 16000);
    platform::AudioPCMBuffer buffer(platform::AudioFormat::monoFloat(16000), static_cast<std::uint32_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), buffer.floatChannelData(0));
    buffer.setFrameLength(static_cast<std::uint32_t>(samples.size()));
    AsrManager asr(ASRConfig::defaults(), *models);
    TdtDecoderState state(2);
    const auto result = asr.transcribe(buffer, state);
    EXPECT_EQ(result.text, "hello world");
    EXPECT_DOUBLE_EQ(result.duration, 1.0);
    EXPECT_EQ(state.lastToken, 7);
}

}  // namespace
}  // namespace ostrel
