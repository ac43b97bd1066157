#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "ASR/Parakeet/Streaming/Nemotron/MultilingualTestSupport.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronVocabularyBias.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using Bias = NemotronVocabularyBias;
using platform::ml::MultiArray;

const std::map<std::int64_t, std::string> kPieces{{0, "\u2581n"},   {1, "\u2581ne"}, {2, "\u2581new"}, {3, "\u2581y"},
                                                  {4, "\u2581york"}, {5, "or"},      {6, "\u2581The"}, {7, "\u2581the"},
                                                  {8, "<blank>"},    {9, "<en>"},    {10, "\u2581yo"}, {11, "k"}};

std::map<std::int64_t, float> asMap(const std::vector<Bias::Candidate>& candidates) {
    std::map<std::int64_t, float> out;
    for (const auto& c : candidates) out[c.tokenId] = c.boost;
    return out;
}

TEST(MultilingualVocabularyBias, WeightsSetTheBoostAndShortSurfacesAreDropped) {
    const auto bias = Bias::make({CustomVocabularyTerm("New York", 6.0f), CustomVocabularyTerm("the thing", 6.5f),
                                  CustomVocabularyTerm("gone", 0.0f), CustomVocabularyTerm("ab")},
                                 kPieces, 4.5f);
    ASSERT_TRUE(bias);
    ASSERT_EQ(bias->entries().size(), 2u);
    EXPECT_FLOAT_EQ(bias->entries()[0].boost, 6.0f);
    EXPECT_FLOAT_EQ(bias->entries()[1].boost, 4.5f);
    EXPECT_FALSE(Bias::make({CustomVocabularyTerm("ab"), CustomVocabularyTerm("gone", -1.0f)}, kPieces, 4.5f));
    EXPECT_EQ(Bias::usableSurfaces(CustomVocabularyTerm("a b c"), 4.5f), (std::vector<std::string>{"a b c"}));
    EXPECT_EQ(Bias::usableSurfaces(CustomVocabularyTerm("\u3042\u3044"), 4.5f).size(), 1u);
    EXPECT_TRUE(Bias::usableSurfaces(CustomVocabularyTerm("x\u3042"), 4.5f).size() == 1u);
    EXPECT_TRUE(Bias::usableSurfaces(CustomVocabularyTerm("ab", std::nullopt, std::vector<std::string>{"abc"}), 4.5f) ==
                std::vector<std::string>{"abc"});
}

TEST(MultilingualVocabularyBias, PieceFormsMarkWordStartsExceptAfterACjkStart) {
    const auto text = [](const std::vector<char32_t>& form) {
        std::u32string s(form.begin(), form.end());
        std::string out;
        for (char32_t c : s) {
            if (c == 0x2581) out += "_";
            else out += static_cast<char>(c);
        }
        return out;
    };
    EXPECT_EQ(text(Bias::pieceForm("New York")), "_new_york");
    EXPECT_EQ(text(Bias::pieceForm("   Dr. Who")), "_dr._who");
    EXPECT_EQ(Bias::pieceForm("\u6771\u4eac tower").front(), U'\u6771');
    const auto cjk = Bias::pieceForm("\u6771\u4eac tower");
    EXPECT_EQ(std::count(cjk.begin(), cjk.end(), U'\u2581'), 0);
}

TEST(MultilingualVocabularyBias, NewYorkBoostsItsPrefixesAndThenItsContinuation) {
    auto bias = Bias::make({CustomVocabularyTerm("New York")}, kPieces, 4.5f);
    ASSERT_TRUE(bias);
    EXPECT_EQ(asMap(bias->candidates()), (std::map<std::int64_t, float>{{1, 4.5f}, {2, 4.5f}})) << "\u2581n alone is not boosted";
    bias->observe(2);  // "▁new"
    const auto after = asMap(bias->candidates());
    EXPECT_TRUE(after.count(3) && after.count(10) && after.count(4)) << "\u2581y, \u2581yo and \u2581york continue it";
    EXPECT_TRUE(after.count(1) && after.count(2)) << "term starts stay boosted";
    bias->observe(8);  // special pieces leave the context alone
    bias->observe(9);
    EXPECT_EQ(asMap(bias->candidates()), after);
    bias->resetMatchState();
    EXPECT_EQ(asMap(bias->candidates()), (std::map<std::int64_t, float>{{1, 4.5f}, {2, 4.5f}}));

    auto the = Bias::make({CustomVocabularyTerm("the end")}, kPieces, 4.5f);
    ASSERT_TRUE(the);
    const auto starts = asMap(the->candidates());
    EXPECT_TRUE(starts.count(6) && starts.count(7)) << "\u2581The and \u2581the share one normalised piece";
}

class MultilingualBiasInRecogniser : public MultilingualFixture {};

TEST_F(MultilingualBiasInRecogniser, SelectionBiasesOnlyWhenABoostedScoreIsStrictlyBetter) {
    MultilingualModelSetOptions o;
    o.models = {"decoder_joint"};
    writeMultilingualModelSet(temp / "v", o);
    auto m = makeManager();
    m->loadModels(temp / "v");
    auto logits = MultiArray::make({1, 1, 1, 17}, platform::ml::MultiArrayDataType::float32);
    logits->setValue(16, 5.0);  // the blank
    logits->setValue(6, 0.5);   // "▁new"
    EXPECT_EQ(m->selectToken(*logits), 16);
    m->setCustomVocabulary({CustomVocabularyTerm("New York")});
    ASSERT_TRUE(m->hasVocabularyBias());
    EXPECT_TRUE(m->vocabularyBiasPrefersLogits());
    EXPECT_EQ(m->selectToken(*logits), 16) << "0.5 + 4.5 only equals the blank's 5";
    logits->setValue(16, 4.9);
    EXPECT_EQ(m->selectToken(*logits), 6) << "0.5 + 4.5 beats 4.9";
    logits->setValue(6, 0.0);
    EXPECT_EQ(m->selectToken(*logits), 16) << "4.5 does not beat 4.9";
    m->setCustomVocabulary({});
    EXPECT_FALSE(m->hasVocabularyBias());

    clearLog();
    m->setCustomVocabulary({CustomVocabularyTerm("ab"), CustomVocabularyTerm("New York", 9.0f)});
    EXPECT_TRUE(logged("Custom vocabulary: 1 term(s) with weight > 6.0 use the 4.5 default instead"));
    clearLog();
    m->setCustomVocabulary({CustomVocabularyTerm("ab")});
    EXPECT_TRUE(logged("Custom vocabulary: no usable terms after length/weight guards"));
    EXPECT_FALSE(m->hasVocabularyBias());
}

TEST_F(MultilingualBiasInRecogniser, TheTokensItEmitsMoveTheBiasOnToATermsContinuation) {
    MultilingualModelSetOptions o;
    o.models = {"decoder_joint"};
    o.script = {{0, {6}}};  // "▁new" at the first frame
    writeMultilingualModelSet(temp / "v", o);
    auto m = makeManager();
    m->loadModels(temp / "v");
    // A boost of 0.5 leaves the scripted decode (one-hot logits) alone.
    m->setCustomVocabulary({CustomVocabularyTerm("New York", 0.5f)});
    auto logits = MultiArray::make({1, 1, 1, 17}, platform::ml::MultiArrayDataType::float32);
    logits->setValue(16, 1.0);  // the blank
    logits->setValue(7, 0.6);   // "▁york"
    EXPECT_EQ(m->selectToken(*logits), 16) << "▁york does not start the term";
    m->process(multilingualChunk(o));
    ASSERT_EQ(m->stream().accumulatedTokenIds, (std::vector<std::int64_t>{6}));
    EXPECT_EQ(m->selectToken(*logits), 7) << "after ▁new the term goes on with ▁york";
    m->reset();
    EXPECT_EQ(m->selectToken(*logits), 16) << "a reset forgets the words heard";
}

TEST_F(MultilingualBiasInRecogniser, TheBiasFlipLineGoesToStandardErrorWhenAsked) {
    MultilingualModelSetOptions o;
    o.models = {"decoder_joint"};
    writeMultilingualModelSet(temp / "v", o);
    auto settings = quietSettings();
    settings.biasLogEnabled = true;
    auto m = makeManager(settings);
    m->loadModels(temp / "v");
    m->setCustomVocabulary({CustomVocabularyTerm("New York")});
    auto logits = MultiArray::make({1, 1, 1, 17}, platform::ml::MultiArrayDataType::float32);
    logits->setValue(16, 3.25);
    logits->setValue(6, 0.5);
    std::fflush(stderr);
    const int saved = ::dup(2);
    std::FILE* capture = std::tmpfile();
    ::dup2(::fileno(capture), 2);
    const auto chosen = m->selectToken(*logits);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::rewind(capture);
    char text[256] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, capture);
    std::fclose(capture);
    EXPECT_EQ(chosen, 6);
    EXPECT_EQ(std::string(text, n), "bias-flip: '<blank>'(3.25) -> '\u2581new'(0.5)\n");
}

TEST_F(MultilingualBiasInRecogniser, OnlyAnArgmaxDecoderLoadsDecoderJointFromTheFolderOrDisablesTheBias) {
    MultilingualModelSetOptions o;
    o.models = {"decoder_joint_argmax"};
    writeMultilingualModelSet(temp / "v", o);
    auto m = makeManager();
    m->loadModels(temp / "v");
    m->setCustomVocabulary({CustomVocabularyTerm("New York")});
    EXPECT_FALSE(m->hasVocabularyBias());
    EXPECT_TRUE(logged("Vocabulary biasing is DISABLED"));

    MultilingualModelSetOptions both = o;
    both.models = {"decoder_joint_argmax", "decoder_joint"};
    writeMultilingualModelSet(temp / "w", both);
    fs::rename(temp / "w" / "decoder_joint.mlmodelc", temp / "w" / "decoder_joint.mlpackage");
    auto p = makeManager();
    p->loadModels(temp / "w");
    EXPECT_FALSE(p->models().decoderJoint) << "the arg-max model stops the load looking for it";
    clearLog();
    p->setCustomVocabulary({CustomVocabularyTerm("New York")});
    EXPECT_TRUE(p->models().decoderJoint);
    EXPECT_TRUE(p->hasVocabularyBias());
    EXPECT_TRUE(logged("Loaded decoder_joint for custom vocabulary"));
    EXPECT_TRUE(logged("Custom vocabulary active: preferring the logits-producing step decoder"));
    EXPECT_TRUE(fs::exists(temp / "w" / "decoder_joint.mlmodelc")) << "compiled once, next to the package";
}

}  // namespace
}  // namespace ostrel::testing
