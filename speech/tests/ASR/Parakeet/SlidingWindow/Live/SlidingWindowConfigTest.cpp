#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "speech/ASR/Parakeet/SlidingWindow/Live/SlidingWindowAsrConfig.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/Live/SlidingWindowAsrError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/Live/SlidingWindowTranscriptionUpdate.hpp"

namespace ostrel {
namespace {

using Config = SlidingWindowAsrConfig;

std::string validationError(const Config& config) {
    try {
        config.validate();
    } catch (const SlidingWindowAsrError& e) {
        EXPECT_EQ(e.errorCase(), SlidingWindowAsrError::Case::invalidConfiguration);
        return e.what();
    }
    return "";
}

TEST(SlidingWindowConfig, PresetsFillTheModelWindowExactly) {
    struct Preset {
        const Config& config;
        Config expected;
    };
    for (const Preset& p : {Preset{Config::defaultConfig(), Config(11.0, 2.0, 2.0, 2.0, 10.0, 0.85)},
                            Preset{Config::streaming(), Config(11.0, 1.0, 2.0, 2.0, 10.0, 0.80)}})
        EXPECT_EQ(p.config, p.expected);
    EXPECT_EQ(Config(), Config::defaultConfig());  // made with no arguments
    EXPECT_EQ(Config::defaultConfig().windowSamples(), 240000);
    EXPECT_EQ(Config::streaming().windowSamples(), 240000);
    EXPECT_EQ(validationError(Config::defaultConfig()), "");
    EXPECT_EQ(validationError(Config::streaming()), "");
    EXPECT_DOUBLE_EQ(Config::defaultConfig().confirmationThreshold, 0.85);
    EXPECT_DOUBLE_EQ(Config::streaming().confirmationThreshold, 0.80);
    EXPECT_DOUBLE_EQ(Config::streaming().hypothesisChunkSeconds, 1.0);

    const ASRConfig asr = Config::defaultConfig().asrConfig();
    EXPECT_EQ(asr.sampleRate, 16000);
    EXPECT_EQ(asr.encoderHiddenSize, 1024);
    EXPECT_EQ(asr.parallelChunkConcurrency, 4);
    EXPECT_TRUE(asr.streamingEnabled);
    EXPECT_DOUBLE_EQ(asr.seamGapRepairMinGapSeconds, 1.5);
    EXPECT_EQ(asr.tdtConfig, TdtConfig::defaults());
    EXPECT_EQ(asr.tdtConfig.blankId, 8192);
    EXPECT_EQ(asr.streamingThreshold, 480000);
    EXPECT_FALSE(asr.melChunkContextOverride);
    EXPECT_FALSE(asr.dualDecodeArbitration);
    EXPECT_TRUE(asr.seamGapRepair);
    TdtConfig tdt;
    tdt.blankId = 1024;
    EXPECT_EQ(Config::defaultConfig().applying(tdt).asrConfig().tdtConfig.blankId, 1024);
}

TEST(SlidingWindowConfig, AWindowLongerThanTheModelTakesIsRefusedInWords) {
    const Config tooLong(11.5, 2.0, 2.0, 2.0, 10.0, 0.85);
    EXPECT_EQ(tooLong.windowSamples(), 248000);
    EXPECT_EQ(validationError(tooLong),
              "Invalid configuration: leftContextSeconds + chunkSeconds + rightContextSeconds = 15.5s (248000 samples) "
              "exceeds the model's maximum input of 15.0s (240000 samples at 16 kHz)");
    EXPECT_EQ(validationError(Config(12.0, 2.0, 2.0, 2.0, 10.0, 0.85)).find("= 16.0s (256000 samples)") !=
                  std::string::npos,
              true);
    // One sample over is refused too.
    EXPECT_NE(validationError(Config(11.0, 2.0, 2.0, 2.0 + 1.5 / 16000, 10.0, 0.85)).find("(240001 samples)"),
              std::string::npos);
}

TEST(SlidingWindowConfig, AChunkThatWouldNeverAdvanceTheScheduleIsRefused) {
    // Each of these would loop for ever on one append.
    for (const double chunk : {0.0, -1.0, 0.00003, std::nan(""), std::numeric_limits<double>::infinity()}) {
        const std::string error = validationError(Config(chunk, 2.0, 2.0, 2.0, 10.0, 0.85));
        EXPECT_EQ(error.rfind("Invalid configuration: chunkSeconds = ", 0), 0u) << chunk << ": " << error;
    }
    EXPECT_NE(validationError(Config(1.0, 2.0, -2.0, 2.0, 10.0, 0.85)), "");
    EXPECT_NE(validationError(Config(1.0, 2.0, 2.0, std::nan(""), 10.0, 0.85)), "");
    // A context that is infinite, or too long to count in samples, is refused rather than read as none.
    for (const double left : {std::numeric_limits<double>::infinity(), 1e15}) {
        const std::string error = validationError(Config(1.0, 2.0, left, 2.0, 10.0, 0.85));
        EXPECT_EQ(error.rfind("Invalid configuration: leftContextSeconds = ", 0), 0u) << left << ": " << error;
    }
    // The smallest chunk that moves: one sample, and no context at all.
    EXPECT_EQ(validationError(Config(1.0 / 16000, 2.0, 0.0, 0.0, 10.0, 0.85)), "");
}

TEST(SlidingWindowConfig, SampleCountsTruncatePerField) {
    EXPECT_EQ(Config(0.00003, 2.0, 0.00003, 0.00003, 10.0, 0.85).windowSamples(), 0);
    EXPECT_EQ(Config(1.00009, 2.0, 0.00009, 0.00009, 10.0, 0.85).windowSamples(), 16001 + 1 + 1);
    // A field that is not a number, or has no sample count in the integer range, counts none.
    EXPECT_EQ(Config(std::nan(""), 2.0, 2.0, 2.0, 10.0, 0.85).windowSamples(), 64000);
    EXPECT_EQ(Config(1e300, 2.0, 2.0, 2.0, 10.0, 0.85).windowSamples(), 64000);
}

TEST(SlidingWindowConfig, CustomChunkAndCopies) {
    const Config a = Config::custom(1.5, 0.9);
    EXPECT_DOUBLE_EQ(a.hypothesisChunkSeconds, 0.75);
    EXPECT_DOUBLE_EQ(a.leftContextSeconds, 2.0);
    EXPECT_DOUBLE_EQ(a.rightContextSeconds, 2.0);
    EXPECT_DOUBLE_EQ(a.minContextForConfirmation, 10.0);
    EXPECT_DOUBLE_EQ(a.confirmationThreshold, 0.9);
    EXPECT_EQ(Config(0.9, 1.5), a);
    EXPECT_DOUBLE_EQ(Config::custom(4.0, 0.9).hypothesisChunkSeconds, 1.0);
    EXPECT_DOUBLE_EQ(Config::custom(std::nan(""), 0.9).hypothesisChunkSeconds, 1.0);

    const Config withLanguage = a.applying(std::optional<Language>(language::allCases().front()));
    EXPECT_TRUE(withLanguage.language);
    EXPECT_FALSE(a.language);  // the receiver is unchanged
    EXPECT_FALSE(withLanguage.applying(std::optional<Language>{}).language);
}

TEST(SlidingWindowRecords, UpdateTokensAndErrorTexts) {
    const SlidingWindowTranscriptionUpdate none;
    EXPECT_FALSE(none.isConfirmed);
    EXPECT_EQ(none.confidence, 0.0f);
    EXPECT_TRUE(none.text.empty());
    EXPECT_FALSE(none.ctcDetectedTerms);
    SlidingWindowTranscriptionUpdate empty("", false, 0.1f, {}, {}, {});
    EXPECT_TRUE(empty.tokens().empty());
    SlidingWindowTranscriptionUpdate two("hello", true, 0.9f, {}, {5, 6},
                                         {{"\u2581he", 5, 0, 0.08, 0.9f}, {"llo", 6, 0.08, 0.16, 0.9f}});
    EXPECT_EQ(two.tokens(), (std::vector<std::string>{"\u2581he", "llo"}));
    EXPECT_FALSE(two.ctcDetectedTerms);

    EXPECT_STREQ(SlidingWindowAsrError::streamAlreadyExists(AudioSource::system).what(),
                 "A stream already exists for source: system");
    EXPECT_STREQ(SlidingWindowAsrError::modelsNotLoaded().what(), "ASR models have not been loaded");
    EXPECT_STREQ(SlidingWindowAsrError::bufferOverflow().what(), "Audio buffer overflow occurred");
    const auto wrapped = std::make_exception_ptr(std::runtime_error("disk gone"));
    EXPECT_STREQ(SlidingWindowAsrError::audioBufferProcessingFailed(wrapped).what(),
                 "Audio buffer processing failed: disk gone");
    EXPECT_STREQ(SlidingWindowAsrError::audioConversionFailed(wrapped).what(), "Audio conversion failed: disk gone");
    EXPECT_STREQ(SlidingWindowAsrError::modelProcessingFailed(wrapped).what(), "Model processing failed: disk gone");
    EXPECT_STREQ(SlidingWindowAsrError::invalidConfiguration("x").what(), "Invalid configuration: x");
}

}  // namespace
}  // namespace ostrel
