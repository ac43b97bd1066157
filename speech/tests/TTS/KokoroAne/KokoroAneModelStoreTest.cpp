#include <gtest/gtest.h>

#include <regex>

#include "TTS/KokoroAne/support/KokoroFixtures.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneComputeUnits.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneModelStore.hpp"
#include "support/HubFixture.hpp"

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;
using Units = platform::ml::ComputeUnits;

namespace {

OperatingSystemVersionReader osVersion(int major) {
    return [major] { return OperatingSystemVersion{major, 0, 0}; };
}

template <class F>
KokoroAneError errorOf(F&& f) {
    try {
        f();
    } catch (const KokoroAneError& e) {
        return e;
    }
    ADD_FAILURE() << "no KokoroAneError";
    return KokoroAneError::downloadFailed("none");
}

class KokoroAneModelStoreTest : public HubFixture {
protected:
    fs::path models() const { return home.path() / "models"; }
    fs::path repo() const { return models() / "kokoro-82m-coreml" / "ANE"; }
    std::shared_ptr<KokoroAneModelStore> store(KokoroAneComputeUnits units = KokoroAneComputeUnits::cpuOnly(),
                                               KokoroAneVariant variant = KokoroAneVariant::english) {
        return std::make_shared<KokoroAneModelStore>(models(), units, variant);
    }
};

}  // namespace

TEST(KokoroAneComputeUnitsTest, PresetsExpandPerStageAndTheDefaultFollowsTheSystemVersion) {
    const auto on26 = KokoroAneComputeUnits::fromPreset(TtsComputeUnitPreset::default_, osVersion(26));
    EXPECT_EQ(on26.noise, Units::cpuAndGPU);
    EXPECT_EQ(on26.tail, Units::cpuAndGPU);
    for (auto stage : {KokoroAneStage::albert, KokoroAneStage::postAlbert, KokoroAneStage::alignment,
                       KokoroAneStage::prosody, KokoroAneStage::vocoder})
        EXPECT_EQ(on26.forStage(stage), Units::cpuAndNeuralEngine);
    const auto on27 = KokoroAneComputeUnits::fromPreset(TtsComputeUnitPreset::default_, osVersion(27));
    EXPECT_EQ(on27.noise, Units::cpuOnly);
    EXPECT_EQ(on27.tail, Units::cpuOnly);
    EXPECT_EQ(on27.albert, Units::cpuAndNeuralEngine);
    EXPECT_EQ(KokoroAneComputeUnits::defaultUnits(osVersion(6)), on26) << "this machine's kernel major is below 27";

    struct Row {
        TtsComputeUnitPreset preset;
        KokoroAneComputeUnits units;
    };
    for (int major : {26, 27})
        for (const Row& r : {Row{TtsComputeUnitPreset::allAne, KokoroAneComputeUnits::allAne()},
                             Row{TtsComputeUnitPreset::cpuAndGpu, KokoroAneComputeUnits::cpuAndGpu()},
                             Row{TtsComputeUnitPreset::cpuOnly, KokoroAneComputeUnits::cpuOnly()},
                             Row{TtsComputeUnitPreset::aneTailGpu, KokoroAneComputeUnits::aneTailGpu()}})
            EXPECT_EQ(KokoroAneComputeUnits::fromPreset(r.preset, osVersion(major)), r.units);
    for (auto preset : tts_compute_unit_preset::allCases)
        EXPECT_FALSE(KokoroAneComputeUnits::fromPreset(preset, osVersion(26)) == KokoroAneComputeUnits::aneTailCpu());
    auto other = KokoroAneComputeUnits::allAne();
    other.tail = Units::cpuOnly;
    EXPECT_FALSE(other == KokoroAneComputeUnits::allAne());
    EXPECT_EQ(KokoroAneComputeUnits::aneTailGpu().description(),
              "albert=cpuAndNeuralEngine, postAlbert=cpuAndNeuralEngine, alignment=cpuAndNeuralEngine, "
              "prosody=cpuAndNeuralEngine, noise=cpuAndGPU, vocoder=cpuAndNeuralEngine, tail=cpuAndGPU");
    EXPECT_EQ(parseOperatingSystemVersion("6.1.0-18-amd64"), (OperatingSystemVersion{6, 1, 0}));
    EXPECT_EQ(parseOperatingSystemVersion("26.4"), (OperatingSystemVersion{26, 4, 0}));
    EXPECT_EQ(parseOperatingSystemVersion("x"), (OperatingSystemVersion{0, 0, 0}));
}

TEST_F(KokoroAneModelStoreTest, AColdCacheDownloadsThenLoadsEachStageWithItsUnitsAndASecondLoadDoesNothing) {
    platform::ml::testing::TempFolder served;
    kokoro::writeEnglishRepo(served.path(), kokoro::uniformDurations(2.0f));
    kokoro::addFolderToHub(hub, served.path(), "ANE/");
    const auto s = store(KokoroAneComputeUnits::aneTailGpu());
    EXPECT_FALSE(s->isLoaded());
    s->loadIfNeeded();
    EXPECT_TRUE(s->isLoaded());
    EXPECT_EQ(s->model(KokoroAneStage::albert)->configuration().computeUnits, Units::cpuAndNeuralEngine);
    EXPECT_EQ(s->model(KokoroAneStage::tail)->configuration().computeUnits, Units::cpuAndGPU);
    EXPECT_TRUE(s->model(KokoroAneStage::noise)->configuration().allowLowPrecisionAccumulationOnGPU);
    EXPECT_EQ(s->vocabulary()->map.size(), kokoro::vocabulary().size());
    EXPECT_TRUE(loggedContains("KokoroAneModelStore", "Loaded voice pack 'af_heart'"));
    EXPECT_TRUE(loggedContains("KokoroAneModelStore", "All 7 KokoroAne models loaded in "));
    // The seconds with two decimals, each bundle's milliseconds with none.
    int timings = 0;
    for (const auto& m : logged("KokoroAneModelStore")) {
        if (m.rfind("All 7 KokoroAne models loaded in ", 0) == 0) {
            EXPECT_TRUE(std::regex_match(m, std::regex("All 7 KokoroAne models loaded in [0-9]+\\.[0-9]{2}s"))) << m;
            ++timings;
        } else if (m.rfind("  loaded ", 0) == 0) {
            EXPECT_TRUE(std::regex_match(m, std::regex("  loaded Kokoro[A-Za-z0-9_]+\\.mlmodelc in [0-9]+ ms"))) << m;
        }
    }
    EXPECT_EQ(timings, 1);
    const auto before = hub.requests().size();
    s->loadIfNeeded();
    EXPECT_EQ(hub.requests().size(), before);
}

TEST_F(KokoroAneModelStoreTest, ABundleMissingAfterTheDownloadLeavesTheStoreEmpty) {
    kokoro::writeEnglishRepo(repo(), kokoro::uniformDurations(2.0f));
    int loads = 0;
    // The downloader found every file; the bundle goes away as the loading begins.
    const auto s = std::make_shared<KokoroAneModelStore>(
        models(), KokoroAneComputeUnits::cpuOnly(), KokoroAneVariant::english,
        [&](const fs::path& folder, const ModelConfiguration& c) {
            if (++loads == 1) fs::remove_all(repo() / "KokoroProsody.mlmodelc");
            return platform::ml::Model::load(folder, c);
        });
    const auto e = errorOf([&] { s->loadIfNeeded(); });
    EXPECT_EQ(e.errorCase(), KokoroAneErrorCase::modelNotLoaded);
    EXPECT_EQ(e.detail(), "KokoroProsody.mlmodelc");
    EXPECT_FALSE(s->isLoaded());
    EXPECT_EQ(loads, 3);
    EXPECT_EQ(errorOf([&] { s->model(KokoroAneStage::albert); }).detail(), "KokoroAlbert.mlmodelc")
        << "the three stages loaded before it were not kept";
}

TEST_F(KokoroAneModelStoreTest, WhatAnEmptyStoreRefuses) {
    const auto s = store(KokoroAneComputeUnits::cpuOnly(), KokoroAneVariant::japanese);
    EXPECT_STREQ(errorOf([&] { s->vocabulary(); }).what(),
                 "KokoroAne model 'vocab.json' not loaded. Call initialize() first.");
    EXPECT_EQ(errorOf([&] { s->voicePack("jf_alpha"); }).detail(), "voice pack (repo not initialized)");
    EXPECT_STREQ(errorOf([&] { s->mandarinG2PPipeline(); }).what(),
                 "KokoroAne input processing failed: Mandarin G2P requested on a non-mandarin store");
    const auto zh = store(KokoroAneComputeUnits::cpuOnly(), KokoroAneVariant::mandarin);
    EXPECT_EQ(errorOf([&] { zh->mandarinG2PPipeline(); }).detail(), "Mandarin G2P (repo not initialized)");
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(KokoroAneModelStoreTest, VoicePacksAreReadOnceAndCleanupForgetsEverything) {
    kokoro::writeEnglishRepo(repo(), kokoro::uniformDurations(2.0f));
    hub.addFile(kokoro::repoId, "ANE/am_adam.bin", kokoro::voicePackBinary());
    const auto s = store();
    s->loadIfNeeded();
    const auto first = s->voicePack("am_adam");
    EXPECT_EQ(s->voicePack("am_adam"), first);
    EXPECT_EQ(hub.countRequests("am_adam"), 1);
    s->cleanup();
    EXPECT_FALSE(s->isLoaded());
    EXPECT_EQ(errorOf([&] { s->voicePack("am_adam"); }).detail(), "voice pack (repo not initialized)");
    s->loadIfNeeded();
    EXPECT_TRUE(s->isLoaded());
    EXPECT_EQ(hub.countRequests("am_adam"), 1) << "reloaded from disk";
}
