#include "speech/VAD/VadError.hpp"
#include "speech/VAD/VadTypes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace ostrel;

TEST(VadTypes, DefaultsAreTheDocumentedValues) {
    const VadConfig c = VadConfig::defaults();
    EXPECT_EQ(c.defaultThreshold, 0.85f);
    EXPECT_FALSE(c.debugMode);
    EXPECT_EQ(c.computeUnits, platform::ml::ComputeUnits::cpuAndNeuralEngine);

    const auto s = VadSegmentationConfig::defaults();
    EXPECT_EQ(s.minSpeechDuration(), 0.15);
    EXPECT_EQ(s.minSilenceDuration(), 0.75);
    EXPECT_EQ(s.maxSpeechDuration(), 14.0);
    EXPECT_EQ(s.speechPadding(), 0.1);
    EXPECT_EQ(s.silenceThresholdForSplit(), 0.3f);
    EXPECT_FALSE(s.negativeThreshold().has_value());
    EXPECT_EQ(s.negativeThresholdOffset(), 0.15f);
    EXPECT_EQ(s.minSilenceAtMaxSpeech(), 0.098);
    EXPECT_TRUE(s.useMaxPossibleSilenceAtMaxSpeech());
    // The sample counts the segmentation derives from them.
    EXPECT_EQ(vadSamples(s.minSpeechDuration()), 2400);
    EXPECT_EQ(vadSamples(s.minSilenceDuration()), 12000);
    EXPECT_EQ(vadSamples(s.speechPadding()), 1600);
    EXPECT_EQ(vadSamples(s.minSilenceAtMaxSpeech()), 1568);

    const VadState zero = VadState::initial();
    EXPECT_EQ(zero.hiddenState, std::vector<float>(128, 0.0f));
    EXPECT_EQ(zero.cellState, std::vector<float>(128, 0.0f));
    EXPECT_EQ(zero.context, std::vector<float>(64, 0.0f));
    EXPECT_EQ(VadState::contextLength, 64);
    const VadStreamState idle = VadStreamState::initial();
    EXPECT_FALSE(idle.triggered);
    EXPECT_FALSE(idle.tempEndSample.has_value());
    EXPECT_EQ(idle.processedSamples, 0);
    EXPECT_EQ(idle.modelState.context.size(), 64u);
}

TEST(VadTypes, ThresholdPairs) {
    const auto defaults = VadSegmentationConfig::defaults();
    const float expected = 0.85f - 0.15f;  // in 32-bit arithmetic
    EXPECT_EQ(defaults.effectiveNegativeThreshold(0.85f), expected);
    EXPECT_EQ(defaults.effectiveNegativeThreshold(0.1f), 0.01f);
    EXPECT_EQ(defaults.effectiveNegativeThreshold(0.16f), 0.01f);
    // Just above 0.01 the difference stands.
    EXPECT_EQ(defaults.effectiveNegativeThreshold(0.162f), 0.162f - 0.15f);
    const VadSegmentationConfig explicitSilence({.negativeThreshold = 0.4f});
    EXPECT_EQ(explicitSilence.effectiveNegativeThreshold(0.85f), 0.4f);
    EXPECT_EQ(explicitSilence.effectiveNegativeThreshold(0.1f), 0.4f);

    const auto pair = vadThresholds(VadConfig::defaults(), defaults);
    EXPECT_EQ(pair.speech, 0.85f);
    EXPECT_EQ(pair.silence, expected);
    const auto fromSilence = vadThresholds(VadConfig::defaults(), explicitSilence);
    EXPECT_EQ(fromSilence.speech, 0.4f + 0.15f);
    EXPECT_EQ(fromSilence.silence, 0.4f);
    const auto capped = vadThresholds(VadConfig::defaults(), VadSegmentationConfig({.negativeThreshold = 0.95f}));
    EXPECT_EQ(capped.speech, 1.0f);
    EXPECT_EQ(capped.silence, 0.95f);
}

TEST(VadTypes, SegmentSampleArithmeticTruncatesEachEnd) {
    const VadSegment s{1.25, 2.5};
    EXPECT_EQ(s.duration(), 1.25);
    EXPECT_EQ(s.startSample(16000), 20000);
    EXPECT_EQ(s.endSample(16000), 40000);
    EXPECT_EQ(s.sampleCount(16000), 20000);
    // Without a rate, the detector's own 16 kHz.
    EXPECT_EQ(s.startSample(), 20000);
    EXPECT_EQ(s.endSample(), 40000);
    EXPECT_EQ(s.sampleCount(), 20000);
    // Each end is truncated on its own: 0.99 s and 1.99 s at 10 Hz are 9 and 19, not 10.
    const VadSegment t{0.99, 1.99};
    EXPECT_EQ(t.startSample(10), 9);
    EXPECT_EQ(t.endSample(10), 19);
    EXPECT_EQ(t.sampleCount(10), 10);
}

TEST(VadTypes, EventKinds) {
    const VadStreamEvent start{VadStreamEvent::Kind::speechStart, 10, std::nullopt};
    const VadStreamEvent end{VadStreamEvent::Kind::speechEnd, 20, 0.0};
    EXPECT_TRUE(start.isStart());
    EXPECT_FALSE(start.isEnd());
    EXPECT_TRUE(end.isEnd());
    EXPECT_FALSE(end.isStart());
}

TEST(VadTypes, ErrorDescriptions) {
    EXPECT_STREQ(VadError::modelProcessingFailed("boom").what(), "Model processing failed: boom");
    EXPECT_EQ(VadError::modelProcessingFailed("boom").message(), "boom");
    EXPECT_STREQ(VadError::notInitialized().what(), "VAD system not initialized");
    EXPECT_STREQ(VadError::modelLoadingFailed().what(), "Failed to load VAD model");
    EXPECT_EQ(VadError::modelLoadingFailed().errorCase(), VadErrorCase::modelLoadingFailed);
}

TEST(VadTypes, InvalidSegmentationConfigurationsAreRejectedWithTheField) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        VadSegmentationConfig::Fields fields;
        const char* field;
    };
    const Case cases[] = {
        {{.minSpeechDuration = -0.01}, "minSpeechDuration"},
        {{.minSpeechDuration = nan}, "minSpeechDuration"},
        {{.minSilenceDuration = -1}, "minSilenceDuration"},
        {{.maxSpeechDuration = 0}, "maxSpeechDuration"},
        {{.maxSpeechDuration = -inf}, "maxSpeechDuration"},
        {{.maxSpeechDuration = nan}, "maxSpeechDuration"},
        {{.speechPadding = -0.1}, "speechPadding"},
        {{.silenceThresholdForSplit = 1.5f}, "silenceThresholdForSplit"},
        {{.silenceThresholdForSplit = -0.1f}, "silenceThresholdForSplit"},
        {{.negativeThreshold = -0.1f}, "negativeThreshold"},
        {{.negativeThreshold = 1.01f}, "negativeThreshold"},
        {{.negativeThreshold = std::nanf("")}, "negativeThreshold"},
        {{.negativeThresholdOffset = -0.5f}, "negativeThresholdOffset"},
        {{.minSilenceAtMaxSpeech = -0.2}, "minSilenceAtMaxSpeech"},
    };
    for (const auto& c : cases) {
        try {
            VadSegmentationConfig config(c.fields);
            ADD_FAILURE() << c.field << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("Invalid voice activity segmentation configuration: ", 0), 0u);
        }
    }
    // The nine-value initialiser checks the same ranges.
    EXPECT_THROW(VadSegmentationConfig(0.15, 0.75, 0, 0.1, 0.3f, std::nullopt, 0.15f, 0.098, true), std::invalid_argument);
    // Boundaries and no limit are valid.
    EXPECT_NO_THROW(VadSegmentationConfig({.maxSpeechDuration = inf}));
    EXPECT_NO_THROW(VadSegmentationConfig({.negativeThreshold = 1.0f}));
    EXPECT_NO_THROW(VadSegmentationConfig({.minSpeechDuration = 0,
                                           .minSilenceDuration = 0,
                                           .speechPadding = 0,
                                           .silenceThresholdForSplit = 1.0f,
                                           .negativeThreshold = 0.0f,
                                           .negativeThresholdOffset = 0,
                                           .minSilenceAtMaxSpeech = 0}));
}
