#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronArrays.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronChunkSize.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronMelExtractor.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronStreamingConfig.hpp"
#include "speech/Shared/Audio/AudioMelSpectrogram.hpp"

using namespace ostrel;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::testing::TempFolder;

namespace {

NemotronStreamingConfig configOf(const TempFolder& dir, const std::string& json) {
    std::ofstream(dir / "metadata.json") << json;
    return NemotronStreamingConfig::fromFile(dir / "metadata.json");
}

// [1, bins, frames] with value bin * 1000 + frame, padded strides.
std::shared_ptr<MultiArray> numbered(std::int64_t bins, std::int64_t frames) {
    const std::int64_t inner = frames + 2, middle = (bins + 1) * inner;
    auto storage = std::make_shared<std::vector<float>>(static_cast<std::size_t>(middle), std::nanf(""));
    auto a = std::make_shared<MultiArray>(storage->data(), std::vector<std::int64_t>{1, bins, frames},
                                          MultiArrayDataType::float32, std::vector<std::int64_t>{middle, inner, 1},
                                          [storage](void*) {});
    for (std::int64_t m = 0; m < bins; ++m)
        for (std::int64_t t = 0; t < frames; ++t) a->setValue({0, m, t}, static_cast<double>(m * 1000 + t));
    return a;
}

}  // namespace

TEST(NemotronChunkSizeTest, RawValuesFoldersAndRepositories) {
    EXPECT_EQ(nemotronChunkSize::fromRawValue(2240), NemotronChunkSize::ms2240);
    for (const std::int64_t v : {2000, 0, -560}) EXPECT_EQ(nemotronChunkSize::fromRawValue(v), std::nullopt);
    EXPECT_EQ(nemotronChunkSize::subdirectory(NemotronChunkSize::ms560), "nemotron_coreml_560ms");
    EXPECT_EQ(nemotronChunkSize::repo(NemotronChunkSize::ms560), Repo::nemotronStreaming560);
    EXPECT_EQ(nemotronChunkSize::allCases(),
              (std::vector<NemotronChunkSize>{NemotronChunkSize::ms2240, NemotronChunkSize::ms1120, NemotronChunkSize::ms560}));
}

TEST(NemotronStreamingConfigTest, DefaultsAndMetadataFallbacks) {
    const NemotronStreamingConfig d;
    EXPECT_EQ(d.chunkSamples(), 35840);
    // The built-in (2240 ms) window: the 9-frame cache and one chunk.
    EXPECT_EQ(d.preEncodeCache, 9);
    EXPECT_EQ(d.totalMelFrames, d.preEncodeCache + d.chunkMelFrames);
    EXPECT_EQ(d.cacheChannelShape, (std::vector<std::int64_t>{1, 24, 70, 1024}));
    EXPECT_EQ(d.cacheTimeShape, (std::vector<std::int64_t>{1, 24, 1024, 8}));

    TempFolder dir;
    const auto empty = configOf(dir, "{}");
    EXPECT_EQ(empty.chunkMelFrames, 112);
    EXPECT_EQ(empty.chunkMs, 1120);
    EXPECT_EQ(empty.totalMelFrames, 121);
    EXPECT_EQ(empty.chunkSamples(), 17920);

    const auto typed = configOf(dir, R"({"chunk_ms":"2240","chunk_mel_frames":56,"total_mel_frames":65.0,
                                         "cache_time_shape":[1,2,"x"],"cache_channel_shape":[1,2,3]})");
    EXPECT_EQ(typed.chunkMs, 1120) << "a string where a number goes takes the fallback";
    EXPECT_EQ(typed.chunkMelFrames, 56);
    EXPECT_EQ(typed.totalMelFrames, 65);
    EXPECT_EQ(typed.cacheChannelShape, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(typed.cacheTimeShape, (std::vector<std::int64_t>{1, 24, 1024, 8}));

    try {
        configOf(dir, "[1, 2]");
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_STREQ(e.what(), "ASR processing failed: Invalid metadata.json format");
    }
    EXPECT_ANY_THROW(configOf(dir, "{broken"));
    EXPECT_ANY_THROW(NemotronStreamingConfig::fromFile(dir / "absent.json"));
}

TEST(NemotronMelExtractorTest, ShapesFollowTheCentredFrameCountAndBinsAreTimeMajor) {
    const auto extractor = NemotronMelExtractor::makeDefault(128);
    for (const auto& [samples, frames] : std::vector<std::pair<int, int>>{{35840, 225}, {17920, 113}, {8960, 57}}) {
        std::vector<float> audio(static_cast<std::size_t>(samples));
        for (int i = 0; i < samples; ++i) audio[static_cast<std::size_t>(i)] = std::sin(0.01f * static_cast<float>(i));
        const auto mel = extractor.melSpectrogram(audio);
        EXPECT_EQ(mel->shape(), (std::vector<std::int64_t>{1, 128, frames}));
        if (samples == 8960) {
            AudioMelSpectrogram reference(16000, 128, 512, 160, 400, 0.97f, 1, 5.9604645e-8f,
                                          AudioMelSpectrogram::LogFloorMode::additive, false);
            const auto flat = reference.computeFlatTransposed(audio, 0.0f);
            for (const auto& [m, t] : std::vector<std::pair<int, int>>{{0, 0}, {5, 3}, {127, 56}})
                EXPECT_FLOAT_EQ(mel->dataAs<float>()[m * frames + t], flat.mel[static_cast<std::size_t>(t * 128 + m)]);
        }
    }
}

TEST(NemotronArraysTest, MelCacheColumnsAcrossTwoChunks) {
    // Geometry 4 bins, 3 cached + 5 new frames; each chunk has 6 frames.
    const auto first = numbered(4, 6);
    const auto in1 = nemotronArrays::prependMelCache(*first, nullptr, 4, 8, 3);
    for (int m = 0; m < 4; ++m) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(in1->value({0, m, j}), 0) << "first chunk: zero columns";
        for (int j = 0; j < 5; ++j) EXPECT_EQ(in1->value({0, m, 3 + j}), m * 1000 + j);
    }
    const auto cache = nemotronArrays::extractMelCache(*first, 3);
    EXPECT_EQ(cache->shape(), (std::vector<std::int64_t>{1, 4, 3}));
    const auto second = numbered(4, 6);
    const auto in2 = nemotronArrays::prependMelCache(*second, cache.get(), 4, 8, 3);
    for (int m = 0; m < 4; ++m)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(in2->value({0, m, j}), m * 1000 + 3 + j) << "the last three frames, including the sixth";

    const auto step = nemotronArrays::extractEncoderStep(*numbered(3, 5), 4);
    EXPECT_EQ(step->shape(), (std::vector<std::int64_t>{1, 3, 1}));
    EXPECT_EQ(step->value({0, 2, 0}), 2004);
    const auto slice = nemotronArrays::sliceDecoderOutput(*numbered(3, 2));
    EXPECT_EQ(slice->value({0, 1, 0}), 1000);
}
