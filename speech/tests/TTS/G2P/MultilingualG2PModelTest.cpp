#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/G2P/MultilingualG2PModel.hpp"
#include "speech/tests/TTS/G2P/support/G2PFixtures.hpp"
#include "speech/tests/support/TestEnvironment.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;
using Chars = std::vector<std::string>;
using Lang = MultilingualG2PLanguage;
namespace lang = multilingual_g2p_language;

constexpr int kVocab = 262;
constexpr int kRows = 130;

std::vector<int> bytesOf(const std::string& s) {
    std::vector<int> ids;
    for (unsigned char c : s) ids.push_back(int(c) + 3);
    return ids;
}

// The decoder picks script[L - 1] at input length L, then `stop`.
void writeModels(const fs::path& dir, const std::vector<int>& script, int stop = 1) {
    OnnxModelBuilder()
        .input("input_ids", TensorType::int32, {1, -1})
        .input("attention_mask", TensorType::int32, {1, -1})
        .node("Cast", {"input_ids"}, {"f"}, {{"to", std::int64_t(1)}})
        .constantInt64("axis", {1}, {2})
        .node("Unsqueeze", {"f", "axis"}, {"last_hidden_state"})
        .output("last_hidden_state", TensorType::float32, {1, -1, 1})
        .saveModelFolder(dir / "MultilingualG2PEncoder.mlmodelc");
    std::vector<float> table(kRows * kVocab, 0.0f);
    for (int row = 0; row < kRows; ++row) table[row * kVocab + (row < int(script.size()) ? script[row] : stop)] = 1.0f;
    OnnxModelBuilder()
        .input("decoder_input_ids", TensorType::int32, {1, -1})
        .input("encoder_hidden_states", TensorType::float32, {1, -1, 1})
        .input("encoder_attention_mask", TensorType::int32, {1, -1})
        .constant("table", {kRows, kVocab}, table)
        .constantInt64("one", {1}, {1})
        .constantInt64("two", {1}, {2})
        .constantInt64("zero", {1}, {0})
        .node("Shape", {"decoder_input_ids"}, {"shape"})
        .node("Slice", {"shape", "one", "two"}, {"length"})
        .node("Slice", {"table", "zero", "length", "zero"}, {"rows"})
        .node("Unsqueeze", {"rows", "zero"}, {"logits"})
        .output("logits", TensorType::float32, {1, -1, kVocab})
        .saveModelFolder(dir / "MultilingualG2PDecoder.mlmodelc");
}

class MultilingualG2PModelTest : public ::testing::Test {
protected:
    fs::path dir() const { return home_.path() / "kokoro"; }
    testing::TempHome home_;
};

TEST_F(MultilingualG2PModelTest, DecodesBytesIntoCharactersWithoutBlanks) {
    auto script = bytesOf("ʃə t\n");
    script.insert(script.begin() + 1, 0);  // ids 0 and 2 carry no byte
    script.insert(script.begin() + 3, 2);
    writeModels(dir(), script);
    MultilingualG2PModel model(dir());
    EXPECT_EQ(model.phonemize("chat", Lang::french), (Chars{"ʃ", "ə", "t", "\n"}));
    EXPECT_EQ(model.phonemize("", Lang::french), (Chars{"ʃ", "ə", "t", "\n"}));
}

TEST_F(MultilingualG2PModelTest, TheModelsReadTheTaggedWordAsOffsetBytesAndTheirOwnOutput) {
    // The echo models give back what they were fed: the language prefix, then the word's bytes.
    testing::writeMultilingualEchoG2PModels(dir());
    MultilingualG2PModel model(dir());
    struct Case {
        std::string word;
        Lang language;
        Chars expected;
    };
    for (const auto& c : {Case{"ab", Lang::french, {"<", "f", "r", "a", ">", ":", "a", "b"}},
                          Case{"zz", Lang::french, {"<", "f", "r", "a", ">", ":", "z", "z"}},
                          Case{"", Lang::americanEnglish, {"<", "e", "n", "g", "-", "u", "s", ">", ":"}},
                          Case{"ʃé", Lang::spanish, {"<", "s", "p", "a", ">", ":", "ʃ", "é"}}})
        EXPECT_EQ(model.phonemize(c.word, c.language), c.expected) << c.word;
}

TEST_F(MultilingualG2PModelTest, EmptyInvalidAndBlankOutputs) {
    writeModels(dir(), {});
    EXPECT_EQ(MultilingualG2PModel(dir()).phonemize("a", Lang::spanish), std::nullopt);

    writeModels(dir(), {0xC3 + 3});  // a lone lead byte
    EXPECT_EQ(MultilingualG2PModel(dir()).phonemize("a", Lang::spanish), std::nullopt);

    // Ids 3 to 258 are the bytes 0 to 255; a 0xFF is a byte, and no valid UTF-8, so there is no
    // result; an id past the bytes carries none and is skipped.
    writeModels(dir(), {'a' + 3, 0xFF + 3});
    EXPECT_EQ(MultilingualG2PModel(dir()).phonemize("a", Lang::spanish), std::nullopt);
    writeModels(dir(), {'a' + 3, 259, 'b' + 3});
    EXPECT_EQ(MultilingualG2PModel(dir()).phonemize("a", Lang::spanish), (Chars{"a", "b"}));

    writeModels(dir(), bytesOf("  \t"));
    EXPECT_EQ(MultilingualG2PModel(dir()).phonemize("a", Lang::spanish), Chars{});
}

TEST_F(MultilingualG2PModelTest, StopsAfterTheStepCap) {
    writeModels(dir(), {}, 'a' + 3);
    const auto out = MultilingualG2PModel(dir()).phonemize("a", Lang::italian);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 128u);
}

TEST_F(MultilingualG2PModelTest, MissingModels) {
    {
        testing::ScopedEnv noCi("CI", std::nullopt);
        MultilingualG2PModel model(dir());
        try {
            model.ensureModelsAvailable();
            FAIL();
        } catch (const MultilingualG2PError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Failed to load multilingual G2P CoreML model: MultilingualG2PEncoder.mlmodelc not found at " +
                          (dir() / "MultilingualG2PEncoder.mlmodelc").string());
        }
        EXPECT_THROW(model.phonemize("a", Lang::hindi), MultilingualG2PError);
    }
    testing::ScopedEnv ci("CI", "true");
    EXPECT_EQ(MultilingualG2PModel(dir()).phonemize("a", Lang::hindi), std::nullopt);
}

TEST(MultilingualG2PLanguageTest, TagsPrefixesAndVoices) {
    EXPECT_EQ(lang::prefix(Lang::americanEnglish), "<eng-us>: ");
    EXPECT_EQ(lang::charsiuCode(Lang::brazilianPortuguese), "por-bz");
    for (auto l : lang::allCases) EXPECT_EQ(lang::fromRawValue(lang::charsiuCode(l)), l);
    EXPECT_EQ(lang::fromRawValue("ENG-US"), std::nullopt);
    EXPECT_EQ(lang::fromKokoroVoice("zf_xiaoxiao"), Lang::mandarinChinese);
    EXPECT_EQ(lang::fromKokoroVoice("af_heart"), Lang::americanEnglish);
    EXPECT_EQ(lang::fromKokoroVoice("bm"), Lang::britishEnglish);
    EXPECT_EQ(lang::fromKokoroVoice("a"), std::nullopt);
    EXPECT_EQ(lang::fromKokoroVoice("ax_voice"), std::nullopt);
    EXPECT_EQ(lang::fromKokoroVoice("kf_voice"), std::nullopt);
}

}  // namespace
}  // namespace ostrel
