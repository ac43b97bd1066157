#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "speech/TTS/Shared/TtsTypes.hpp"
#include "speech/tests/support/TestEnvironment.hpp"

namespace ostrel {
namespace {

namespace preset = tts_compute_unit_preset;
using P = TtsComputeUnitPreset;

TEST(TtsComputeUnitPresetTest, CommandLineFormsFollowTheTable) {
    const std::vector<std::pair<std::string, std::optional<P>>> cases{
        {"default", P::default_},   {"DEFAULT", P::default_},     {"all-ane", P::allAne},
        {"ANE", P::allAne},         {"Neural-Engine", P::allAne}, {"cpu-and-gpu", P::cpuAndGpu},
        {"cpuandgpu", P::cpuAndGpu}, {"gpu", P::cpuAndGpu},       {"cpu-only", P::cpuOnly},
        {"cpu", P::cpuOnly},        {"cpuOnly", P::cpuOnly},      {"ane-tail-gpu", P::aneTailGpu},
        {"anetailgpu", P::aneTailGpu}, {"M5", P::aneTailGpu},
        // Raw values that are no command-line form, and untrimmed input.
        {"allAne", std::nullopt},   {" cpu", std::nullopt},
        // Lower-cased, this raw value is the accepted form "cpuandgpu".
        {"cpuAndGpu", P::cpuAndGpu},
        {"", std::nullopt},         {"neural engine", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(preset::fromCliValue(text), expected) << text;
}

TEST(TtsComputeUnitPresetTest, RawValuesCliValuesAndUniformUnits) {
    EXPECT_EQ(preset::fromRawValue("allAne"), P::allAne);
    EXPECT_EQ(preset::fromRawValue("Default"), std::nullopt);
    EXPECT_EQ(preset::fromRawValue("all-ane"), std::nullopt);
    for (P p : preset::allCases) {
        EXPECT_EQ(preset::fromRawValue(preset::rawValue(p)), p);
        EXPECT_EQ(preset::fromCliValue(preset::cliValue(p)), p);
    }
    EXPECT_EQ(preset::cliValue(P::aneTailGpu), "ane-tail-gpu");
    EXPECT_EQ(preset::uniformUnits(P::default_), std::nullopt);
    EXPECT_EQ(preset::uniformUnits(P::aneTailGpu), std::nullopt);
    EXPECT_EQ(preset::uniformUnits(P::allAne), platform::ml::ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(preset::uniformUnits(P::cpuAndGpu), platform::ml::ComputeUnits::cpuAndGPU);
    EXPECT_EQ(preset::uniformUnits(P::cpuOnly), platform::ml::ComputeUnits::cpuOnly);
}

TEST(TTSErrorTest, DescriptionsCarryTheirText) {
    EXPECT_STREQ(TTSError::downloadFailed("").what(), "Download failed: ");
    EXPECT_STREQ(TTSError::corruptedModel("g2p").what(), "Model g2p is corrupted");
    EXPECT_STREQ(TTSError::modelNotFound("g2p").what(), "Model g2p not found");
    EXPECT_STREQ(TTSError::processingFailed("bad").what(), "Processing failed: bad");
    EXPECT_EQ(TTSError::processingFailed("bad").errorCase(), TTSErrorCase::processingFailed);
}

TEST(TtsCacheDirectoryTest, CreatesTheRootUnderHomeAndLeavesAnExistingOneAlone) {
    testing::TempHome home;
    const auto root = TtsCacheDirectory::ensure();
    EXPECT_EQ(root, std::filesystem::path(std::getenv("HOME")) / ".cache" / "ostrel");
    EXPECT_TRUE(std::filesystem::is_directory(root));
    std::ofstream(root / "keep") << "x";
    EXPECT_EQ(TtsCacheDirectory::ensure(), root);
    EXPECT_TRUE(std::filesystem::exists(root / "keep"));
}

TEST(TtsCacheDirectoryTest, AnUnwritableHomeThrowsTheFileSystemError) {
    testing::TempHome home;
    const auto blocked = home.path() / "file-home";
    std::ofstream(blocked) << "not a folder";
    testing::ScopedEnv env("HOME", blocked.string());
    EXPECT_THROW(TtsCacheDirectory::ensure(), std::filesystem::filesystem_error);
}

TEST(TtsConstantsTest, RecommendedVoice) { EXPECT_EQ(TtsConstants::recommendedVoice, "af_heart"); }

}  // namespace
}  // namespace ostrel
