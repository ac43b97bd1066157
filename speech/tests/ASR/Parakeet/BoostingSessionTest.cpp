#include <gtest/gtest.h>

#include <cmath>

#include "ASR/Parakeet/SlidingWindow/CustomVocabulary/support/TinyCtc.hpp"
#include "platform/Environment.hpp"
#include "platform/SystemLog.hpp"
#include "speech/ASR/Parakeet/VocabularyBoostingSession.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcTokenizer.hpp"
#include "support/TestEnvironment.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using R = VocabularyRescorer;
constexpr int V = 29;  // letters, "▁", "<unk>" and the blank
constexpr double frame = 1.0 / 16;

// A letter-level CTC model set in the cache folder of the 110M variant; audio in which the
// model hears `heard` from frame 10 on, one letter a frame; and the main recogniser's tokens
// for `transcript` laid over the same frames (one token a word, or two for a long word).
class BoostingSession : public ::testing::Test {
protected:
    BoostingSession() {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        platform::SystemLog::shared().clear();
        testing::TinyCtcOptions options;
        options.pieces = testing::letterPieces();
        testing::writeTinyCtcModelSet(folder(), options);
        models = CtcModels::loadDirect(folder(), CtcModelVariant::ctc110m);
    }
    ~BoostingSession() override { platform::SystemLog::shared().setEcho(nullptr); }

    fs::path folder() const { return home.path() / "data" / "Ostrel" / "Models" / "parakeet-ctc-110m-coreml"; }

    static std::vector<float> audio(const std::string& heard) {
        std::vector<testing::PlantedToken> planted;
        int f = 10;
        for (const int id : testing::spelt(heard)) planted.push_back({f++, id});
        return testing::plantedAudio(planted, 240000, 240, V, -30.0f);  // nothing unplanted is heard
    }
    // Word w of the transcript spans the frames its letters (and mark) take in `heard`.
    static std::vector<TokenTiming> tokens(const std::vector<std::pair<std::string, int>>& wordsAndLetters) {
        std::vector<TokenTiming> out;
        int f = 10;
        for (const auto& [word, letters] : wordsAndLetters) {
            const double start = f * frame, end = (f + letters + 1) * frame - 0.01;
            out.push_back({"\u2581" + word, 1, start, end, 0.9f});
            f += letters + 1;
        }
        return out;
    }
    std::vector<std::string> logged(const std::string& category) const {
        std::vector<std::string> out;
        for (const auto& e : platform::SystemLog::shared().entries())
            if (e.category == category) out.push_back(e.message);
        return out;
    }
    static CustomVocabularyContext vocabulary(std::vector<CustomVocabularyTerm> terms, float minSimilarity = 0.52f) {
        return CustomVocabularyContext(std::move(terms), 0.5f, -12.0f, minSimilarity, 0.54f, 3);
    }
    static std::vector<CustomVocabularyTerm> fillers(int n) {
        std::vector<CustomVocabularyTerm> out;
        for (int k = 0; k < n; ++k) out.emplace_back("zyx" + std::string(1, static_cast<char>('a' + k % 26)) +
                                                     std::string(1, static_cast<char>('a' + k / 26)));
        return out;
    }

    testing::TempHome home;
    CtcModels models;
    const platform::MapEnvironment noOverrides;
};

TEST_F(BoostingSession, AMisheardTermIsWrittenInWithItsEvidence) {
    const VocabularyBoostingSession session(vocabulary({CustomVocabularyTerm("Kubernetes")}), models,
                                            R::Config::defaults(noOverrides));
    ASSERT_EQ(session.vocabulary().terms.size(), 1u);
    EXPECT_EQ(session.vocabulary().terms[0].ctcTokenIds->size(), 11u);
    const auto out = session.rescore("we run kubernetis", tokens({{"we", 2}, {"run", 3}, {"kubernetis", 10}}),
                                     audio("we run kubernetes"));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->text, "we run Kubernetes");
    EXPECT_TRUE(out->wasModified);
    EXPECT_EQ(out->detectedTerms, (std::vector<std::string>{"Kubernetes"}));
    ASSERT_EQ(out->replacements.size(), 1u);
    EXPECT_EQ(out->replacements[0].originalWord, "kubernetis");
    EXPECT_EQ(out->replacements[0].replacementWord, "Kubernetes");
    EXPECT_EQ(out->replacements[0].reason.rfind("CTC-vs-CTC: 'Kubernetes'=", 0), 0u) << out->replacements[0].reason;
    const auto lines = logged("VocabBoosting");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Tokenized 1 vocabulary term(s) with the CTC tokenizer"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Vocabulary rescoring applied 1 replacement(s)"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  'kubernetis' \u2192 'Kubernetes'"), lines.end());
}

// "z" is the last id of the spotter's vocabulary, the one just below its blank: a term that ends
// in it twice, heard with blank frames between the two, is spotted and written in, and the blank
// frames cost it nothing: heard eight frames apart, the two "z" score as one frame apart.
TEST_F(BoostingSession, ATermEndingInTheLastVocabularyIdIsSpottedAcrossItsBlank) {
    const VocabularyBoostingSession session(vocabulary({CustomVocabularyTerm("Jazz")}), models,
                                            R::Config::defaults(noOverrides));
    ASSERT_EQ(session.vocabulary().terms.size(), 1u);
    EXPECT_EQ(session.vocabulary().terms[0].ctcTokenIds->back(), V - 2);
    auto heardWithBlanks = [&](int blanks) {
        std::vector<testing::PlantedToken> planted;
        int f = 10;
        for (const int id : testing::spelt("we run jaz")) planted.push_back({f++, id});
        planted.push_back({f + blanks, V - 2});  // the second "z"
        return session.rescore("we run jas", tokens({{"we", 2}, {"run", 3}, {"jas", 12}}),
                               testing::plantedAudio(planted, 240000, 240, V, -30.0f));
    };
    const auto apart = heardWithBlanks(8), close = heardWithBlanks(1);
    ASSERT_TRUE(apart);
    EXPECT_EQ(apart->text, "we run Jazz");
    EXPECT_EQ(apart->detectedTerms, (std::vector<std::string>{"Jazz"}));
    ASSERT_TRUE(close);
    ASSERT_EQ(apart->replacements.size(), 1u);
    ASSERT_EQ(close->replacements.size(), 1u);
    ASSERT_TRUE(apart->replacements[0].replacementScore && close->replacements[0].replacementScore);
    EXPECT_NEAR(*apart->replacements[0].replacementScore, *close->replacements[0].replacementScore, 0.01f);
}

TEST_F(BoostingSession, TwoWordsBecomeOneTerm) {
    const VocabularyBoostingSession session(vocabulary({CustomVocabularyTerm("DataGrid")}), models,
                                            R::Config::defaults(noOverrides));
    const auto out = session.rescore("we run data grid", tokens({{"we", 2}, {"run", 3}, {"data", 4}, {"grid", 4}}),
                                     audio("we run datagrid"));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->text, "we run DataGrid");
    ASSERT_EQ(out->replacements.size(), 1u);
    EXPECT_EQ(out->replacements[0].originalWord, "data grid");
}

TEST_F(BoostingSession, DetectionsWithoutAReplacementKeepTheInput) {
    const VocabularyBoostingSession session(vocabulary({CustomVocabularyTerm("Kubernetes")}), models,
                                            R::Config::defaults(noOverrides));
    const std::string text = "we  run Kubernetes";
    const auto out = session.rescore(text, tokens({{"we", 2}, {"run", 3}, {"Kubernetes", 10}}), audio("we run kubernetes"));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->text, text);  // the input itself, double blank included
    EXPECT_FALSE(out->wasModified);
    EXPECT_EQ(out->detectedTerms, (std::vector<std::string>{"Kubernetes"}));
    EXPECT_FALSE(session.rescore(text, {}, audio("we run kubernetes")));
    EXPECT_FALSE(session.rescore(text, tokens({{"we", 2}}), {}));
}

TEST_F(BoostingSession, TheSpotterAnchoredPassRunsForTenTermsNotEleven) {
    // "xylophone" looks nothing like the term, so only the spotter-anchored pass proposes it.
    auto run = [&](int fillerCount) {
        auto terms = fillers(fillerCount);
        terms.insert(terms.begin(), CustomVocabularyTerm("Kubernetes"));
        const VocabularyBoostingSession session(vocabulary(terms), models, R::Config::defaults(noOverrides));
        return session.rescore("we run xylophone", tokens({{"we", 2}, {"run", 3}, {"xylophone", 10}}),
                               audio("we run kubernetes"));
    };
    const auto ten = run(9);
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->text, "we run Kubernetes");
    const auto eleven = run(10);
    ASSERT_TRUE(eleven);
    EXPECT_EQ(eleven->text, "we run xylophone");
    EXPECT_FALSE(eleven->wasModified);
    // Switched off, the pass does not run at ten terms either.
    platform::MapEnvironment off;
    off.set("VELQUA_SPOTTER_RESCUE", "off");
    auto terms = fillers(9);
    terms.insert(terms.begin(), CustomVocabularyTerm("Kubernetes"));
    const VocabularyBoostingSession session(vocabulary(terms), models, R::Config::defaults(off));
    EXPECT_FALSE(session.rescore("we run xylophone", tokens({{"we", 2}, {"run", 3}, {"xylophone", 10}}),
                                 audio("we run kubernetes"))->wasModified);
}

// A spotted term may stand over up to four words of the transcript; over five it is left alone.
// The words cover the frames of "kubernetes" (11) and look nothing like it.
TEST_F(BoostingSession, TheSpotterAnchoredPassTakesUpToFourWords) {
    struct Case {
        std::vector<std::pair<std::string, int>> words;
        bool replaced;
    };
    for (const Case& c : {Case{{{"xy", 2}, {"lo", 2}, {"ph", 2}, {"n", 1}}, true},
                          Case{{{"x", 1}, {"y", 1}, {"l", 1}, {"o", 1}, {"ph", 2}}, false}}) {
        std::string heard = "we run";
        std::vector<std::pair<std::string, int>> all{{"we", 2}, {"run", 3}};
        for (const auto& w : c.words) heard += " " + w.first, all.push_back(w);
        SCOPED_TRACE(heard);
        auto terms = fillers(4);
        terms.insert(terms.begin(), CustomVocabularyTerm("Kubernetes"));
        const VocabularyBoostingSession session(vocabulary(terms), models, R::Config::defaults(noOverrides));
        const auto out = session.rescore(heard, tokens(all), audio("we run kubernetes"));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->text, c.replaced ? "we run Kubernetes" : heard);
        EXPECT_EQ(out->wasModified, c.replaced);
    }
}

// The spotter's detections are examined highest score first, equal scores in the spotter's own
// (vocabulary) order. Two spellings of one term are heard alike over one word: the one listed
// first is examined and written in; the other, the same term over the same word, is passed over.
TEST_F(BoostingSession, OfTwoSpellingsHeardAlikeTheOneListedFirstIsWrittenIn) {
    for (const auto& [first, second] :
         std::vector<std::pair<std::string, std::string>>{{"Kubernetes", "KUBERNETES"}, {"KUBERNETES", "Kubernetes"}}) {
        SCOPED_TRACE(first);
        const VocabularyBoostingSession session(vocabulary({CustomVocabularyTerm(first), CustomVocabularyTerm(second)}),
                                                models, R::Config::defaults(noOverrides));
        ASSERT_EQ(session.vocabulary().terms.size(), 2u);
        ASSERT_EQ(session.vocabulary().terms[0].ctcTokenIds, session.vocabulary().terms[1].ctcTokenIds);
        const auto out = session.rescore("we run xylophone", tokens({{"we", 2}, {"run", 3}, {"xylophone", 10}}),
                                         audio("we run kubernetes"));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->text, "we run " + first);
        ASSERT_EQ(out->replacements.size(), 1u);
        EXPECT_EQ(out->replacements[0].replacementWord, first);
    }
}

TEST_F(BoostingSession, ThresholdsBySize) {
    for (const auto& [n, similarity] : std::vector<std::pair<int, float>>{{10, 0.50f}, {11, 0.55f}, {100, 0.55f}, {101, 0.60f}}) {
        const VocabularyBoostingSession session(vocabulary(fillers(n)), models, R::Config::defaults(noOverrides));
        EXPECT_FLOAT_EQ(session.vocabSizeConfig().minSimilarity, similarity) << n;
        EXPECT_FLOAT_EQ(session.vocabSizeConfig().cbw, 4.5f);
    }
}

// The words' similarity floor is the larger of the vocabulary's own and the size preset's (0.50
// for five terms): 0.7 stays 0.7, 0.3 becomes 0.5. The audio holds the term, so a proposed word
// is always written over; the spotter-anchored pass, which has its own floor, is off.
TEST_F(BoostingSession, TheSimilarityFloorIsTheLargerOfTheVocabularysAndThePresets) {
    platform::MapEnvironment off;
    off.set("VELQUA_SPOTTER_RESCUE", "off");
    struct Case {
        float vocabularyFloor;
        std::string word;  // against "kubernetes": 0.8, 0.6 or 0.4 alike
        bool replaced;
    };
    for (const Case& c : {Case{0.3f, "kubernxxes", true}, Case{0.3f, "kubxyzwtes", true}, Case{0.3f, "kuxyzwvqes", false},
                          Case{0.7f, "kubernxxes", true}, Case{0.7f, "kubxyzwtes", false}}) {
        SCOPED_TRACE(std::to_string(c.vocabularyFloor) + " " + c.word);
        auto terms = fillers(4);
        terms.insert(terms.begin(), CustomVocabularyTerm("Kubernetes"));
        const VocabularyBoostingSession session(vocabulary(terms, c.vocabularyFloor), models, R::Config::defaults(off));
        ASSERT_FLOAT_EQ(session.vocabSizeConfig().minSimilarity, 0.5f);
        const auto out = session.rescore("we run " + c.word, tokens({{"we", 2}, {"run", 3}, {c.word, 10}}),
                                         audio("we run kubernetes"));
        ASSERT_TRUE(out);  // the spotter hears the term either way
        EXPECT_EQ(out->text, c.replaced ? "we run Kubernetes" : "we run " + c.word);
        EXPECT_EQ(out->wasModified, c.replaced);
    }
}

// Two words read as one term need a similarity of at least 0.55, above the floor of 0.50 that
// one word needs: "kubxy zwtes" (0.6 as one word) is written over, "kubxy zwves" (0.5) is not.
TEST_F(BoostingSession, TwoWordsReadAsOneTermNeedAtLeast055) {
    platform::MapEnvironment off;
    off.set("VELQUA_SPOTTER_RESCUE", "off");
    for (const auto& [second, replaced] : {std::pair<std::string, bool>{"zwtes", true}, {"zwves", false}}) {
        SCOPED_TRACE(second);
        auto terms = fillers(4);
        terms.insert(terms.begin(), CustomVocabularyTerm("Kubernetes"));
        const VocabularyBoostingSession session(vocabulary(terms, 0.3f), models, R::Config::defaults(off));
        ASSERT_FLOAT_EQ(session.vocabSizeConfig().minSimilarity, 0.5f);
        const std::string heard = "we run kubxy " + second;
        const auto out = session.rescore(heard, tokens({{"we", 2}, {"run", 3}, {"kubxy", 5}, {second, 5}}),
                                         audio("we run kubernetes"));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->text, replaced ? "we run Kubernetes" : heard);
    }
}

TEST_F(BoostingSession, TokenisingAndTheTokenizerFile) {
    // A term with an empty CTC list is tokenised again and keeps its recogniser ids; one with ids
    // is kept as it is.
    CustomVocabularyTerm again("Kube", std::nullopt, std::nullopt, std::vector<std::int64_t>{7, 8}, std::vector<std::int64_t>{});
    CustomVocabularyTerm ready("Helm", std::nullopt, std::nullopt, std::nullopt, std::vector<std::int64_t>{1, 9});
    const VocabularyBoostingSession session(vocabulary({again, ready}), models, R::Config::defaults(noOverrides));
    ASSERT_EQ(session.vocabulary().terms.size(), 2u);
    EXPECT_EQ(session.vocabulary().terms[0].ctcTokenIds, (std::vector<std::int64_t>{1, 12, 22, 3, 6}));
    EXPECT_EQ(session.vocabulary().terms[0].tokenIds, (std::vector<std::int64_t>{7, 8}));
    EXPECT_EQ(session.vocabulary().terms[1].ctcTokenIds, (std::vector<std::int64_t>{1, 9}));

    platform::SystemLog::shared().clear();
    const VocabularyBoostingSession empty(vocabulary({}), models, R::Config::defaults(noOverrides));
    EXPECT_EQ(logged("VocabBoosting"),
              (std::vector<std::string>{"Vocabulary boosting configured with no usable terms; rescoring will be a no-op"}));
    EXPECT_FALSE(empty.rescore("we run", tokens({{"we", 2}, {"run", 3}}), audio("we run")));

    fs::remove(folder() / "tokenizer.json");
    EXPECT_THROW(VocabularyBoostingSession(vocabulary({}), models, R::Config::defaults(noOverrides)), CtcTokenizer::Error);
}

TEST_F(BoostingSession, TheComparisonWindowAndItsReason) {
    const VocabularyBoostingSession session(vocabulary({CustomVocabularyTerm("Kubernetes")}), models,
                                            R::Config::defaults(noOverrides));
    const auto logProbs = session.rescorer().spotter().computeLogProbs(audio("we run kubernetes")).logProbs;
    R::CTCMatchCandidate c;
    c.originalPhrase = "kubernetis";
    c.vocabTerm = "Kubernetes";
    c.vocabTokens = session.vocabulary().terms[0].ctcTokenIds.value();
    c.spanStartTime = 17 * frame;
    c.spanEndTime = 28 * frame;
    const auto won = session.rescorer().evaluateCTCMatch(c, logProbs, frame, 4.5f, 0.5);
    EXPECT_TRUE(won.shouldReplace && won.comparisonWasPerformed);
    EXPECT_NEAR(*won.effectiveBoost, 4.5f * (1 + 0.3f * std::log2(11.0f / 3)), 1e-4);
    EXPECT_LT(*won.rawOriginalCTCScore, *won.rawVocabularyCTCScore);
    // No weight, and the audio holds the transcript's spelling rather than the term's: the words stay.
    c.originalPhrase = "kubernetes";
    c.vocabTerm = "Kubernetis";
    c.vocabTokens = {1, 12, 22, 3, 6, 19, 15, 6, 21, 10, 20};
    const auto tie = session.rescorer().evaluateCTCMatch(c, logProbs, frame, 0.0f, 0.5);
    EXPECT_FALSE(tie.shouldReplace);
    EXPECT_NE(tie.reason.find(" <= "), std::string::npos) << tie.reason;
    // A window too short for the phrase but long enough for the term.
    c.vocabTerm = "Kubernetes";
    c.vocabTokens = session.vocabulary().terms[0].ctcTokenIds.value();
    c.originalPhrase = "k u b e r n e t e s x";
    c.spanStartTime = 17 * frame;
    c.spanEndTime = 28 * frame;
    const auto shortWindow = session.rescorer().evaluateCTCMatch(c, logProbs, frame, 4.5f, 0.0);
    EXPECT_TRUE(shortWindow.shouldReplace);
    EXPECT_EQ(shortWindow.rawOriginalCTCScore, std::nullopt);
    EXPECT_NE(shortWindow.reason.find("=-inf"), std::string::npos) << shortWindow.reason;
    // The replacement takes the capitals of the phrase's first word, found past the blanks the
    // phrase may start with.
    c.vocabTerm = "kubernetes";
    c.originalPhrase = " Kubernetis now";
    const auto capital = session.rescorer().evaluateCTCMatch(c, logProbs, frame, 4.5f, 0.5);
    EXPECT_TRUE(capital.comparisonWasPerformed);
    EXPECT_EQ(capital.replacement, "Kubernetes");
}

// A detection standing only over stopwords is not rescued, however well the audio holds the term;
// the same detection with one word that is no stopword is. The words cover the frames of
// "kubernetes" and look nothing like it, so only the spotter-anchored pass could propose it.
TEST_F(BoostingSession, TheSpotterAnchoredPassLeavesSpansOfStopwordsAlone) {
    struct Case {
        std::vector<std::pair<std::string, int>> words;
        bool replaced;
    };
    for (const Case& c : {Case{{{"into", 4}, {"over", 4}, {"a", 1}}, false},
                          Case{{{"into", 4}, {"oven", 4}, {"a", 1}}, true}}) {
        std::string heard = "we run";
        std::vector<std::pair<std::string, int>> all{{"we", 2}, {"run", 3}};
        for (const auto& w : c.words) heard += " " + w.first, all.push_back(w);
        SCOPED_TRACE(heard);
        const VocabularyBoostingSession session(vocabulary({CustomVocabularyTerm("Kubernetes")}), models,
                                                R::Config::defaults(noOverrides));
        const auto out = session.rescore(heard, tokens(all), audio("we run kubernetes"));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->text, c.replaced ? "we run Kubernetes" : heard);
        EXPECT_EQ(out->wasModified, c.replaced);
    }
}

TEST_F(BoostingSession, DetectedTermsInTimeOrderOncePerSpelling) {
    const VocabularyBoostingSession session(
        vocabulary({CustomVocabularyTerm("Grid"), CustomVocabularyTerm("halo"), CustomVocabularyTerm("Halo")}), models,
        R::Config::defaults(noOverrides));
    std::vector<testing::PlantedToken> planted;
    int f = 10;
    for (const int id : testing::spelt("halo")) planted.push_back({f++, id});
    f = 40;
    for (const int id : testing::spelt("grid")) planted.push_back({f++, id});
    const auto out = session.rescore("okay", {{"\u2581okay", 1, 0.0, 0.3, 0.9f}},
                                     testing::plantedAudio(planted, 240000, 240, V, -30.0f));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->text, "okay");
    EXPECT_EQ(out->detectedTerms, (std::vector<std::string>{"halo", "Grid"}));
}

TEST_F(BoostingSession, EvidenceOfEveryCandidate) {
    const VocabularyBoostingSession session(vocabulary({CustomVocabularyTerm("Kubernetes")}), models,
                                            R::Config::defaults(noOverrides));
    const auto logProbs = session.rescorer().spotter().computeLogProbs(audio("we run kubernetes")).logProbs;
    const auto evidence = session.rescorer().ctcTokenEvaluateCandidates(
        "we run kubernetis.", tokens({{"we", 2}, {"run", 3}, {"kubernetis.", 10}}), logProbs, frame, 4.5f, 0.5, 0.5f);
    EXPECT_EQ(evidence.baseWords, (std::vector<std::string>{"we", "run", "kubernetis."}));
    ASSERT_FALSE(evidence.candidates.empty());
    const auto& first = evidence.candidates[0];
    EXPECT_EQ(first.origin, R::CandidateOrigin::termCentricSingleWord);
    EXPECT_EQ(first.basePhrase, "kubernetis.");
    EXPECT_EQ(first.wordRange, (R::IndexRange{2, 3}));
    EXPECT_EQ(first.tokenRange, (R::IndexRange{2, 3}));
    EXPECT_EQ(first.baseTextUTF8Range, (R::IndexRange{7, 17}));  // the full stop trimmed off
    EXPECT_EQ(first.legacyOutcome, R::LegacyApplicationOutcome::applied);
    EXPECT_TRUE(first.comparisonPassed);
    for (std::size_t k = 0; k < evidence.candidates.size(); ++k) EXPECT_EQ(evidence.candidates[k].candidateID, static_cast<int>(k));
}

TEST_F(BoostingSession, WhichSpansTheTermCentricPassProposes) {
    const auto logProbs = [&] {
        const VocabularyBoostingSession s(vocabulary({CustomVocabularyTerm("Kubernetes")}), models, R::Config::defaults(noOverrides));
        return s.rescorer().spotter().computeLogProbs(audio("we run kubernetes")).logProbs;
    }();
    struct Proposal {
        std::string term, phrase;
        R::CandidateOrigin origin;
        std::optional<std::string> alias;
    };
    auto proposals = [&](std::vector<CustomVocabularyTerm> terms, const std::vector<std::pair<std::string, int>>& words) {
        std::string text;
        for (const auto& w : words) text += (text.empty() ? "" : " ") + w.first;
        const VocabularyBoostingSession s(vocabulary(std::move(terms)), models, R::Config::defaults(noOverrides));
        std::vector<Proposal> out;
        for (const auto& c : s.rescorer().ctcTokenEvaluateCandidates(text, tokens(words), logProbs, frame, 4.5f, 0.5, 0.5f).candidates)
            out.push_back({c.canonicalTerm, c.basePhrase, c.origin, c.matchedAlias});
        return out;
    };
    auto has = [](const std::vector<Proposal>& list, const std::string& term, const std::string& phrase) {
        return std::any_of(list.begin(), list.end(), [&](const Proposal& p) { return p.term == term && p.phrase == phrase; });
    };
    // A term of 8 characters: two words run together form the compound.
    const auto compound = proposals({CustomVocabularyTerm("DataGrid")}, {{"data", 4}, {"grid", 4}});
    ASSERT_TRUE(has(compound, "DataGrid", "data grid"));
    // Seven characters: two words may join, three never do.
    const auto seven = proposals({CustomVocabularyTerm("Datagri")}, {{"dat", 3}, {"ag", 2}, {"ri", 2}});
    EXPECT_FALSE(has(seven, "Datagri", "dat ag ri"));
    // Three characters: no compound at all.
    const auto three = proposals({CustomVocabularyTerm("Dag")}, {{"da", 2}, {"g", 1}});
    EXPECT_FALSE(has(three, "Dag", "da g"));
    // Four characters are enough for two words to join.
    const auto four = proposals({CustomVocabularyTerm("Zork")}, {{"zo", 2}, {"rk", 2}});
    EXPECT_TRUE(has(four, "Zork", "zo rk"));
    // Forms of two and three words: windows run from two words to one more than the longest form, four.
    const auto runs = proposals({CustomVocabularyTerm("Visual Studio Code", std::nullopt, std::vector<std::string>{"VS Code"})},
                                {{"visual", 6}, {"studio", 6}, {"co", 2}, {"de", 2}});
    EXPECT_TRUE(has(runs, "Visual Studio Code", "visual studio co de"));
    EXPECT_TRUE(has(runs, "Visual Studio Code", "visual studio co"));
    // A word equal to an alias is proposed for the canonical text by the term-centric pass only.
    const auto alias = proposals({CustomVocabularyTerm("Kubernetes", std::nullopt, std::vector<std::string>{"kube"})},
                                 {{"we", 2}, {"run", 3}, {"kube", 10}});
    ASSERT_TRUE(has(alias, "Kubernetes", "kube"));
    for (const auto& p : alias)
        if (p.phrase == "kube") {
            EXPECT_EQ(p.origin, R::CandidateOrigin::termCentricSingleWord);
            EXPECT_EQ(p.alias, "kube");
        }
    // A word that spells another term is left to that term.
    const auto other = proposals({CustomVocabularyTerm("Kubernetes"), CustomVocabularyTerm("Kubernet")},
                                 {{"we", 2}, {"run", 3}, {"kubernet", 10}});
    EXPECT_FALSE(has(other, "Kubernetes", "kubernet"));
}

TEST_F(BoostingSession, ASpotterFailureIsLoggedAndGivesNoResult) {
    testing::TinyCtcOptions broken;
    broken.pieces = testing::letterPieces();
    broken.headName = "logits";
    testing::writeTinyCtcModelSet(folder(), broken);
    const CtcModels brokenModels = CtcModels::loadDirect(folder(), CtcModelVariant::ctc110m);
    const VocabularyBoostingSession session(vocabulary({CustomVocabularyTerm("Kubernetes")}), brokenModels,
                                            R::Config::defaults(noOverrides));
    platform::SystemLog::shared().clear();
    EXPECT_FALSE(session.rescore("we run kubernetis", tokens({{"we", 2}, {"run", 3}, {"kubernetis", 10}}),
                                 audio("we run kubernetes")));
    EXPECT_EQ(logged("VocabBoosting"),
              (std::vector<std::string>{"Vocabulary rescoring failed: ASR processing failed: Missing CTC head output from "
                                        "encoder model (expected ctc_head_raw_output or ctc_head_output)"}));
}

TEST_F(BoostingSession, AModelThatHearsNoFramesGivesNoResultAndNoWarning) {
    testing::TinyCtcOptions deaf;
    deaf.pieces = testing::letterPieces();
    deaf.noFrames = true;
    testing::writeTinyCtcModelSet(folder(), deaf);
    const CtcModels deafModels = CtcModels::loadDirect(folder(), CtcModelVariant::ctc110m);
    const VocabularyBoostingSession session(vocabulary({CustomVocabularyTerm("Kubernetes")}), deafModels,
                                            R::Config::defaults(noOverrides));
    platform::SystemLog::shared().clear();
    EXPECT_FALSE(session.rescore("we run kubernetis", tokens({{"we", 2}, {"run", 3}, {"kubernetis", 10}}),
                                 audio("we run kubernetes")));
    EXPECT_EQ(logged("VocabBoosting"), (std::vector<std::string>{"Vocabulary rescoring skipped: no log probs from CTC"}));
}

TEST_F(BoostingSession, AVocabularyAlreadyTokenisedOrWithEmptyListsThroughout) {
    // Every term comes with its CTC ids: nothing is tokenised, so nothing is logged about it.
    const VocabularyBoostingSession ready(
        vocabulary({CustomVocabularyTerm("Helm", std::nullopt, std::nullopt, std::nullopt, std::vector<std::int64_t>{1, 9})}),
        models, R::Config::defaults(noOverrides));
    EXPECT_EQ(ready.vocabulary().terms[0].ctcTokenIds, (std::vector<std::int64_t>{1, 9}));
    EXPECT_TRUE(logged("VocabBoosting").empty());

    // Every term comes with an empty CTC list: each is tokenised from its text and can be spotted.
    platform::SystemLog::shared().clear();
    const VocabularyBoostingSession again(
        vocabulary({CustomVocabularyTerm("Kube", std::nullopt, std::nullopt, std::nullopt, std::vector<std::int64_t>{})}),
        models, R::Config::defaults(noOverrides));
    EXPECT_EQ(again.vocabulary().terms[0].ctcTokenIds, (std::vector<std::int64_t>{1, 12, 22, 3, 6}));
    EXPECT_EQ(logged("VocabBoosting"), (std::vector<std::string>{"Tokenized 1 vocabulary term(s) with the CTC tokenizer"}));
    const auto out = again.rescore("we run", tokens({{"we", 2}, {"run", 3}}), audio("we run kube"));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->detectedTerms, (std::vector<std::string>{"Kube"}));
}

// The session compares the term over the word's span widened by half a second (eight frames here)
// on each side: the term heard seven frames late scores as if on time; heard eight or more frames
// late, what lies past the widened span counts for nothing, so eight frames late scores as badly
// as twelve.
TEST_F(BoostingSession, TermEvidenceIsReadHalfASecondAroundTheWord) {
    const VocabularyBoostingSession session(vocabulary({CustomVocabularyTerm("Kubernetes")}), models,
                                            R::Config::defaults(noOverrides));
    auto scoreHeardLate = [&](int late) -> float {
        std::vector<testing::PlantedToken> planted;
        int f = 10;
        for (const int id : testing::spelt("we run")) planted.push_back({f++, id});
        f += late;
        for (const int id : testing::spelt("kubernetes")) planted.push_back({f++, id});
        const auto out = session.rescore("we run kubernetis", tokens({{"we", 2}, {"run", 3}, {"kubernetis", 10}}),
                                         testing::plantedAudio(planted, 240000, 240, V, -30.0f));
        if (!out || out->replacements.empty() || !out->replacements[0].replacementScore) return NAN;
        return *out->replacements[0].replacementScore;
    };
    const float onTime = scoreHeardLate(0);
    EXPECT_FLOAT_EQ(scoreHeardLate(7), onTime);
    EXPECT_LT(scoreHeardLate(8), onTime - 10);
    EXPECT_FLOAT_EQ(scoreHeardLate(9), scoreHeardLate(12));
}

TEST(RescorerPasses, WordsUnderADetection) {
    using W = R::WordTiming;
    const std::vector<W> words{{"a", 0.0, 1.0, R::IndexRange{0, 1}}, {"b", 1.0, 2.0, R::IndexRange{1, 3}},
                               {"c", 2.5, 2.7, R::IndexRange{3, 4}}, {"d", 3.5, 3.8, std::nullopt}};
    EXPECT_EQ(R::wordIndices(words, 0.5, 1.5, 0.5), (std::vector<int>{0, 1}));
    EXPECT_EQ(R::wordIndices(words, 1.0, 1.0, 0.5), std::vector<int>{});
    // 3.00 to 3.20 s overlaps no word: "c" (midpoint 2.6) is 0.5 away, "d" (3.65) 0.55.
    EXPECT_EQ(R::wordIndices(words, 3.0, 3.2, 0.5), (std::vector<int>{2}));
    EXPECT_EQ(R::wordIndices(words, 3.0, 3.2, 0.4), std::vector<int>{});
    EXPECT_EQ(R::tokenRange({0, 1}, words), (R::IndexRange{0, 3}));
    EXPECT_EQ(R::tokenRange({0, 2}, words), std::nullopt);
    EXPECT_EQ(R::tokenRange({2, 3}, words), std::nullopt);
    EXPECT_EQ(R::tokenRange({}, words), std::nullopt);
    EXPECT_EQ(R::tokenRange({4}, words), std::nullopt);  // one past the last word
    EXPECT_EQ(R::tokenRange({9}, words), std::nullopt);
    EXPECT_EQ(R::nearestWord({}, 1.0), std::nullopt);
}

}  // namespace
}  // namespace ostrel
