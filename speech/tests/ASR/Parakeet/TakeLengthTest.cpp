// A take of at most one window runs through the preprocessor and the encoder on its own frames
// when the models take any length, and through the zero-filled window when their shape is
// fixed; the words, their frames and their confidences are the same either way.

#include <gtest/gtest.h>

#include "ASR/Parakeet/support/RandomParakeet.hpp"
#include "ASR/Parakeet/support/TinyParakeet.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/Shared/MLArrayCache.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedStep;

AsrModels tinyTakeSet(const fs::path& folder, AsrModelVersion version, bool fixedWindow) {
    testing::TinySetOptions options;
    options.version = version;
    options.fixedWindow = fixedWindow;
    testing::writeTinyModelSet(folder, options);
    return AsrModels::loadFromFolder(folder, version);
}

// Pieces every few frames up to the take's last frame, that one with a duration reaching past it.
std::vector<ScriptedStep> takeSteps(std::size_t samples) {
    const int frames = static_cast<int>((samples + 1279) / 1280);
    std::vector<ScriptedStep> steps;
    for (int f = 2; f + 5 < frames; f += 3) steps.push_back({f, 5 + f % 6, 1 + f % 4, 0.5f + 0.01f * static_cast<float>(f % 40)});
    steps.push_back({frames - 1, 7, 4, 0.625f});
    return steps;
}

// The sample arrays given to the preprocessor come back to the shared cache: how many of
// `samples` samples it holds.
std::size_t spareSampleArrays(std::int64_t samples) {
    return sharedMLArrayCache().spareCount({{1, samples}, platform::ml::MultiArrayDataType::float32});
}

// Takes of 1, 4, 9 and 14.9 s; 9 s + 40 ms is a whole number of frames, the others are rounded
// up to one.
const std::vector<std::size_t> takeLengths{16000, 4 * 16000 + 7, 9 * 16000 + 640, 238400};

std::size_t takeFrameAligned(std::size_t n) { return (n + 1279) / 1280 * 1280; }

TEST(TakeLength, TinySetsGiveTheSameWordsFramesAndConfidencesOnTheTakeAndInTheWindow) {
    for (const AsrModelVersion version : {AsrModelVersion::v2, AsrModelVersion::tdtCtc110m}) {
        SCOPED_TRACE(asrModelVersion::name(version));
        platform::ml::testing::TempFolder tmp;
        AsrManager own(ASRConfig::defaults(), tinyTakeSet(tmp / "any", version, false));
        AsrManager window(ASRConfig::defaults(), tinyTakeSet(tmp / "fixed", version, true));
        EXPECT_TRUE(own.frontEndTakesAnyLength());
        EXPECT_FALSE(window.frontEndTakesAnyLength());
        for (const std::size_t n : takeLengths) {
            SCOPED_TRACE(n);
            const auto audio = testing::scriptedAudio(takeSteps(n), 1024, n);
            const auto L = static_cast<std::int64_t>(takeFrameAligned(n));
            TdtDecoderState a(own.decoderLayerCount()), b(window.decoderLayerCount());
            sharedMLArrayCache().clear();
            const auto onTake = own.transcribe(audio, a);
            // The models were given the take's frames, not the window.
            EXPECT_EQ(spareSampleArrays(L), 1u);
            EXPECT_EQ(spareSampleArrays(240000), 0u);
            sharedMLArrayCache().clear();
            const auto inWindow = window.transcribe(audio, b);
            EXPECT_EQ(spareSampleArrays(L), 0u);
            EXPECT_EQ(spareSampleArrays(240000), 1u);

            ASSERT_TRUE(onTake.tokenTimings);
            ASSERT_TRUE(inWindow.tokenTimings);
            EXPECT_GE(onTake.tokenTimings->size(), 3u);
            EXPECT_EQ(*onTake.tokenTimings, *inWindow.tokenTimings);  // ids, pieces, times and confidences
            EXPECT_EQ(onTake.text, inWindow.text);
            EXPECT_EQ(onTake.confidence, inWindow.confidence);
            EXPECT_EQ(onTake.duration, inWindow.duration);
            // The last piece, at the take's last frame, is heard on the take as in the window.
            EXPECT_DOUBLE_EQ(onTake.tokenTimings->back().startTime,
                             static_cast<double>((n + 1279) / 1280 - 2) * 0.08);
            EXPECT_EQ(a.lastToken, b.lastToken);
            EXPECT_EQ(a.timeJump, b.timeJump);
        }
    }
}

TEST(TakeLength, AWindowLongTakeAndLongAudioKeepTheWindow) {
    platform::ml::testing::TempFolder tmp;
    AsrManager asr(ASRConfig::defaults(), tinyTakeSet(tmp / "any", AsrModelVersion::v2, false));
    // 239,500 samples cannot be rounded up to a frame inside the window: they go as they are.
    sharedMLArrayCache().clear();
    TdtDecoderState state(asr.decoderLayerCount());
    const auto r = asr.transcribe(testing::scriptedAudio(takeSteps(239500), 1024, 239500), state);
    EXPECT_EQ(spareSampleArrays(239500), 1u);
    EXPECT_EQ(sharedMLArrayCache().keyCount(), 1u);
    ASSERT_TRUE(r.tokenTimings);
    EXPECT_DOUBLE_EQ(r.tokenTimings->back().startTime, 186 * 0.08);
    // Longer audio goes in whole windows.
    sharedMLArrayCache().clear();
    TdtDecoderState longState(asr.decoderLayerCount());
    const auto longer = asr.transcribe(testing::scriptedAudio({}, 1024, 20 * 16000), longState);
    EXPECT_GE(spareSampleArrays(240000), 1u);
    EXPECT_DOUBLE_EQ(longer.duration, 20.0);
}

// The real layer types at a small depth, at the width the recogniser reads.
testing::RandomParakeetShapes smallTakeShapes(bool fixedWindow) {
    testing::RandomParakeetShapes s;
    s.layers = 1;
    s.feedForward = 256;
    s.subsamplingChannels = 16;
    s.fixedWindow = fixedWindow;
    return s;
}

TEST(TakeLength, RandomSetsGiveTheSameWordsOnTheTakeAndInTheWindow) {
    platform::ml::testing::TempFolder tmp;
    testing::writeRandomParakeetSet(tmp / "any", smallTakeShapes(false));
    testing::writeRandomParakeetSet(tmp / "fixed", smallTakeShapes(true));
    AsrManager own(ASRConfig::defaults(), AsrModels::loadFromFolder(tmp / "any", AsrModelVersion::v3));
    AsrManager window(ASRConfig::defaults(), AsrModels::loadFromFolder(tmp / "fixed", AsrModelVersion::v3));
    ASSERT_TRUE(own.frontEndTakesAnyLength());
    ASSERT_FALSE(window.frontEndTakesAnyLength());
    for (const std::size_t n : takeLengths) {
        SCOPED_TRACE(n);
        const auto audio = testing::speechLikeAudio(n);
        TdtDecoderState a(own.decoderLayerCount()), b(window.decoderLayerCount()), c(own.decoderLayerCount());
        const auto onTake = own.transcribe(audio, a);
        const auto inWindow = window.transcribe(audio, b);
        // The same set in the window, as the live recogniser hands it one.
        const auto chunk = own.transcribeChunk(audio, c, {}, std::nullopt, 0, true);
        ASSERT_TRUE(onTake.tokenTimings);
        ASSERT_TRUE(inWindow.tokenTimings);
        const auto& t = *onTake.tokenTimings;
        // Speech-like audio gives a piece every few frames.
        EXPECT_GE(t.size(), n / 16000 * 2);
        ASSERT_EQ(t.size(), inWindow.tokenTimings->size());
        ASSERT_EQ(t.size(), chunk.tokens.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& w = (*inWindow.tokenTimings)[i];
            EXPECT_EQ(t[i].tokenId, w.tokenId);
            EXPECT_EQ(t[i].tokenId, chunk.tokens[i]);
            EXPECT_DOUBLE_EQ(t[i].startTime, w.startTime);
            EXPECT_DOUBLE_EQ(t[i].endTime, w.endTime);
            EXPECT_NEAR(t[i].startTime, std::max(chunk.timestamps[i] - 1, 0) * 0.08, 1e-9);  // one frame of delay
            // Other frame counts may take other kernels: the confidences agree to rounding.
            EXPECT_NEAR(t[i].confidence, w.confidence, 1e-4);
            EXPECT_NEAR(t[i].confidence, chunk.confidences[i], 1e-4);
        }
        EXPECT_EQ(onTake.text, inWindow.text);
    }
}

}  // namespace
}  // namespace ostrel
