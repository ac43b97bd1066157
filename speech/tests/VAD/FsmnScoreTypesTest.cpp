// The FSMN scorer's silence probability is the first score of each frame whatever the output's
// element type: a half-precision scorer gives the segments a single-precision one does.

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
