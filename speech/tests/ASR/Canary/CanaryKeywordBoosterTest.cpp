#include <gtest/gtest.h>

#include <cmath>

#include "ASR/Parakeet/SlidingWindow/CustomVocabulary/support/TinyCtc.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Canary/CanaryKeywordBooster.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/VocabularyRescorer.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcTokenizer.hpp"
#include "support/HubFixture.hpp"

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

constexpr int V = 29;  // letters, "▁", "<unk>" and the blank

// A letter-level CTC model that hears the words planted in the audio, one letter a frame
// (16 frames a second over 15 s).
class CanaryKeywordBoosterTest : public ::testing::Test {
protected:
    CanaryKeywordBoosterTest() {
        ostrel::testing::TinyCtcOptions options;
        options.pieces = ostrel::testing::letterPieces();
        ostrel::testing::writeTinyCtcModelSet(tmp.path(), options);
        booster.spotter = std::make_shared<const CtcKeywordSpotter>(
            CtcModels::loadDirect(tmp.path(), CtcModelVariant::ctc110m), V - 1);
        booster.tokenizer = CtcTokenizer::load(tmp.path());
        booster.minScore = -5.0f;
        booster.minSimilarity = 0.6f;
        booster.insertOnMiss = false;
        booster.insertScoreFloor = -3.0f;
    }

    // The model hears each (frame, words) pair from that frame on.
    static std::vector<float> heard(const std::vector<std::pair<int, std::string>>& parts) {
        std::vector<ostrel::testing::PlantedToken> planted;
        for (const auto& [start, words] : parts) {
            int f = start;
            for (const int id : ostrel::testing::spelt(words)) planted.push_back({f++, id});
        }
        return ostrel::testing::plantedAudio(planted, 240000, 240, V, -30.0f);
    }
    static CustomVocabularyContext vocabulary(const std::vector<std::string>& terms) {
        std::vector<CustomVocabularyTerm> t;
        for (const auto& s : terms) t.emplace_back(s);
        return CustomVocabularyContext(std::move(t), 0.5f, -12.0f, 0.52f, 0.54f, 3);
    }

    platform::ml::testing::TempFolder tmp;
    CanaryKeywordBooster booster;
};

}  // namespace

TEST_F(CanaryKeywordBoosterTest, AMisheardTermIsWrittenIn) {
    const auto r = booster.boost("we run kubernetis now", heard({{10, "kubernetes"}}), vocabulary({"Kubernetes"}));
    EXPECT_EQ(r.text, "we run Kubernetes now");
    EXPECT_EQ(r.detected, (std::vector<std::string>{"Kubernetes"}));
    EXPECT_EQ(r.applied, (std::vector<std::string>{"Kubernetes"}));
    // The last words of the transcript are a window too.
    EXPECT_EQ(booster.boost("we run kubernetis", heard({{10, "kubernetes"}}), vocabulary({"Kubernetes"})).text,
              "we run Kubernetes");
}

TEST_F(CanaryKeywordBoosterTest, TheFirstOfTheMostSimilarWindowsIsReplaced) {
    // A transcript of exactly the term's words is one window; of two equally similar windows the
    // first goes.
    struct Case {
        const char* transcript;
        const char* heardWords;
        const char* term;
        const char* expected;
    };
    for (const Case& c : {Case{"kubernetis", "kubernetes", "Kubernetes", "Kubernetes"},
                          Case{"hudson bey", "hudson bay", "Hudson Bay", "Hudson Bay"},
                          Case{"kubernetis or kubernetis", "kubernetes", "Kubernetes", "Kubernetes or kubernetis"}}) {
        EXPECT_EQ(booster.boost(c.transcript, heard({{10, c.heardWords}}), vocabulary({c.term})).text, c.expected)
            << c.transcript;
    }
}

TEST_F(CanaryKeywordBoosterTest, AWindowOfNoSimilarityNeverCounts) {
    // Even with a minimum similarity of 0, words sharing nothing with the term are not replaced:
    // the term is inserted on a miss instead.
    ASSERT_EQ(VocabularyRescorer::stringSimilarity("qqqqq", "zebra"), 0.0f);
    booster.minSimilarity = 0.0f;
    booster.insertOnMiss = true;
    EXPECT_EQ(booster.boost("qqqqq", heard({{0, "zebra"}}), vocabulary({"zebra"})).text, "zebra qqqqq");
}

TEST_F(CanaryKeywordBoosterTest, AWindowIsReplacedFromTheMinimumSimilarityUpToBelowTheMaximum) {
    // A window as similar as the minimum is replaced; one as similar as the maximum already says
    // the term and stays.
    const float similarity = VocabularyRescorer::stringSimilarity("kubernetis", "kubernetes");
    const auto text = [&](float minSimilarity, float maxSimilarity) {
        booster.minSimilarity = minSimilarity;
        booster.maxSimilarity = maxSimilarity;
        return booster.boost("we run kubernetis now", heard({{10, "kubernetes"}}), vocabulary({"Kubernetes"})).text;
    };
    EXPECT_EQ(text(similarity, 0.97f), "we run Kubernetes now");
    EXPECT_EQ(text(std::nextafter(similarity, 1.0f), 0.97f), "we run kubernetis now");
    EXPECT_EQ(text(0.6f, std::nextafter(similarity, 1.0f)), "we run Kubernetes now");
    EXPECT_EQ(text(0.6f, similarity), "we run kubernetis now");
}

TEST_F(CanaryKeywordBoosterTest, TermsOfEqualWordCountAndScoreKeepTheirDetectionOrder) {
    // Both heard at the start with the same score: "zebra" goes in first at word 0, then "yak"
    // (its ratio also rounds to word 0) before it.
    booster.insertOnMiss = true;
    booster.minSimilarity = 0.9f;
    const auto r = booster.boost("one two three four five six seven eight nine ten", heard({{0, "zebra"}, {6, "yak"}}),
                                 vocabulary({"zebra", "yak"}));
    EXPECT_EQ(r.text, "yak zebra one two three four five six seven eight nine ten");
    EXPECT_EQ(r.applied, (std::vector<std::string>{"zebra", "yak"}));
}

TEST_F(CanaryKeywordBoosterTest, OfTermsOfEqualWordCountTheBetterScoredGoesFirst) {
    // "yak" is listed and heard first, but through a frame the model does not give it ("yxak"), so
    // the clean "zebra" goes in first (at word 0), then "yak" (ratio 0) before it.
    booster.minScore = -50.0f;
    booster.insertOnMiss = true;
    booster.insertScoreFloor = -50.0f;
    booster.minSimilarity = 0.9f;
    const auto r = booster.boost("one two three four five six seven eight nine ten", heard({{0, "yxak"}, {6, "zebra"}}),
                                 vocabulary({"yak", "zebra"}));
    EXPECT_EQ(r.text, "yak zebra one two three four five six seven eight nine ten");
    EXPECT_EQ(r.applied, (std::vector<std::string>{"zebra", "yak"}));
}

TEST_F(CanaryKeywordBoosterTest, GivenCtcIdsAreSpottedAsTheyAreAndAnEmptyListIsSpeltFromTheText) {
    // "K8s" comes with the letters of "kubernetes" as its CTC ids and is heard by them; "zebra"
    // comes with an empty list and is heard by its own letters.
    const auto letters = ostrel::testing::spelt("kubernetes");
    const std::vector<CustomVocabularyTerm> terms{
        CustomVocabularyTerm("K8s", std::nullopt, std::nullopt, std::nullopt,
                             std::vector<std::int64_t>(letters.begin(), letters.end())),
        CustomVocabularyTerm("zebra", std::nullopt, std::nullopt, std::nullopt, std::vector<std::int64_t>{})};
    const auto r = booster.boost("we run kubernetis now", heard({{10, "kubernetes"}, {60, "zebra"}}),
                                 CustomVocabularyContext(terms, 0.5f, -12.0f, 0.52f, 0.54f, 3));
    EXPECT_EQ(r.detected, (std::vector<std::string>{"K8s", "zebra"}));
    EXPECT_EQ(r.text, "we run kubernetis now");
}

TEST_F(CanaryKeywordBoosterTest, MultiWordTermsReplaceAsManyWordsAndGoFirst) {
    const auto r = booster.boost("we sail hudson bey, and grids", heard({{10, "hudson bay"}, {60, "grid"}}),
                                 vocabulary({"grid", "Hudson Bay"}));
    // "grid" already occurs inside "grids"; the two words lose their comma.
    EXPECT_EQ(r.text, "we sail Hudson Bay and grids");
    EXPECT_EQ(r.detected, (std::vector<std::string>{"Hudson Bay", "grid"}));
    EXPECT_EQ(r.applied, (std::vector<std::string>{"Hudson Bay"}));
}

TEST_F(CanaryKeywordBoosterTest, APresentTermIsOnlyListedAndNoDetectionLeavesTheTextAlone) {
    auto r = booster.boost("  we  run KUBERNETES ", heard({{10, "kubernetes"}}), vocabulary({"Kubernetes"}));
    EXPECT_EQ(r.text, "we run KUBERNETES");  // rebuilt from words
    EXPECT_EQ(r.detected, (std::vector<std::string>{"Kubernetes"}));
    EXPECT_TRUE(r.applied.empty());

    // Inside the first word too: "grids" is not rewritten as "grid".
    r = booster.boost("grids ahead", heard({{10, "grid"}}), vocabulary({"grid"}));
    EXPECT_EQ(r.text, "grids ahead");
    EXPECT_EQ(r.detected, (std::vector<std::string>{"grid"}));
    EXPECT_TRUE(r.applied.empty());

    r = booster.boost("  we  run ", heard({}), vocabulary({"Kubernetes"}));
    EXPECT_EQ(r.text, "  we  run ");
    EXPECT_TRUE(r.detected.empty());
    EXPECT_TRUE(r.applied.empty());
}

TEST_F(CanaryKeywordBoosterTest, InsertOnMissPlacesTheTermByItsDetectionTime) {
    booster.insertOnMiss = true;
    booster.minSimilarity = 0.9f;
    const std::string ten = "one two three four five six seven eight nine ten";
    struct Case {
        int frame;
        const char* expected;
    };
    for (const Case c : {Case{0, "zebra one two three four five six seven eight nine ten"},
                         Case{120, "one two three four five zebra six seven eight nine ten"},
                         Case{232, "one two three four five six seven eight nine ten zebra"}}) {
        const auto r = booster.boost(ten, heard({{c.frame, "zebra"}}), vocabulary({"zebra"}));
        EXPECT_EQ(r.text, c.expected) << c.frame;
        EXPECT_EQ(r.applied, (std::vector<std::string>{"zebra"}));
    }
    // Nothing is inserted into an empty transcript, nor below the score floor.
    EXPECT_EQ(booster.boost("", heard({{0, "zebra"}}), vocabulary({"zebra"})).text, "");
    booster.insertScoreFloor = 1.0f;
    EXPECT_EQ(booster.boost(ten, heard({{0, "zebra"}}), vocabulary({"zebra"})).text, ten);
}

TEST_F(CanaryKeywordBoosterTest, ADetectionAtTheMinimumScoreCountsAndTheFirstOfEqualScoresIsKept) {
    // Planted words score exactly 0 here.
    booster.minScore = 0.0f;
    EXPECT_EQ(booster.boost("we run kubernetis now", heard({{10, "kubernetes"}}), vocabulary({"Kubernetes"})).text,
              "we run Kubernetes now");
    // Heard twice with the same score: the first detection places the inserted term.
    booster.insertOnMiss = true;
    booster.minSimilarity = 0.9f;
    const auto r = booster.boost("one two three four five six seven eight nine ten", heard({{0, "zebra"}, {232, "zebra"}}),
                                 vocabulary({"zebra"}));
    EXPECT_EQ(r.text, "zebra one two three four five six seven eight nine ten");
}

TEST_F(CanaryKeywordBoosterTest, ADetectionBelowTheMinimumScoreNeverCountsHoweverLongTheTerm) {
    // The spotter lowers its own threshold for terms of many pieces; the booster still holds every
    // detection to its minimum. Heard faintly (other letters 5 below the planted one), the ten
    // letters of "kubernetes" score about -1.7: inside the spotter's threshold, below 0.
    booster.minScore = 0.0f;
    std::vector<ostrel::testing::PlantedToken> planted;
    int f = 10;
    for (const int id : ostrel::testing::spelt("kubernetes")) planted.push_back({f++, id});
    const auto faint = ostrel::testing::plantedAudio(planted, 240000, 240, V, -5.0f);
    const auto r = booster.boost("we run kubernetis now", faint, vocabulary({"Kubernetes"}));
    EXPECT_EQ(r.text, "we run kubernetis now");
    EXPECT_TRUE(r.detected.empty());
    // Heard clearly, it scores 0 and is written in.
    EXPECT_EQ(booster.boost("we run kubernetis now", heard({{10, "kubernetes"}}), vocabulary({"Kubernetes"})).text,
              "we run Kubernetes now");
}

TEST_F(CanaryKeywordBoosterTest, TheBestScoringDetectionOfATermPlacesIt) {
    // "zebxra" is heard as the term only through a frame the model does not give it, so it scores
    // well below the clean "zebra": whichever comes first, the clean one decides where it goes.
    booster.minScore = -50.0f;
    booster.insertOnMiss = true;
    booster.insertScoreFloor = -50.0f;
    booster.minSimilarity = 0.9f;
    const std::string ten = "one two three four five six seven eight nine ten";
    EXPECT_EQ(booster.boost(ten, heard({{0, "zebxra"}, {232, "zebra"}}), vocabulary({"zebra"})).text, ten + " zebra");
    EXPECT_EQ(booster.boost(ten, heard({{0, "zebra"}, {232, "zebxra"}}), vocabulary({"zebra"})).text, "zebra " + ten);
}

TEST_F(CanaryKeywordBoosterTest, ByDefaultOnlyACertainDetectionIsInserted) {
    // A booster left at its defaults inserts a missed term only when its score is at least 0, the
    // log probability of a certain detection, as this model's planted words are.
    CanaryKeywordBooster plain;
    plain.spotter = booster.spotter;
    plain.tokenizer = booster.tokenizer;
    plain.minScore = -5.0f;
    plain.minSimilarity = 0.9f;
    plain.insertOnMiss = true;
    EXPECT_EQ(plain.boost("one two three", heard({{0, "zebra"}}), vocabulary({"zebra"})).text, "zebra one two three");
}

TEST_F(CanaryKeywordBoosterTest, ABoosterLeftAtItsDefaultsOnlyReplaces) {
    // Insertion is asked for: a booster made without it leaves a missed term out, and still
    // replaces a misheard one.
    CanaryKeywordBooster plain;
    plain.spotter = booster.spotter;
    plain.tokenizer = booster.tokenizer;
    plain.minScore = -5.0f;
    plain.minSimilarity = 0.6f;
    EXPECT_EQ(plain.boost("one two three", heard({{0, "zebra"}}), vocabulary({"zebra"})).text, "one two three");
    EXPECT_EQ(plain.boost("we run kubernetis now", heard({{10, "kubernetes"}}), vocabulary({"Kubernetes"})).text,
              "we run Kubernetes now");
}

TEST_F(CanaryKeywordBoosterTest, NearIdenticalWordsAreNotJoinedByASecondCopy) {
    // "kuber-netes" reads as the term once punctuation goes (similarity 1): inserting the term
    // beside it would say it twice.
    booster.insertOnMiss = true;
    const auto r = booster.boost("we run kuber-netes now", heard({{10, "kubernetes"}}), vocabulary({"Kubernetes"}));
    EXPECT_EQ(r.text, "we run kuber-netes now");
    EXPECT_EQ(r.detected, (std::vector<std::string>{"Kubernetes"}));
    EXPECT_TRUE(r.applied.empty());
}

TEST(CanaryKeywordBoosterNormalizeTest, LowerCaseWithoutPunctuation) {
    EXPECT_EQ(CanaryKeywordBooster::normalize("Hello, World! (C++) \u00C9t\u00E9\u2026"), "hello world c++ été");
}

namespace {
class CanaryKeywordBoosterLoadTest : public ostrel::testing::HubFixture {};
}  // namespace

TEST_F(CanaryKeywordBoosterLoadTest, TheCtcModelIsFetchedOnceAndTheBoosterKeepsItsSettings) {
    ostrel::testing::TinyCtcOptions options;
    options.pieces = ostrel::testing::letterPieces();
    ostrel::testing::publishTinyCtcModelSet(hub, "Brenvale/parakeet-ctc-110m-coreml", options);
    const auto first = CanaryKeywordBooster::load(-5.0f, 0.6f, true, -3.0f);
    EXPECT_TRUE(first.spotter && first.tokenizer);
    // Present now: loading again asks the hub for nothing.
    hub.clearRequests();
    const auto booster = CanaryKeywordBooster::load(-4.0f, 0.7f, false, -2.0f);
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_EQ(booster.minScore, -4.0f);
    EXPECT_EQ(booster.minSimilarity, 0.7f);
    EXPECT_FALSE(booster.insertOnMiss);
    EXPECT_EQ(booster.insertScoreFloor, -2.0f);
    EXPECT_EQ(booster.maxSimilarity, 0.97f) << "words this similar already say the term";
}

TEST_F(CanaryKeywordBoosterLoadTest, TheLoadedSpotterTakesId1024AsTheBlank) {
    // A letter model of the 110M model's size: 1,024 pieces (the letters, then fillers) and the
    // blank at 1,024, 200 frames over 15 s so that a frame's logits fit in its samples.
    ostrel::testing::TinyCtcOptions options;
    options.pieces = ostrel::testing::letterPieces();
    for (int i = static_cast<int>(options.pieces.size()); i < 1024; ++i) options.pieces.push_back("#" + std::to_string(i));
    options.frames = 200;
    ostrel::testing::publishTinyCtcModelSet(hub, "Brenvale/parakeet-ctc-110m-coreml", options);
    const auto booster = CanaryKeywordBooster::load(-5.0f, 0.6f, false, -3.0f);
    // The letters of "kubernetes" one frame apart; the frames between them say `between`. Only
    // frames of the blank let the word be heard: the last filler (1,023) between the letters
    // breaks it.
    const auto text = [&](int between) {
        std::vector<ostrel::testing::PlantedToken> planted;
        int frame = 10;
        for (const int id : ostrel::testing::spelt("kubernetes")) {
            planted.push_back({frame, id});
            planted.push_back({frame + 1, between});
            frame += 2;
        }
        const auto audio = ostrel::testing::plantedAudio(planted, 240000, 200, 1025, -30.0f);
        CustomVocabularyContext vocabulary({CustomVocabularyTerm("Kubernetes")}, 0.5f, -12.0f, 0.52f, 0.54f, 3);
        return booster.boost("we run kubernetis now", audio, vocabulary).text;
    };
    EXPECT_EQ(text(1024), "we run Kubernetes now");
    EXPECT_EQ(text(1023), "we run kubernetis now");
}
