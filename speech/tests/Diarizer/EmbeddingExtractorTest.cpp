#include "speech/Diarizer/Extraction/EmbeddingExtractor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

using namespace ostrel;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace {

// An "embedding" of 256 values read straight from the model's inputs: the waveform's row 0
// around sample 80,000 (128 before, 64 after) and 64 mask values of row 0 from maskStart on.
LoadedModel probeModel(const platform::ml::testing::TempFolder& folder, std::int64_t maskStart = 0) {
    std::vector<std::int64_t> wave;
    for (std::int64_t i = 0; i < 192; ++i) wave.push_back(80000 - 128 + i);
    std::vector<std::int64_t> mask;
    for (std::int64_t i = 0; i < 64; ++i) mask.push_back(maskStart + i);
    const auto path = OnnxModelBuilder()
                          .input("waveform", TensorType::float32, {3, 160000})
                          .input("mask", TensorType::float32, {3, -1})
                          .constantInt64("row", {1}, {0})
                          .constantInt64("wavePositions", {192}, wave)
                          .constantInt64("maskPositions", {64}, mask)
                          .node("Gather", {"waveform", "row"}, {"waveRow"}, {{"axis", std::int64_t{0}}})
                          .node("Gather", {"waveRow", "wavePositions"}, {"w"}, {{"axis", std::int64_t{1}}})
                          .node("Gather", {"mask", "row"}, {"maskRow"}, {{"axis", std::int64_t{0}}})
                          .node("Gather", {"maskRow", "maskPositions"}, {"m"}, {{"axis", std::int64_t{1}}})
                          .node("Concat", {"w", "m"}, {"embedding"}, {{"axis", std::int64_t{1}}})
                          .output("embedding", TensorType::float32, {1, 256})
                          .saveModelFolder(folder / ("probe" + std::to_string(maskStart) + ".mlmodelc"));
    return platform::ml::Model::load(path);
}

}  // namespace

TEST(EmbeddingExtractor, ShortChunksRepeatAndMasksRepeatInStep) {
    platform::ml::testing::TempFolder folder;
    EmbeddingExtractor extractor(probeModel(folder));
    // 80,000 samples counting up: the waveform holds them twice.
    std::vector<float> audio(80000);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>(i % 1000);
    // 100 mask frames; the samples cover V = (100 * 80000 + 80000) / 160000 = 50 of them.
    std::vector<float> mask(100, 0.0f);
    for (std::size_t f = 0; f < 100; ++f) mask[f] = f < 50 ? static_cast<float>(f + 1) : 99.0f;
    const auto e = extractor.getEmbeddings(audio, {mask}, 10.0f);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0][127], 999.0f);  // sample 79,999
    EXPECT_EQ(e[0][128], 0.0f);    // sample 80,000 is the chunk's first sample again
    EXPECT_EQ(e[0][129], 1.0f);
    EXPECT_EQ(e[0][192], 1.0f);    // mask frame 0
    EXPECT_EQ(e[0][192 + 49], 50.0f);
    // Frames 50 to 63 repeat the first 50 instead of the uncovered values.
    EXPECT_EQ(e[0][192 + 50], 1.0f);
    EXPECT_EQ(e[0][192 + 63], 14.0f);
}

TEST(EmbeddingExtractor, TheCoveredFrameCountRoundsHalfUp) {
    // With the model's 589 frames the real samples cover 589 n / 160,000 frames: the mask
    // repeats from the nearest whole frame, a half rounded up.
    struct Case {
        std::size_t samples;
        std::int64_t covered;  // 589 n / 160,000 =
    } cases[] = {
        {80000, 295},   // 294.5
        {157691, 580},  // 580.49999
        {1000, 4},      // 3.68
    };
    platform::ml::testing::TempFolder folder;
    std::vector<float> mask(589);
    for (std::size_t f = 0; f < mask.size(); ++f) mask[f] = static_cast<float>(f + 1);
    for (const auto& c : cases) {
        const std::int64_t start = std::clamp<std::int64_t>(c.covered - 32, 0, 589 - 64);
        EmbeddingExtractor extractor(probeModel(folder, start));
        const auto e = extractor.getEmbeddings(std::vector<float>(c.samples, 0.25f), {mask}, 10.0f);
        ASSERT_EQ(e.size(), 1u);
        for (std::int64_t i = 0; i < 64; ++i) {
            const std::int64_t frame = start + i;
            EXPECT_EQ(e[0][static_cast<std::size_t>(192 + i)], static_cast<float>(frame % c.covered + 1))
                << c.samples << " samples, frame " << frame;
        }
    }
}

TEST(EmbeddingExtractor, LowActivityGivesZerosAndMasksMustAgree) {
    platform::ml::testing::TempFolder folder;
    EmbeddingExtractor extractor(probeModel(folder));
    const std::vector<float> audio(160000, 0.5f);
    const auto e = extractor.getEmbeddings(audio, {std::vector<float>(64, 0.1f), std::vector<float>(64, 1.0f)}, 10.0f);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0], std::vector<float>(256, 0.0f));
    EXPECT_EQ(e[1][0], 0.5f);
    EXPECT_TRUE(extractor.getEmbeddings(audio, {}, 10.0f).empty());
    EXPECT_ANY_THROW(extractor.getEmbeddings(audio, {std::vector<float>(64, 1.0f), std::vector<float>(63, 1.0f)}, 0));
}

TEST(EmbeddingExtractor, AOneSampleChunkFillsTheWholeFirstRow) {
    platform::ml::testing::TempFolder folder;
    EmbeddingExtractor extractor(probeModel(folder));
    const auto e = extractor.getEmbeddings(std::vector<float>{0.75f}, {std::vector<float>(64, 1.0f)}, 10.0f);
    ASSERT_EQ(e.size(), 1u);
    // Samples 79,872 to 80,063 all repeat the one sample.
    for (std::size_t i = 0; i < 192; ++i) ASSERT_EQ(e[0][i], 0.75f) << i;
    // It covers no whole mask frame (V = (64 + 80,000) / 160,000 = 0), so the mask row stays zero.
    for (std::size_t i = 192; i < 256; ++i) ASSERT_EQ(e[0][i], 0.0f) << i;
}

TEST(EmbeddingExtractor, AHalfPrecisionOutputGivesItsFirst256Values) {
    // The "embedding" is the waveform's first 300 samples of row 0, as 16-bit floats.
    platform::ml::testing::TempFolder folder;
    std::vector<std::int64_t> positions;
    for (std::int64_t i = 0; i < 300; ++i) positions.push_back(i);
    const auto path = OnnxModelBuilder()
                          .input("waveform", TensorType::float32, {3, 160000})
                          .input("mask", TensorType::float32, {3, -1})
                          .constantInt64("row", {1}, {0})
                          .constantInt64("positions", {300}, positions)
                          .node("Gather", {"waveform", "row"}, {"waveRow"}, {{"axis", std::int64_t{0}}})
                          .node("Gather", {"waveRow", "positions"}, {"picked"}, {{"axis", std::int64_t{1}}})
                          .node("Cast", {"picked"}, {"embedding"}, {{"to", std::int64_t{10}}})
                          .output("embedding", TensorType::float16, {1, 300})
                          .saveModelFolder(folder / "half.mlmodelc");
    EmbeddingExtractor extractor(platform::ml::Model::load(path));
    std::vector<float> audio(160000, 0.0f);
    for (std::size_t i = 0; i < 300; ++i) audio[i] = static_cast<float>(i) / 4.0f;  // exact in half precision
    const auto e = extractor.getEmbeddings(audio, {std::vector<float>(64, 1.0f)}, 10.0f);
    ASSERT_EQ(e.size(), 1u);
    ASSERT_EQ(e[0].size(), 256u);
    for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(e[0][i], static_cast<float>(i) / 4.0f) << i;
}

TEST(EmbeddingExtractor, AMaskSummingBelowTheThresholdCostsNoModelRun) {
    platform::ml::testing::TempFolder folder;
    EmbeddingExtractor extractor(probeModel(folder));
    const std::vector<float> audio(160000, 0.5f);
    // 64 values of 0.15 sum to 9.6, below 10: a zero vector. 64 of 0.15625 sum to exactly 10: a run.
    const auto e = extractor.getEmbeddings(audio, {std::vector<float>(64, 0.15f), std::vector<float>(64, 0.15625f)}, 10.0f);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0], std::vector<float>(256, 0.0f));
    EXPECT_EQ(e[1][0], 0.5f);
    EXPECT_EQ(e[1][192], 0.15625f);
    // An empty mask sums to 0, below a threshold of 1.
    EXPECT_EQ(extractor.getEmbeddings(audio, {{}}, 1.0f)[0], std::vector<float>(256, 0.0f));
}
