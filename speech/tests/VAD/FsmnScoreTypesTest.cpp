// The FSMN models' outputs are read whatever their element type: a half-precision scorer or
// preprocessor gives the segments a single-precision one does.

#include "speech/VAD/Fsmn/FsmnVadManager.hpp"

#include <gtest/gtest.h>

#include "VAD/support/VadFixtures.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

using namespace ostrel;
using namespace ostrel::testing;
using platform::ml::testing::TempFolder;
using platform::ml::testing::TensorType;

TEST(FsmnScoreTypes, AHalfPrecisionScorerReadsTheSilenceColumn) {
    TempFolder tmp;
    scriptedFsmnPreprocessor().saveModelFolder(tmp / "FsmnVadPreprocessor.mlmodelc");
    // The scripted scorer's scores (silence, speech) cast to float16 under the name "scores".
    auto scorer = scriptedFsmnScorer("scores32");
    scorer.node("Cast", {"scores32"}, {"scores"}, {{"to", std::int64_t{10}}})
        .output("scores", TensorType::float16, {1, -1, 2});
    scorer.saveModelFolder(tmp / "FsmnVad.mlmodelc");
    const FsmnVadManager manager(FsmnVadModels::load(tmp.path()));
    // Silence 1 s, speech 1 s, silence 3 s (frame j of 160 samples scores its value).
    std::vector<float> audio(100 * 160, 1.0f);
    audio.insert(audio.end(), 100 * 160, 0.0f);
    audio.insert(audio.end(), 300 * 160, 1.0f);
    EXPECT_EQ(manager.detect(audio), (std::vector<FsmnVadSegment>{{790, 2130}}));
}

TEST(FsmnScoreTypes, AHalfPrecisionPreprocessorGivesEveryFeatureToTheScorer) {
    TempFolder tmp;
    // The scripted preprocessor's features cast to float16 under the name "features"; 0 and
    // 32,768 (silence 0 and 1) are exact in half precision.
    auto preprocessor = scriptedFsmnPreprocessor("features32");
    preprocessor.node("Cast", {"features32"}, {"features"}, {{"to", std::int64_t{10}}})
        .output("features", TensorType::float16, {1, -1, 400});
    preprocessor.saveModelFolder(tmp / "FsmnVadPreprocessor.mlmodelc");
    scriptedFsmnScorer().saveModelFolder(tmp / "FsmnVad.mlmodelc");
    const FsmnVadManager manager(FsmnVadModels::load(tmp.path()));
    auto frames = [](std::initializer_list<std::pair<int, float>> runs) {
        std::vector<float> audio;
        for (auto [count, value] : runs) audio.insert(audio.end(), static_cast<std::size_t>(count) * 160, value);
        return audio;
    };
    struct Case {
        const char* name;
        std::vector<float> audio;
        std::vector<FsmnVadSegment> expected;
    };
    const Case cases[] = {
        {"silence 1 s, speech 1 s, silence 3 s", frames({{100, 1.0f}, {100, 0.0f}, {300, 1.0f}}), {{790, 2130}}},
        // The very first feature decides: were it lost, the first frame would count as speech
        // and make the 15 that begin a segment.
        {"a silent first frame and 14 speech frames", frames({{1, 1.0f}, {14, 0.0f}, {100, 1.0f}}), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(manager.detect(c.audio), c.expected) << c.name;
}
