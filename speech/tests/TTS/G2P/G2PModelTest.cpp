#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "speech/TTS/G2P/G2PModel.hpp"
#include "speech/tests/TTS/G2P/support/G2PFixtures.hpp"
#include "speech/tests/support/TestEnvironment.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::writeEnglishG2PModels;
using Tokens = std::vector<std::string>;

const char* kVocabJson = R"({"grapheme_to_id": {"a": 4, "b": 5, "ab": 6},
    "id_to_phoneme": {"0": "zero", "1": "bos", "2": "eos", "3": "unk", "4": "æ", "5": "b", "6": "ʃ", "x": "?"}})";

class G2PModelTest : public ::testing::Test {
protected:
    fs::path dir() const { return home_.path() / "kokoro"; }
    void vocab(const std::string& json = kVocabJson) { testing::writeFile(dir() / "g2p_vocab.json", json); }
    void writeCopyModels() { testing::writeEnglishCopyG2PModels(dir(), 8); }
    testing::TempHome home_;
};

TEST_F(G2PModelTest, DecodesUntilEndOfSequenceAndFiltersSpecialIds) {
    vocab();
    writeEnglishG2PModels(dir(), {4, 1, 3, 0, 5, 7}, 2);  // 7 has no phoneme: skipped
    G2PModel model(dir());
    EXPECT_EQ(model.phonemize("ab"), (Tokens{"æ", "b"}));
    EXPECT_EQ(model.phonemize(""), (Tokens{"æ", "b"}));
    EXPECT_EQ(model.phonemize("zz"), (Tokens{"æ", "b"}));
}

TEST_F(G2PModelTest, TheDecoderReadsPositionsFromTwoACausalMaskAndItsOwnOutput) {
    // The copy models spell the word's grapheme ids back; unknown graphemes come back as the
    // unknown id, which is filtered out.
    vocab();
    writeCopyModels();
    G2PModel model(dir());
    EXPECT_EQ(model.phonemize("ab"), (Tokens{"æ", "b"}));
    EXPECT_EQ(model.phonemize("bab"), (Tokens{"b", "æ", "b"}));
    EXPECT_EQ(model.phonemize(""), std::nullopt);
    EXPECT_EQ(model.phonemize("zz"), std::nullopt);
    EXPECT_EQ(model.phonemize("azb"), (Tokens{"æ", "b"}));
}

TEST_F(G2PModelTest, EndOfSequenceFirstGivesNoResult) {
    vocab();
    writeEnglishG2PModels(dir(), {}, 2);
    G2PModel model(dir());
    EXPECT_EQ(model.phonemize("a"), std::nullopt);
}

TEST_F(G2PModelTest, StopsAfterTheStepCap) {
    vocab();
    writeEnglishG2PModels(dir(), {}, 6);  // never ends
    G2PModel model(dir());
    const auto out = model.phonemize("a");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 64u);  // sixty-four steps, each a decoded token
}

TEST_F(G2PModelTest, TiesPickTheLowestIdAndAConfiguredEndId) {
    // All-zero logits pick id 0, which is filtered out.
    vocab();
    writeEnglishG2PModels(dir(), {4}, -1);
    EXPECT_EQ(G2PModel(dir()).phonemize("a"), (Tokens{"æ"}));

    // eos 5: the stop token and a filtered id.
    vocab(R"({"grapheme_to_id": {"a": 4}, "id_to_phoneme": {"4": "æ", "5": "b", "6": "ʃ"}, "eos_token_id": 5})");
    writeEnglishG2PModels(dir(), {4, 6}, 5);
    EXPECT_EQ(G2PModel(dir()).phonemize("a"), (Tokens{"æ", "ʃ"}));

    // Phoneme keys that are not whole numbers name no id: "4x" and "6.5" leave 4 and 6 alone.
    vocab(R"({"grapheme_to_id": {"a": 4}, "id_to_phoneme": {"4": "æ", "4x": "q", "5": "b", "6": "ʃ", "6.5": "z"},)"
          R"( "eos_token_id": 5})");
    EXPECT_EQ(G2PModel(dir()).phonemize("a"), (Tokens{"æ", "ʃ"}));
}

TEST_F(G2PModelTest, LoadFailures) {
    testing::ScopedEnv noCi("CI", std::nullopt);
    G2PModel missing(dir());
    try {
        missing.ensureModelsAvailable();
        FAIL();
    } catch (const G2PModelError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Failed to load G2P g2p_vocab.json: g2p_vocab.json not found at " + (dir() / "g2p_vocab.json").string());
    }
    // A user's run is told about the missing model; it never silently loses the word.
    EXPECT_THROW(missing.phonemize("a"), G2PModelError);

    vocab(R"({"grapheme_to_id": {"a": "4"}, "id_to_phoneme": {}})");
    try {
        G2PModel(dir()).ensureModelsAvailable();
        FAIL();
    } catch (const G2PModelError& e) {
        EXPECT_STREQ(e.what(), "Failed to load G2P g2p_vocab.json: invalid JSON structure");
    }

    vocab();
    try {
        G2PModel(dir()).ensureModelsAvailable();
        FAIL();
    } catch (const G2PModelError& e) {
        EXPECT_EQ(e.errorCase(), G2PModelErrorCase::modelLoadFailed);
        EXPECT_EQ(std::string(e.what()), "Failed to load G2P CoreML model: G2PEncoder.mlmodelc not found at " +
                                             (dir() / "G2PEncoder.mlmodelc").string());
    }
}

TEST_F(G2PModelTest, IdsAnywhereInTheThirtyTwoBitRangeLoadAndNoneBeyondIt) {
    // The encoder reads 32-bit ids: both ends of that range are ids, one step past either is refused.
    testing::ScopedEnv noCi("CI", std::nullopt);
    writeCopyModels();
    vocab(R"({"grapheme_to_id": {"a": 4, "b": 5, "y": -2147483648, "z": 2147483647},
        "id_to_phoneme": {"4": "æ", "5": "b"}, "bos_token_id": 1, "eos_token_id": 2, "unk_token_id": 3})");
    EXPECT_EQ(G2PModel(dir()).phonemize("ab"), (Tokens{"æ", "b"}));
    for (const std::string id : {"-2147483649", "2147483648"}) {
        vocab(R"({"grapheme_to_id": {"a": 4, "y": )" + id + R"(}, "id_to_phoneme": {"4": "æ"}})");
        try {
            G2PModel(dir()).ensureModelsAvailable();
            FAIL() << id;
        } catch (const G2PModelError& e) {
            EXPECT_STREQ(e.what(), "Failed to load G2P g2p_vocab.json: token id out of range") << id;
        }
    }
}

TEST_F(G2PModelTest, UnderCiMissingModelsGiveNoResultButLoadingStillThrows) {
    testing::ScopedEnv ci("CI", "true");
    vocab();
    G2PModel model(dir());
    EXPECT_EQ(model.phonemize("a"), std::nullopt);
    EXPECT_THROW(model.ensureModelsAvailable(), G2PModelError);
}

TEST_F(G2PModelTest, DefaultFolderIsUnderTheSynthesisCache) {
    testing::ScopedEnv noCi("CI", std::nullopt);
    try {
        G2PModel().ensureModelsAvailable();
        FAIL();
    } catch (const G2PModelError& e) {
        const auto expected = fs::path(std::getenv("HOME")) / ".cache" / "ostrel" / "Models" / "kokoro" / "g2p_vocab.json";
        EXPECT_NE(std::string(e.what()).find(expected.string()), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace ostrel
