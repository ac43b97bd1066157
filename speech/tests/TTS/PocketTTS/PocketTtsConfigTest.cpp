#include <gtest/gtest.h>

#include "speech/TTS/PocketTTS/PocketTtsConfig.hpp"

namespace ostrel {
namespace {

using platform::ml::ComputeUnits;

TEST(PocketTtsConfig, LanguagesReadOnlyTheirExactRawValues) {
    const auto p = pocket_tts_language::fromRawValue("portuguese_24l");
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, PocketTtsLanguage::portuguese24L);
    EXPECT_EQ(pocket_tts_language::transformerLayers(*p), 24);
    EXPECT_EQ(pocket_tts_language::repoSubdirectory(*p), "v2.1/portuguese_24l");
    EXPECT_EQ(pocket_tts_language::transformerLayers(PocketTtsLanguage::english), 6);
    // Every raw value, in the order of the cases, and the layer count each names.
    const std::vector<std::string> raw = {"english",        "french_24l", "german",      "german_24l",
                                          "italian",        "italian_24l", "portuguese", "portuguese_24l",
                                          "spanish",        "spanish_24l"};
    ASSERT_EQ(pocket_tts_language::allCases().size(), raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const auto l = pocket_tts_language::allCases()[i];
        EXPECT_EQ(pocket_tts_language::rawValue(l), raw[i]);
        EXPECT_EQ(pocket_tts_language::transformerLayers(l), raw[i].find("_24l") != std::string::npos ? 24 : 6) << raw[i];
    }
    for (const char* bad : {"Portuguese", "English", "french_24L", "french", ""})
        EXPECT_FALSE(pocket_tts_language::fromRawValue(bad)) << bad;
    ASSERT_EQ(pocket_tts_language::allCases().size(), 10u);
    EXPECT_EQ(pocket_tts_language::allCases()[1], PocketTtsLanguage::french24L);
    for (auto l : pocket_tts_language::allCases())
        EXPECT_EQ(pocket_tts_language::fromRawValue(pocket_tts_language::rawValue(l)), l);
}

TEST(PocketTtsConfig, PlacementsRoundTripTheirRawValues) {
    EXPECT_EQ(pocketTtsModelPlacementFromString("ane-state"), PocketTtsModelPlacement::aneState);
    EXPECT_EQ(toString(PocketTtsModelPlacement::aneState), "ane-state");
    EXPECT_FALSE(pocketTtsModelPlacementFromString("aneState"));
    for (auto p : {PocketTtsModelPlacement::gpu, PocketTtsModelPlacement::ane, PocketTtsModelPlacement::aneState})
        EXPECT_EQ(pocketTtsModelPlacementFromString(toString(p)), p) << toString(p);
    EXPECT_EQ(toString(PocketTtsModelPlacement::gpu), "gpu");
    EXPECT_EQ(toString(PocketTtsModelPlacement::ane), "ane");
    for (const char* bad : {"", "GPU", "ane ", "ane-stat"}) EXPECT_FALSE(pocketTtsModelPlacementFromString(bad)) << bad;
    EXPECT_EQ(toString(PocketTtsPrecision::int8), "int8");
    EXPECT_EQ(toString(PocketTtsPrecision::fp16), "fp16");
}

TEST(PocketTtsConfig, ComputeUnitsResolvePerPlacement) {
    using R = PocketTtsComputeUnits::Resolved;
    const auto d = PocketTtsComputeUnits::defaults();
    EXPECT_EQ(d.resolved(PocketTtsModelPlacement::ane),
              (R{ComputeUnits::all, ComputeUnits::cpuAndNeuralEngine, ComputeUnits::all, ComputeUnits::cpuOnly}));
    for (auto p : {PocketTtsModelPlacement::gpu, PocketTtsModelPlacement::aneState})
        EXPECT_EQ(d.resolved(p), (R{ComputeUnits::all, ComputeUnits::all, ComputeUnits::all, ComputeUnits::cpuOnly}));
    EXPECT_EQ(PocketTtsComputeUnits::avoidNeuralEngine().resolved(PocketTtsModelPlacement::ane),
              (R{ComputeUnits::cpuAndGPU, ComputeUnits::cpuAndGPU, ComputeUnits::cpuAndGPU, ComputeUnits::cpuOnly}));
    const auto u = PocketTtsComputeUnits::uniform(ComputeUnits::cpuOnly);
    EXPECT_EQ(u, (PocketTtsComputeUnits{ComputeUnits::cpuOnly, ComputeUnits::cpuOnly, ComputeUnits::cpuOnly,
                                        ComputeUnits::cpuOnly, ComputeUnits::cpuOnly}));
    EXPECT_NE(u, d);
}

TEST(PocketTtsConfig, ErrorsAndLabelsReadAsTheirTexts) {
    EXPECT_STREQ(PocketTTSError::modelNotFound("mimi_decoder.mlmodelc").what(), "Model mimi_decoder.mlmodelc not found");
    EXPECT_STREQ(PocketTTSError::processingFailed("").what(), "Processing failed: ");
    EXPECT_STREQ(PocketTTSError::downloadFailed("x").what(), "Download failed: x");
    EXPECT_STREQ(PocketTTSError::corruptedModel("y").what(), "Model y is corrupted");
    EXPECT_EQ(pocketTtsLabel(static_cast<ComputeUnits>(7)), "unknown(7)");
    EXPECT_EQ(pocketTtsLabel(ComputeUnits::cpuAndNeuralEngine), "cpuAndNeuralEngine");
    EXPECT_EQ(PocketTtsConstants::temperature, 0.7f);
}

}  // namespace
}  // namespace ostrel
