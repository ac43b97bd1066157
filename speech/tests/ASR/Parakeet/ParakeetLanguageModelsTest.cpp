#include <gtest/gtest.h>

#include <fstream>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/ParakeetLanguageModels.hpp"

namespace ostrel {
namespace {

struct TestLanguage {
    static constexpr int blankTokenId = 4;
    static constexpr Repo repo = Repo::parakeetJa;
    static inline const std::string displayName = "Test", logCategory = "TestModels",
                                    preprocessorFileName = "Pre.mlmodelc", encoderFileName = "EncInt8.mlmodelc",
                                    decoderFileName = "Dec.mlmodelc", vocabularyFileName = "vocab.json";
    static inline const std::optional<std::string> jointFileName = std::nullopt,
                                                   fp32EncoderFileName = std::string("EncFp32.mlmodelc");
    static constexpr bool hasEncoderChoice = true;
};
using Models = ParakeetLanguageModels<TestLanguage>;

TEST(ParakeetLanguageModels, PresenceEncoderChoiceAndVocabulary) {
    platform::ml::testing::TempFolder tmp;
    for (const char* n : {"Pre.mlmodelc", "Dec.mlmodelc", "EncFp32.mlmodelc"}) std::filesystem::create_directories(tmp / n);
    std::ofstream(tmp / "vocab.json") << R"({"0":"a","1":"b","x":"c"})";
    EXPECT_TRUE(Models::modelsExist(tmp.path()));
    std::filesystem::remove_all(tmp / "EncFp32.mlmodelc");
    EXPECT_FALSE(Models::modelsExist(tmp.path()));
    EXPECT_EQ(Models::chosenEncoder(false), "EncFp32.mlmodelc");
    EXPECT_EQ(Models::chosenEncoder(true), "EncInt8.mlmodelc");
    EXPECT_EQ(Models::loadVocabulary(tmp.path()).size(), 2u);
    std::ofstream(tmp / "vocab.json") << "42";
    EXPECT_THROW(Models::loadVocabulary(tmp.path()), AsrModelsError);
}

}  // namespace
}  // namespace ostrel
