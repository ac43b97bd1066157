#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/ASRTypes.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/Decoder/TdtDecoderState.hpp"
#include "speech/Shared/ProgressEmitter.hpp"
#include "speech/Shared/TokenLanguageFilter.hpp"

namespace ostrel {
namespace {

TEST(RecognitionTypes, ConfigDefaultsAndClamps) {
    const TdtConfig& t = TdtConfig::defaults();
    EXPECT_EQ(t.maxSymbolsPerStep, 10);
    EXPECT_EQ(t.durationBins, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(t.blankId, 8192);
    EXPECT_EQ(t.boundarySearchFrames, 20);
    EXPECT_EQ(t.maxTokensPerChunk, 150);
    EXPECT_EQ(t.consecutiveBlankLimit, 5);
    const ASRConfig& d = ASRConfig::defaults();
    EXPECT_EQ(d.streamingThreshold, 480000);
    EXPECT_TRUE(d.melChunkContext());
    const ASRConfig c(16000, t, 1024, 0, true, 1, false, false, true, 0.2);
    EXPECT_EQ(c.parallelChunkConcurrency, 1);
    EXPECT_DOUBLE_EQ(c.seamGapRepairMinGapSeconds, 0.5);
    EXPECT_FALSE(c.melChunkContext());
    EXPECT_DOUBLE_EQ(ASRConfig(16000, t, 1024, 2, true, 1, {}, false, true, NAN).seamGapRepairMinGapSeconds, 0.5);
    EXPECT_DOUBLE_EQ(ASRConfig(16000, t, 1024, 2, true, 1, {}, false, true, 2.0).seamGapRepairMinGapSeconds, 2.0);
}

TEST(RecognitionTypes, ResultJsonWritesOptionalsOnlyWhenPresent) {
    ASRResult r;
    r.text = "hi";
    r.duration = 10;
    r.processingTime = 0.5;
    EXPECT_FLOAT_EQ(r.rtfx(), 20.0f);
    nlohmann::json j = r;
    EXPECT_EQ(j.size(), 4u);
    const auto back = j.get<ASRResult>();
    EXPECT_FALSE(back.tokenTimings);
    r.tokenTimings = std::vector<TokenTiming>{{" hi", 5, 0.08, 0.16, 0.9f}};
    r.performanceMetrics = ASRPerformanceMetrics{0.1, 0.2, 0.3, 0.6, 16.7f, 100, std::nullopt};
    j = r;
    const auto again = j.get<ASRResult>();
    EXPECT_EQ(again.tokenTimings->at(0), r.tokenTimings->at(0));
    EXPECT_EQ(*again.performanceMetrics, *r.performanceMetrics);
    EXPECT_EQ(j["performanceMetrics"].size(), 6u);
    j.erase("duration");
    EXPECT_THROW(j.get<ASRResult>(), nlohmann::json::exception);
}

TEST(RecognitionTypes, MetricsSummary) {
    const ASRPerformanceMetrics m{0.1234, 0.5, 0.25, 1.0, 42.26f, 512, std::nullopt};
    EXPECT_EQ(m.summary(),
              "Performance Metrics:\n- Preprocessor: 0.123s\n- Encoder: 0.500s\n- Decoder: 0.250s\n- Total: 1.000s\n"
              "- RTFx: 42.3x real-time\n- Peak Memory: 512.0 MB\n- GPU Utilization: N/A");
    ASRPerformanceMetrics g = m;
    g.gpuUtilization = 37.26f;
    EXPECT_NE(g.summary().find("- GPU Utilization: 37.3%"), std::string::npos);
}

TEST(RecognitionTypes, WordTimings) {
    const auto words = buildWordTimings({{"\u2581Hel", 1, 0.0, 0.08, 1},
                                         {"lo", 2, 0.08, 0.16, 1},
                                         {"\u2581world", 3, 0.32, 0.48, 1}});
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], (WordTiming{"Hello", 0.0, 0.16}));
    EXPECT_EQ(words[1], (WordTiming{"world", 0.32, 0.48}));
    const auto joined = buildWordTimings({{" a", 1, 0, 1, 1}, {"<blank>", 2, 1, 2, 1}, {"b", 3, 2, 3, 1}});
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].word, "ab");
    EXPECT_TRUE(buildWordTimings({}).empty());
}

TEST(RecognitionTypes, ErrorDescriptions) {
    EXPECT_STREQ(ASRError::processingFailed("x").what(), "ASR processing failed: x");
    const auto denied = std::make_exception_ptr(std::runtime_error("denied"));
    EXPECT_STREQ(ASRError::fileAccessFailed("/tmp/a.wav", denied).what(), "Failed to access audio file at /tmp/a.wav: denied");
    EXPECT_STREQ(ASRError::modelLoadFailed().what(), "Failed to load Parakeet CoreML models.");
}

TEST(DecoderState, FreshResetUpdateAndDurationBins) {
    TdtDecoderState two(2), one(1);
    EXPECT_EQ(two.hiddenState->count(), 1280);
    EXPECT_EQ(one.cellState->count(), 640);
    auto hidden = two.hiddenState;
    hidden->setValue(5, 3.0);
    two.lastToken = 4;
    two.timeJump = 1;
    two.reset();
    EXPECT_EQ(two.hiddenState, hidden);
    EXPECT_EQ(hidden->value({0, 0, 5}), 0.0);
    EXPECT_FALSE(two.lastToken || two.timeJump || two.predictorOutput);
    auto h = platform::ml::MultiArray::make({2, 1, 640}, platform::ml::MultiArrayDataType::float32);
    const auto cell = two.cellState;
    two.update(platform::ml::DictionaryFeatureProvider({{"h_out", platform::ml::FeatureValue(h)}}));
    EXPECT_EQ(two.hiddenState, h);
    EXPECT_EQ(two.cellState, cell);
    EXPECT_EQ(TdtDurationMapping::mapDurationBin(4, {0, 1, 2, 3, 4}), 4);
    for (int bad : {5, -1}) {
        try {
            TdtDurationMapping::mapDurationBin(bad, {0, 1, 2, 3, 4});
            FAIL();
        } catch (const ASRError& e) {
            EXPECT_EQ(std::string(e.what()), "ASR processing failed: Duration bin index out of range: " + std::to_string(bad));
        }
    }
}

TEST(TokenLanguageFilter, Scripts) {
    for (const char* latin : {"café", "naïve", "Ærø", "hello"}) EXPECT_TRUE(TokenLanguageFilter::matches(latin, Script::latin));
    EXPECT_FALSE(TokenLanguageFilter::matches("привет", Script::latin));
    EXPECT_FALSE(TokenLanguageFilter::matches("Ελλάδα", Script::latin));
    EXPECT_TRUE(TokenLanguageFilter::matches("привет", Script::cyrillic));
    EXPECT_TRUE(TokenLanguageFilter::matches("Ελλάδα", Script::greek));
    EXPECT_FALSE(TokenLanguageFilter::matches("hello", Script::cyrillic));
    EXPECT_FALSE(TokenLanguageFilter::matches("hello", Script::greek));
    for (auto s : {Script::latin, Script::cyrillic, Script::greek})
        for (const char* neutral : {"123", ",", " "}) EXPECT_TRUE(TokenLanguageFilter::matches(neutral, s));
    EXPECT_EQ(language::fromRawValue("ru"), Language::russian);
    EXPECT_FALSE(language::fromRawValue("RU"));
    EXPECT_FALSE(language::fromRawValue("rus"));
    EXPECT_EQ(language::allCases().size(), 28u);
}

TEST(TokenLanguageFilter, TopKPicksTheBestCandidateInScript) {
    const Vocabulary vocab{{10, "\u2581the"}, {11, "\u2581это"}, {12, "\u2581и"}, {13, "\u2581"}};
    const auto choice = TokenLanguageFilter::filterTopK({10, 11, 12}, {5.0f, 4.0f, 3.0f}, vocab, Script::cyrillic);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->tokenId, 11);
    EXPECT_NEAR(choice->probability, std::exp(-1.0) / (1 + std::exp(-1.0) + std::exp(-2.0)), 1e-6);
    EXPECT_EQ(TokenLanguageFilter::filterTopK({11, 12}, {2.0f, 2.0f}, vocab, Script::cyrillic)->tokenId, 11);
    EXPECT_EQ(TokenLanguageFilter::filterTopK({10, 13}, {5.0f, 1.0f}, vocab, Script::cyrillic)->tokenId, 13);
    EXPECT_FALSE(TokenLanguageFilter::filterTopK({10}, {5.0f}, vocab, Script::cyrillic));
    EXPECT_EQ(TokenLanguageFilter::filterTopK({10, 11, 12}, {5.0f}, vocab, Script::latin)->tokenId, 10);
}

TEST(ProgressEmitter, SessionsStreamFractionsAndEnd) {
    ProgressEmitter emitter;
    auto stream = emitter.ensureSession();
    EXPECT_EQ(emitter.ensureSession(), stream);
    for (double v : {-0.2, 0.5, 1.7}) emitter.report(v);
    emitter.finishSession();
    std::vector<double> seen;
    while (auto v = stream.next()) seen.push_back(*v);
    EXPECT_EQ(seen, (std::vector<double>{0.0, 0.0, 0.5, 1.0, 1.0}));
    emitter.report(0.3);  // idle: nothing
    emitter.finishSession();
    auto failed = emitter.ensureSession();
    EXPECT_NE(failed, stream);
    emitter.failSession(std::make_exception_ptr(std::runtime_error("boom")));
    EXPECT_EQ(failed.next(), 0.0);
    EXPECT_THROW(failed.next(), std::runtime_error);
}

}  // namespace
}  // namespace ostrel
