#include "speech/Diarizer/Segmentation/SegmentationProcessor.hpp"

#include <gtest/gtest.h>

#include "platform/SystemLog.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "Diarizer/support/ScriptedDiarizerModels.hpp"

using namespace ostrel;
using namespace ostrel::testing;

namespace segmentation_processor_test {

class SegmentationProcessorTest : public ::testing::Test {
protected:
    SegmentationProcessorTest() {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        writeScriptedDiarizerModels(folder.path());
        model = platform::ml::Model::load(folder / "pyannote_segmentation.mlmodelc");
    }
    ~SegmentationProcessorTest() override { platform::SystemLog::shared().setEcho(nullptr); }

    platform::ml::testing::TempFolder folder;
    std::shared_ptr<platform::ml::Model> model;
};

// The stand-in reads the sample at each frame's start. Frames start with a spike of `level`;
// every other sample holds 0.6 (speakers 1 and 2 together), so a slice read from anywhere but
// its first sample decodes as that pair.
std::vector<float> spikedFrames(std::int64_t frames, float level) {
    std::vector<float> audio(static_cast<std::size_t>(frames * kSamplesPerFrame), 0.6f);
    for (std::int64_t f = 0; f < frames; ++f) audio[static_cast<std::size_t>(f * kSamplesPerFrame)] = level;
    return audio;
}

}  // namespace segmentation_processor_test

using namespace segmentation_processor_test;

TEST_F(SegmentationProcessorTest, TheSliceIsReadFromItsFirstSampleZeroPaddedAndCutAtTheChunkSize) {
    SegmentationProcessor processor;
    // 100 frames of speaker 0 alone; the rest of the chunk is padding, so nobody speaks there.
    const auto shortSlice = spikedFrames(100, 0.1f);
    const auto result = processor.getSegments(shortSlice, *model, 160000);
    ASSERT_EQ(result.segments.size(), 1u);  // the online model has one batch
    const auto& tracks = result.segments[0];
    ASSERT_EQ(tracks.size(), static_cast<std::size_t>(kScriptedFrames));
    for (std::size_t f = 0; f < tracks.size(); ++f)
        ASSERT_EQ(tracks[f], (f < 100 ? std::vector<float>{1, 0, 0} : std::vector<float>{0, 0, 0})) << f;

    // A slice longer than the chunk is cut: its samples past 160,000 never reach the model.
    auto longSlice = spikedFrames(kScriptedFrames, 0.2f);
    longSlice.resize(200000, 0.6f);
    const auto cut = processor.getSegments(longSlice, *model, 160000);
    ASSERT_EQ(cut.segments.size(), 1u);
    for (const auto& frame : cut.segments[0]) ASSERT_EQ(frame, (std::vector<float>{0, 1, 0}));
}

TEST(SegmentationPowerset, AFrameWithFewerThanSevenScoresIsDecodedAmongThoseItHas) {
    // Frames of three scores whose storage runs on with larger values: only the three count.
    std::vector<std::vector<std::vector<float>>> scores{{{0, 0, 3, 9, 9, 9, 9}, {2, 1, 0, 9, 9, 9, 9}}};
    for (auto& frame : scores[0]) frame.resize(3);
    const auto tracks = SegmentationProcessor::powersetConversion(scores);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0][0], (std::vector<float>{0, 1, 0}));  // class 2: speaker 1 alone
    EXPECT_EQ(tracks[0][1], (std::vector<float>{0, 0, 0}));  // class 0: nobody
    // A frame without scores stays all zero, with three speakers all the same.
    EXPECT_EQ(SegmentationProcessor::powersetConversion({{{}}})[0][0], (std::vector<float>{0, 0, 0}));
}
