// The joint's top-K candidates as the decoder uses them: read only when a language is given, then
// the script filter and (for French) the blocklist re-pick a token from them; a joint that gives
// one list without the other, lists of different lengths or ids that are not integers fails.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/Decoder/TdtDecoderV3.hpp"
#include "ASR/Parakeet/support/TinyParakeet.hpp"

namespace ostrel {
namespace {

using platform::ml::Model;
using platform::ml::MultiArray;
using Builder = platform::ml::testing::OnnxModelBuilder;
using TT = platform::ml::testing::TensorType;

constexpr int K = 3;
constexpr int blank = 8192;

// One encoder frame as the stand-in joint reads it: its decision, then K candidate ids and
// their K logits.
struct Frame {
    int frame, token, durationBin;
    float probability;
    std::vector<float> ids, logits;
};

// Encoder output [1, T, 1024]: every frame not given is a blank with duration bin 1.
std::shared_ptr<MultiArray> encoderOutput(const std::vector<Frame>& frames, int count) {
    auto out = MultiArray::make({1, count, 1024}, platform::ml::MultiArrayDataType::float32);
    out->fill(0);
    for (int t = 0; t < count; ++t) {
        out->setValue({0, t, 0}, blank);
        out->setValue({0, t, 1}, 1);
        out->setValue({0, t, 2}, 1);
    }
    for (const Frame& f : frames) {
        out->setValue({0, f.frame, 0}, f.token);
        out->setValue({0, f.frame, 1}, f.durationBin);
        out->setValue({0, f.frame, 2}, f.probability);
        for (int k = 0; k < K; ++k) {
            out->setValue({0, f.frame, 3 + k}, f.ids[static_cast<std::size_t>(k)]);
            out->setValue({0, f.frame, 3 + K + k}, f.logits[static_cast<std::size_t>(k)]);
        }
    }
    return out;
}

// The joint: the decision from the frame's first three values, "top_k_ids" (int32, or the type
// given) from the next K, "top_k_logits" from the K after them (or `logitCount` of them).
struct JointShape {
    bool ids = true, logits = true;
    TT idType = TT::int32;
    int logitCount = K;
};

class TdtDecoderTopK : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new platform::ml::testing::TempFolder();
        testing::writeTinyDecoder(folder_->path() / "Decoder.mlmodelc", 2);
        decoder_ = Model::load(folder_->path() / "Decoder.mlmodelc");
    }
    static void TearDownTestSuite() {
        decoder_.reset();
        delete folder_;
    }

    static std::shared_ptr<Model> joint(const std::string& name, const JointShape& shape = {}) {
        Builder b;
        b.input("encoder_step", TT::float32, {1, 1024, 1}).input("decoder_step", TT::float32, {1, 640, 1});
        b.constantInt64("axis", {1}, {1});
        auto slice = [&](const std::string& out, int from, int to) {
            b.constantInt64(out + "_from", {1}, {from}).constantInt64(out + "_to", {1}, {to});
            b.node("Slice", {"encoder_step", out + "_from", out + "_to", "axis"}, {out});
        };
        slice("tokenF", 0, 1);
        slice("durationF", 1, 2);
        slice("token_prob", 2, 3);
        b.node("Cast", {"tokenF"}, {"token_id"}, {{"to", std::int64_t{6}}}).output("token_id", TT::int32, {1, 1, 1});
        b.node("Cast", {"durationF"}, {"duration"}, {{"to", std::int64_t{6}}}).output("duration", TT::int32, {1, 1, 1});
        b.output("token_prob", TT::float32, {1, 1, 1});
        if (shape.ids) {
            slice("idsF", 3, 3 + K);
            if (shape.idType == TT::int32) {
                b.node("Cast", {"idsF"}, {"top_k_ids"}, {{"to", std::int64_t{6}}});
            } else {
                b.node("Identity", {"idsF"}, {"top_k_ids"});
            }
            b.output("top_k_ids", shape.idType, {1, K, 1});
        }
        if (shape.logits) {
            slice("top_k_logits", 3 + K, 3 + K + shape.logitCount);
            b.output("top_k_logits", TT::float32, {1, shape.logitCount, 1});
        }
        b.saveModelFolder(folder_->path() / name);
        return Model::load(folder_->path() / name);
    }

    static TdtHypothesis decode(const Model& joint, const std::vector<Frame>& frames, std::optional<Language> language,
                                const Vocabulary* vocabulary) {
        TdtDecoderState state(2);
        ASRConfig config;
        config.tdtConfig.blankId = blank;
        TdtDecoderV3 decoder(config);
        return decoder.decodeWithTimings(encoderOutput(frames, 12), 12, 12, *decoder_, joint, state, 0, true, 0, language,
                                         vocabulary, std::nullopt, std::nullopt);
    }

    static inline platform::ml::testing::TempFolder* folder_ = nullptr;
    static inline std::shared_ptr<Model> decoder_;
};

const Vocabulary vocabulary{{20, "\u2581\u043f\u0440\u0438"},  // Cyrillic "при"
                            {21, "\u2581pri"},
                            {22, "\u2581por"},
                            {23, "\u2581\u0434\u0430"},  // Cyrillic "да"
                            {506, "\u2581the"},          // in the English blocklist
                            {1502, "\u2581and"},         // in the English blocklist
                            {30, "\u2581le"},
                            {31, "\u2581la"}};

float softmax(const std::vector<float>& logits, std::size_t i) {
    float m = logits[0];
    for (float l : logits) m = std::max(m, l);
    float s = 0;
    for (float l : logits) s += std::exp(l - m);
    return std::exp(logits[i] - m) / s;
}

TEST_F(TdtDecoderTopK, TheScriptFilterPicksTheBestCandidateOfTheLanguagesScript) {
    const auto model = joint("Joint.mlmodelc");
    // A Cyrillic token for Spanish: the best Latin candidate (22 over 21 by its logit; 23 is Cyrillic).
    const std::vector<float> logits{5.0f, 1.0f, 2.0f};
    const std::vector<Frame> frames{{2, 20, 1, 0.9f, {23, 21, 22}, logits}};
    const auto spanish = decode(*model, frames, Language::spanish, &vocabulary);
    ASSERT_EQ(spanish.ySequence, std::vector<int>{22});
    EXPECT_NEAR(spanish.tokenConfidences[0], softmax(logits, 2), 1e-5);
    // For Russian the token is in the language's script and stays, with its own probability.
    const auto russian = decode(*model, frames, Language::russian, &vocabulary);
    EXPECT_EQ(russian.ySequence, std::vector<int>{20});
    EXPECT_FLOAT_EQ(russian.tokenConfidences[0], 0.9f);
    // Without a language nothing is filtered.
    EXPECT_EQ(decode(*model, frames, std::nullopt, &vocabulary).ySequence, std::vector<int>{20});
    // With no candidate of the script the token stays.
    const auto none = decode(*model, {{2, 20, 1, 0.9f, {23, 20, 23}, logits}}, Language::spanish, &vocabulary);
    EXPECT_EQ(none.ySequence, std::vector<int>{20});
}

TEST_F(TdtDecoderTopK, FrenchRepicksATokenOfTheEnglishBlocklist) {
    const auto model = joint("Joint.mlmodelc");
    // "the" for French: the candidates "and" (blocklisted), blank and "la"; the best that is
    // neither blank nor blocklisted nor unknown wins, though its logit is the lowest.
    const std::vector<float> logits{4.0f, 3.0f, 0.5f};
    const std::vector<Frame> frames{{2, 506, 1, 0.8f, {1502, static_cast<float>(blank), 31}, logits}};
    const auto french = decode(*model, frames, Language::french, &vocabulary);
    ASSERT_EQ(french.ySequence, std::vector<int>{31});
    EXPECT_NEAR(french.tokenConfidences[0], softmax(logits, 2), 1e-5);
    // Another Latin language keeps it: the blocklist is French's alone.
    EXPECT_EQ(decode(*model, frames, Language::spanish, &vocabulary).ySequence, std::vector<int>{506});
    // No candidate left: it stays.
    const auto kept = decode(*model, {{2, 506, 1, 0.8f, {1502, 99, 506}, logits}}, Language::french, &vocabulary);
    EXPECT_EQ(kept.ySequence, std::vector<int>{506});
    EXPECT_FLOAT_EQ(kept.tokenConfidences[0], 0.8f);
}

TEST_F(TdtDecoderTopK, FrenchRepicksEveryIdOfTheEnglishBlocklistAndNoNeighbour) {
    // The 44 ids of the blocklist, as published with the v3 vocabulary.
    const std::vector<int> blocklisted{506,  1502, 575,  1976, 2530, 1180, 3247, 1868, 1050, 7603, 1974,
                                       5831, 1647, 3109, 924,  4020, 4250, 1714, 4908, 4223, 6167, 2783,
                                       4396, 3357, 4611, 3470, 6843, 4333, 4980, 1491, 3592, 2681, 1960,
                                       547,  2336, 750,  1842, 3285, 3629, 1103, 4384, 1535, 4421, 5726};
    const std::set<int> listed(blocklisted.begin(), blocklisted.end());
    ASSERT_EQ(listed.size(), 44u);
    // Each id and its neighbours off the list, one a frame, all Latin words; the candidates are
    // the token itself, blank and "la".
    std::vector<int> tokens;
    for (const int id : blocklisted)
        for (const int n : {id - 1, id, id + 1})
            if (n == id || !listed.count(n)) tokens.push_back(n);
    Vocabulary words{{31, "\u2581la"}};
    std::vector<Frame> frames;
    std::vector<int> expected;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const int id = tokens[i];
        words[id] = "\u2581w" + std::to_string(id);
        frames.push_back({static_cast<int>(i), id, 1, 0.8f, {static_cast<float>(id), static_cast<float>(blank), 31},
                          {4.0f, 3.0f, 0.5f}});
        expected.push_back(listed.count(id) ? 31 : id);
    }
    TdtDecoderState state(2);
    ASRConfig config;
    config.tdtConfig.blankId = blank;
    TdtDecoderV3 decoder(config);
    const int count = static_cast<int>(frames.size()) + 2;
    const auto model = joint("Joint.mlmodelc");
    const auto french = decoder.decodeWithTimings(encoderOutput(frames, count), count, count, *decoder_, *model, state, 0,
                                                  true, 0, Language::french, &words, std::nullopt, std::nullopt);
    EXPECT_EQ(french.ySequence, expected);
}

TEST_F(TdtDecoderTopK, BrokenCandidateListsFailOnlyWhenALanguageReadsThem) {
    struct Case {
        const char* name;
        JointShape shape;
        std::string text;
    };
    const std::vector<Case> cases{
        {"IdsOnly.mlmodelc", {true, false},
         "ASR processing failed: Joint decision top-K outputs must be present as a pair (top_k_ids + top_k_logits)"},
        {"LogitsOnly.mlmodelc", {false, true},
         "ASR processing failed: Joint decision top-K outputs must be present as a pair (top_k_ids + top_k_logits)"},
        {"Short.mlmodelc", {true, true, TT::int32, 2}, "ASR processing failed: Joint decision top-K length mismatch: 3 vs 2"},
        {"FloatIds.mlmodelc", {true, true, TT::float32, K}, "ASR processing failed: Expected Int32 for top_k_ids, got "},
    };
    const std::vector<Frame> frames{{2, 21, 1, 0.9f, {21, 22, 30}, {1, 2, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = joint(c.name, c.shape);
        // Without a language the lists are neither read nor checked.
        EXPECT_EQ(decode(*model, frames, std::nullopt, &vocabulary).ySequence, std::vector<int>{21});
        try {
            decode(*model, frames, Language::spanish, &vocabulary);
            ADD_FAILURE() << "no error";
        } catch (const ASRError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0u) << e.what();
        }
    }
    // A joint without any top-K output decodes with a language too: nothing to filter with.
    const auto plain = joint("Plain.mlmodelc", {false, false});
    EXPECT_EQ(decode(*plain, {{2, 20, 1, 0.9f, {0, 0, 0}, {0, 0, 0}}}, Language::spanish, &vocabulary).ySequence,
              std::vector<int>{20});
}

}  // namespace
}  // namespace ostrel
