#include <gtest/gtest.h>

#include <cmath>

#include "platform/Environment.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/VocabularyRescorer.hpp"

namespace ostrel {
namespace {

using R = VocabularyRescorer;

TEST(RescorerConfig, PresetsFollowTheirEnvironment) {
    platform::MapEnvironment env;
    const auto d = R::Config::defaults(env);
    EXPECT_TRUE(d.useAdaptiveThresholds);
    EXPECT_EQ(d.referenceTokenCount, 3);
    EXPECT_EQ(d.shortTermCbwTaperPivot, 1);
    EXPECT_FLOAT_EQ(d.shortTermCbwTaperExponent, 2.0f);
    EXPECT_FLOAT_EQ(d.spotterRescueMinSimilarity, 0.0f);
    EXPECT_TRUE(d.spotterRescueEnabled);
    const auto itn = R::Config::itnDefaults(env);
    EXPECT_FLOAT_EQ(itn.spotterRescueMinSimilarity, 0.3f);
    EXPECT_FLOAT_EQ(itn.spotterRescueMultiWordMinSimilarity, 0.5f);

    env.set("VELQUA_SPOTTER_MIN_SIM", "0.4");
    env.set("VELQUA_SPOTTER_RESCUE", "Off");
    env.set("VELQUA_CBW_TAPER_PIVOT", " 4");
    EXPECT_FLOAT_EQ(R::Config::defaults(env).spotterRescueMinSimilarity, 0.4f);
    EXPECT_FLOAT_EQ(R::Config::itnDefaults(env).spotterRescueMinSimilarity, 0.3f);
    EXPECT_FALSE(R::Config::defaults(env).spotterRescueEnabled);
    EXPECT_EQ(R::Config::defaults(env).shortTermCbwTaperPivot, 1);
    env.set("VELQUA_CBW_TAPER_PIVOT", "+4");
    env.set("VELQUA_SPOTTER_RESCUE", "disabled");
    EXPECT_EQ(R::Config::defaults(env).shortTermCbwTaperPivot, 4);
    EXPECT_TRUE(R::Config::defaults(env).spotterRescueEnabled);
}

TEST(RescorerConfig, AdaptiveWeight) {
    R::Config c;
    EXPECT_FLOAT_EQ(c.adaptiveCbw(4.5f, 0), 4.5f);
    EXPECT_FLOAT_EQ(c.adaptiveCbw(4.5f, 3), 4.5f);
    EXPECT_NEAR(c.adaptiveCbw(4.5f, 6), 4.5f * 1.3f, 1e-5);
    c.shortTermCbwTaperPivot = 2;  // the smallest pivot that tapers: one token gets (1/2)^2
    EXPECT_FLOAT_EQ(c.adaptiveCbw(1.0f, 1), 0.25f);
    EXPECT_FLOAT_EQ(c.adaptiveCbw(1.0f, 2), 1.0f);
    c.shortTermCbwTaperPivot = 4;
    EXPECT_FLOAT_EQ(c.adaptiveCbw(1.0f, 2), 0.25f);
    EXPECT_FLOAT_EQ(c.adaptiveCbw(1.0f, 1), 0.0625f);
    EXPECT_FLOAT_EQ(c.adaptiveCbw(1.0f, 0), 0.0625f);
    EXPECT_NEAR(c.adaptiveCbw(1.0f, 4), 1.1245f, 1e-4);
    c.useAdaptiveThresholds = false;
    for (int n : {0, 1, 2, 4, 9}) EXPECT_FLOAT_EQ(c.adaptiveCbw(2.0f, n), 2.0f);
}

TEST(RescorerConfig, RawValues) {
    EXPECT_EQ(R::candidateOrigin("spotterRescue"), R::CandidateOrigin::spotterRescue);
    EXPECT_EQ(R::candidateOrigin("SpotterRescue"), std::nullopt);
    EXPECT_EQ(R::rawValue(R::LegacyApplicationOutcome::supersededByOverlap), "supersededByOverlap");
    EXPECT_EQ(R::legacyApplicationOutcome("applied"), R::LegacyApplicationOutcome::applied);
}

TEST(RescorerRules, LengthRatioAndStopwords) {
    EXPECT_FLOAT_EQ(R::checkLengthRatioRules("ku", "Kubern", 0.9f, 0.5f), 0.80f);
    EXPECT_FLOAT_EQ(R::checkLengthRatioRules("ku", "Kubern", 0.9f, 0.9f), 0.9f);
    EXPECT_FLOAT_EQ(R::checkLengthRatioRules("kuber", "Kubernetes", 0.9f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(R::checkLengthRatioRules("kube", "Kube", 0.9f, 0.5f), 0.5f);
    EXPECT_TRUE(R::checkStopwordRules("the", 1, {"the"}, "Thea", 1.0f).shouldSkip);
    EXPECT_TRUE(R::checkStopwordRules("a", 1, {"a"}, "Ada", 1.0f).shouldSkip);
    EXPECT_FALSE(R::checkStopwordRules("kube", 1, {"kube"}, "Kube", 1.0f).shouldSkip);
    EXPECT_FLOAT_EQ(R::checkStopwordRules("state", 2, {"state", "of"}, "x", 0.6f).adjustedMinSimilarity, 0.85f);
    // A stopword inside a longer span raises the threshold; it does not drop the candidate.
    EXPECT_FALSE(R::checkStopwordRules("state", 2, {"state", "of"}, "x", 0.6f).shouldSkip);
    EXPECT_FALSE(R::checkStopwordRules("the", 2, {"the", "of"}, "x", 0.9f).shouldSkip);
    EXPECT_FLOAT_EQ(R::checkStopwordRules("go", 2, {"go", "lang"}, "x", 0.6f).adjustedMinSimilarity, 0.6f);
    EXPECT_FLOAT_EQ(R::checkStopwordRules("of", 2, {"of", "the"}, "x", 0.9f).adjustedMinSimilarity, 0.9f);
    EXPECT_EQ(R::stopwords().size(), 122u);
    EXPECT_EQ(R::multiWordStopwords().size(), 83u);
}

R::PendingReplacement pending(std::vector<int> span, float similarity, int id, std::string replacement = "X") {
    R::PendingReplacement p;
    p.candidateID = id;
    p.candidate.spanIndices = span;
    p.candidate.spanLength = static_cast<int>(span.size());
    p.candidate.originalPhrase = "phrase" + std::to_string(id);
    p.candidate.similarity = similarity;
    p.result.shouldReplace = true;
    p.result.comparisonWasPerformed = true;
    p.result.replacement = std::move(replacement);
    p.similarity = similarity;
    return p;
}

std::vector<int> acceptedIds(const R::PendingReplacementArbitration& a) {
    std::vector<int> ids;
    for (const auto& p : a.accepted) ids.push_back(*p.candidateID);
    return ids;
}

TEST(RescorerArbitration, BucketsThenFewerWordsThenSimilarity) {
    // 0.91 and 0.90 share bucket 18: the one-word replacement wins.
    EXPECT_EQ(acceptedIds(R::arbitratePendingReplacements({pending({3, 4}, 0.90f, 0), pending({3}, 0.91f, 1)}, {})),
              (std::vector<int>{1}));
    // 0.96 is bucket 19: the two-word replacement wins.
    EXPECT_EQ(acceptedIds(R::arbitratePendingReplacements({pending({3}, 0.91f, 0), pending({3, 4}, 0.96f, 1)}, {})),
              (std::vector<int>{1}));
    // Equal in every key: the first appended wins.
    EXPECT_EQ(acceptedIds(R::arbitratePendingReplacements({pending({2}, 0.8f, 0), pending({2}, 0.8f, 1)}, {})),
              (std::vector<int>{0}));
    // Occupied words stop every replacement touching them; an empty span occupies nothing.
    EXPECT_EQ(acceptedIds(R::arbitratePendingReplacements({pending({1, 2}, 0.9f, 0), pending({}, 0.5f, 1),
                                                           pending({0}, 0.7f, 2)},
                                                          {2})),
              (std::vector<int>{2, 1}));
}

TEST(RescorerArbitration, EvidenceRecordsWhyTheLoserLost) {
    R::CandidateEvidenceCollector collector;
    collector.baseText = "we run data grid now";
    collector.baseWords = {"we", "run", "data", "grid", "now"};
    collector.baseWordUTF8Ranges = R::alignBaseWordsToUTF8Ranges(collector.baseText, collector.baseWords);
    auto one = pending({3}, 0.91f, 0, "Grid");
    auto two = pending({2, 3}, 0.90f, 1, "DataGrid");
    one.candidate.originalPhrase = "grid";
    two.candidate.originalPhrase = "data grid";
    for (auto* p : {&one, &two}) {
        p->result.rawVocabularyCTCScore = -1.0f;
        p->result.rawOriginalCTCScore = -2.0f;
        p->result.effectiveBoost = 4.5f;
        p->result.reason = "CTC-vs-CTC: x=1.00 > y=-2.00";
        p->candidateID = R::recordCandidateEvidence(p->candidate, p->result, &collector);
    }
    // A candidate whose phrase had no tokens, and one over scattered words.
    R::CTCMatchCandidate empty;
    empty.spanIndices = {4, 6};
    R::CTCMatchResult noComparison;
    noComparison.reason = "Empty tokens for original phrase";
    EXPECT_EQ(R::recordCandidateEvidence(empty, noComparison, &collector), 2);
    EXPECT_EQ(R::recordCandidateEvidence(empty, noComparison, nullptr), std::nullopt);

    std::vector<R::WorkingWord> words;
    for (const auto& w : collector.baseWords) words.push_back({w, 0, 0});
    std::set<int> replaced;
    std::vector<R::RescoringResult> reports;
    const auto out = R::finalizeReplacements({one, two}, words, replaced, reports, &collector);
    EXPECT_EQ(out.text, "we run data Grid now");
    ASSERT_EQ(out.replacements.size(), 1u);
    EXPECT_EQ(out.replacements[0].originalWord, "grid");
    EXPECT_TRUE(out.wasModified);
    EXPECT_EQ(replaced, (std::set<int>{3}));
    const auto& c = collector.candidates;
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].legacyOutcome, R::LegacyApplicationOutcome::applied);
    EXPECT_EQ(c[1].legacyOutcome, R::LegacyApplicationOutcome::supersededByOverlap);
    EXPECT_TRUE(c[1].comparisonPassed);
    EXPECT_EQ(c[1].wordRange, (R::IndexRange{2, 4}));
    EXPECT_EQ(c[1].baseTextUTF8Range, (R::IndexRange{7, 16}));
    EXPECT_EQ(c[2].legacyOutcome, R::LegacyApplicationOutcome::unavailableEvidence);
    EXPECT_FALSE(c[2].comparisonPassed);
    EXPECT_EQ(c[2].reason, "Empty tokens for original phrase");
    EXPECT_EQ(c[2].wordRange, (R::IndexRange{0, 0}));
    EXPECT_EQ(c[2].baseTextUTF8Range, std::nullopt);

    // With the two-word replacement in a higher bucket it wins and the words close up.
    two.similarity = two.candidate.similarity = 0.96f;
    std::vector<R::WorkingWord> again;
    for (const auto& w : collector.baseWords) again.push_back({w, 0, 0});
    std::set<int> none;
    std::vector<R::RescoringResult> reports2;
    const auto merged = R::finalizeReplacements({one, two}, again, none, reports2, nullptr);
    EXPECT_EQ(merged.text, "we run DataGrid now");
    EXPECT_EQ(merged.replacements.at(0).originalWord, "data grid");

    std::vector<R::WorkingWord> plain{{"a", 0, 0}, {"b", 0, 0}};
    std::set<int> empty2;
    std::vector<R::RescoringResult> reports3;
    const auto unchanged = R::finalizeReplacements({}, plain, empty2, reports3, nullptr);
    EXPECT_EQ(unchanged.text, "a b");
    EXPECT_FALSE(unchanged.wasModified);
    // The byte range is kept only where the transcript's bytes read as the candidate's phrase.
    R::CandidateEvidenceCollector other;
    other.baseText = collector.baseText;
    other.baseWords = collector.baseWords;
    other.baseWordUTF8Ranges = collector.baseWordUTF8Ranges;
    R::CTCMatchCandidate moved;
    moved.spanIndices = {2, 3};
    for (const std::string phrase : {"grid now", "Data, grid"}) {
        moved.originalPhrase = phrase;
        (void)R::recordCandidateEvidence(moved, two.result, &other);
    }
    ASSERT_EQ(other.candidates.size(), 2u);
    EXPECT_EQ(other.candidates[0].baseTextUTF8Range, std::nullopt);
    EXPECT_EQ(other.candidates[1].baseTextUTF8Range, (R::IndexRange{7, 16}));
}

TEST(RescorerArbitration, ReasonsForMissingScores) {
    EXPECT_EQ(R::nonNumericComparisonReason("CTC-vs-CTC: 'x'=1.00 > 'y'=-inf", true, true),
              "CTC comparison passed: one or more finite diagnostic scores were unavailable");
    EXPECT_EQ(R::nonNumericComparisonReason("CTC-vs-CTC: 'x'=1.00 <= 'y'=2.00", true, false),
              "CTC comparison rejected: one or more finite diagnostic scores were unavailable");
    EXPECT_EQ(R::nonNumericComparisonReason("a > b", false, false),
              "CTC comparison unavailable: required finite score evidence was missing");
    EXPECT_EQ(R::nonNumericComparisonReason("Empty tokens for original phrase", false, false),
              "Empty tokens for original phrase");
}

}  // namespace
}  // namespace ostrel
