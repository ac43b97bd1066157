#include "speech/Diarizer/Offline/Core/OfflineDiarizerModels.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "Diarizer/support/ScriptedOfflineModels.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerError.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerManager.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "Diarizer/support/Voices.hpp"
#include "support/HubFixture.hpp"

#include <fstream>

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

const std::string kRepo = "Brenvale/speaker-diarization-coreml";

std::string failureOf(const fs::path& folder) {
    try {
        OfflineDiarizerModels::loadPLDAPsi(folder);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

std::string floatBytes(const std::vector<float>& values) {
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

class OfflineDiarizerModelsTest : public HubFixture {
protected:
    OfflineDiarizerModelsTest() {
        for (const auto& [path, content] : offlineModelFiles()) hub.addFile(kRepo, path, content);
    }
};

}  // namespace

TEST_F(OfflineDiarizerModelsTest, DownloadsTheOfflineSetThroughTheHubAndLoadsItFromTheCacheAfterwards) {
    const fs::path base = home.path() / "models";
    ModelConfiguration cpuAndEngine;
    cpuAndEngine.computeUnits = ComputeUnits::cpuAndNeuralEngine;
    const auto models = OfflineDiarizerModels::load(base, cpuAndEngine);
    ASSERT_TRUE(models.segmentationModel && models.fbankModel && models.embeddingModel && models.pldaRhoModel);
    EXPECT_EQ(models.segmentationModel->configuration().computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(models.pldaRhoModel->configuration().computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(models.fbankModel->configuration().computeUnits, ComputeUnits::cpuOnly);
    const auto psi = offlinePsi();
    EXPECT_EQ(models.pldaPsi, std::vector<double>(psi.begin(), psi.end()));
    EXPECT_TRUE(fs::exists(base / "speaker-diarization" / "plda-parameters.json"));
    EXPECT_EQ(hub.countRequests("Segmentation.mlmodelc/model.onnx"), 1);
    EXPECT_TRUE(loggedContains("OfflineDiarizerModels", "plda=.cpuAndNeuralEngine, fbank=.cpuOnly)"));

    hub.clearRequests();
    const auto again = OfflineDiarizerModels::load(base);
    EXPECT_EQ(hub.countRequests("model.onnx"), 0);
    EXPECT_EQ(again.segmentationModel->configuration().computeUnits, ComputeUnits::all);
    EXPECT_TRUE(loggedContains("OfflineDiarizerModels", "plda=.all, fbank=.cpuOnly)"));
    for (const auto& [units, name] : {std::pair{ComputeUnits::cpuOnly, ".cpuOnly"}, std::pair{ComputeUnits::cpuAndGPU, ".cpuAndGPU"}}) {
        ModelConfiguration c;
        c.computeUnits = units;
        OfflineDiarizerModels::load(base, c);
        EXPECT_TRUE(loggedContains("OfflineDiarizerModels", std::string("plda=") + name + ", fbank=.cpuOnly)")) << name;
    }
}

TEST_F(OfflineDiarizerModelsTest, TheManagerPreparesOnceAndFetchesAFreshCopyOnAForcedReload) {
    const fs::path base = home.path() / "models";
    OfflineDiarizerManager manager(OfflineDiarizerConfig{});
    manager.prepareModels(base);
    ASSERT_TRUE(manager.hasModels());
    // The warm-up runs both stacks; the embedding one on a single window of one frame of speech.
    EXPECT_TRUE(loggedContains("OfflineDiarizer", "Segmentation model prewarmed in "));
    EXPECT_TRUE(loggedContains("OfflineDiarizer", "Embedding stack prewarmed in "));
    EXPECT_FALSE(loggedContains("OfflineDiarizer", "prewarm skipped"));
    EXPECT_TRUE(ostrel::testing::logged("OfflineEmbedding",
                                        "Embedding masks generated: 1 (meanActiveFrames=1.00, fallbackMasks=0, emptyMasks=0)"));
    manager.prepareModels(base);
    EXPECT_TRUE(ostrel::testing::logged("OfflineDiarizer", "Offline diarizer models already prepared; skipping load"));
    hub.clearRequests();
    writeFile(base / "speaker-diarization" / "stale.txt", "old");
    manager.prepareModels(base, std::nullopt, true);
    // Only what the repository publishes is replaced.
    EXPECT_EQ(readFile(base / "speaker-diarization" / "stale.txt"), "old");
    EXPECT_EQ(hub.countRequests("Embedding.mlmodelc/model.onnx"), 1);
    EXPECT_TRUE(loggedContains("OfflineDiarizer", "Offline diarizer models loaded from "));
}

TEST_F(OfflineDiarizerModelsTest, AFailedFirstLoadFallsBackToOneFreshDownload) {
    const fs::path base = home.path() / "models";
    // A cache whose parameter file is broken: the first load fails, the purge and fresh download mend it.
    writeOfflineModels(base / "speaker-diarization");
    writeFile(base / "speaker-diarization" / "plda-parameters.json", "{\"tensors\": {}}");
    OfflineDiarizerManager manager(OfflineDiarizerConfig{});
    manager.prepareModels(base);
    EXPECT_TRUE(manager.hasModels());
    EXPECT_TRUE(loggedContains("OfflineDiarizer",
                               "Initial offline diarizer model load failed: Processing failed: Failed to decode PLDA psi parameters"));
    EXPECT_TRUE(ostrel::testing::logged("OfflineDiarizer", "Attempting fallback download and compilation"));
    EXPECT_TRUE(loggedContains("OfflineDiarizer", "Fallback download + compile completed in "));
    EXPECT_EQ(hub.countRequests("plda-parameters.json"), 1);

    // Failing both times: the second error reaches the caller, and there is no third attempt.
    hub.removeFile(kRepo, "plda-parameters.json");
    hub.addFile(kRepo, "plda-parameters.json", "{\"tensors\": {\"psi\": {\"data_base64\": \"\"}}}");
    hub.clearRequests();
    OfflineDiarizerManager again(OfflineDiarizerConfig{});
    try {
        again.prepareModels(base, std::nullopt, true);
        FAIL() << "expected an error";
    } catch (const OfflineDiarizationError& e) {
        EXPECT_STREQ(e.what(), "Processing failed: PLDA psi tensor is empty");
    }
    EXPECT_EQ(hub.countRequests("plda-parameters.json"), 2);
    EXPECT_FALSE(again.hasModels());
}

TEST_F(OfflineDiarizerModelsTest, OfflineModeBlocksTheDownloadAndKeepsTheCache) {
    const fs::path base = home.path() / "models";
    writeFile(base / "speaker-diarization" / "keep.txt", "mine");
    HFClient::setOfflineMode(true);
    EXPECT_ANY_THROW(OfflineDiarizerModels::load(base));
    EXPECT_TRUE(loggedContains("DownloadUtils", "Offline mode: load failed and re-download blocked. "));
    EXPECT_TRUE(fs::exists(base / "speaker-diarization" / "keep.txt"));
    EXPECT_EQ(hub.countRequests("model.onnx"), 0);

    // A forced reload offline keeps a complete cache and loads it.
    writeOfflineModels(base / "speaker-diarization");
    OfflineDiarizerManager manager(OfflineDiarizerConfig{});
    manager.prepareModels(base, std::nullopt, true);
    EXPECT_TRUE(manager.hasModels());
    EXPECT_TRUE(ostrel::testing::logged("OfflineDiarizer", "Offline mode: forced reload keeps the cached diarizer models at " +
                                                               base.lexically_normal().string()));
    EXPECT_TRUE(fs::exists(base / "speaker-diarization" / "keep.txt"));
    EXPECT_EQ(hub.countRequests("model.onnx"), 0);
}

TEST_F(OfflineDiarizerModelsTest, AFolderTheUserNamesIsLoadedAsItStandsWithoutTheHub) {
    const fs::path folder = home.path() / "mine";
    writeOfflineModels(folder);
    ModelConfiguration gpu;
    gpu.computeUnits = ComputeUnits::cpuAndGPU;
    const auto models = OfflineDiarizerModels::loadFolder(folder, gpu);
    ASSERT_TRUE(models.segmentationModel && models.fbankModel && models.embeddingModel && models.pldaRhoModel);
    EXPECT_EQ(models.segmentationModel->configuration().computeUnits, ComputeUnits::cpuAndGPU);
    EXPECT_EQ(models.embeddingModel->configuration().computeUnits, ComputeUnits::cpuAndGPU);
    EXPECT_EQ(models.pldaRhoModel->configuration().computeUnits, ComputeUnits::cpuAndGPU);
    EXPECT_EQ(models.fbankModel->configuration().computeUnits, ComputeUnits::cpuOnly);
    const auto psi = offlinePsi();
    EXPECT_EQ(models.pldaPsi, std::vector<double>(psi.begin(), psi.end()));

    OfflineDiarizerManager manager(OfflineDiarizerConfig{});
    manager.prepareModelsFromFolder(folder);
    EXPECT_TRUE(manager.hasModels());
    EXPECT_TRUE(ostrel::testing::logged("OfflineDiarizer", "Offline diarizer models loaded from " + folder.string()));
    EXPECT_TRUE(loggedContains("OfflineDiarizer", "Embedding stack prewarmed in "));
    EXPECT_EQ(hub.countRequests("model.onnx"), 0);
    EXPECT_FALSE(manager.process(std::vector<float>(12 * 16000, 0.1f)).segments.empty());

    // A folder without one of the models fails, naming it, and keeps the rest.
    fs::remove_all(folder / "Embedding.mlmodelc");
    OfflineDiarizerManager missing(OfflineDiarizerConfig{});
    try {
        missing.prepareModelsFromFolder(folder);
        FAIL() << "expected an error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Embedding.mlmodelc"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(missing.hasModels());
    EXPECT_TRUE(fs::exists(folder / "Segmentation.mlmodelc"));
}

TEST(PLDAParameters, Base64UsesTheWholeStandardAlphabet) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    const std::vector<Case> cases = {
        {"AZaz09+/", std::string{'\x01', '\x96', '\xb3', '\xd3', '\xdf', '\xbf'}},
        {"QQ==", std::string("A")},
        {"QUI=", std::string("AB")},
        {"Q\nQ==", std::string("A")},  // characters outside the alphabet are skipped
        {"QQ==QQ", std::nullopt},       // data after the padding
        {"Q", std::nullopt},            // a lone sextet holds no byte
    };
    for (const auto& c : cases) EXPECT_EQ(OfflineDiarizerModels::decodeBase64(c.text), c.bytes) << c.text;
}

TEST(PLDAParameters, PsiIsReadFromBase64WhereverTheFileIs) {
    platform::ml::testing::TempFolder tmp;
    auto write = [&](const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    };
    EXPECT_EQ(failureOf(tmp.path()), "Processing failed: PLDA parameters file not found in " + tmp.path().string());

    // After a download the file sits in the repository folder; one beside it is preferred.
    write(tmp / "speaker-diarization" / "plda-parameters.json", pldaParametersJSON({1.5f, -2.0f}));
    EXPECT_EQ(OfflineDiarizerModels::loadPLDAPsi(tmp.path()), (std::vector<double>{1.5, -2.0}));
    write(tmp / "plda-parameters.json", pldaParametersJSON({0.25f, 4.0f, 8.0f}, 4));  // broken into lines
    EXPECT_EQ(OfflineDiarizerModels::loadPLDAPsi(tmp.path()), (std::vector<double>{0.25, 4.0, 8.0}));

    // Ten bytes hold two values; three bytes none.
    auto withData = [](const std::string& data) {
        return "{\"tensors\": {\"psi\": {\"data_base64\": \"" + data + "\"}}}";
    };
    write(tmp / "plda-parameters.json", withData(base64(floatBytes({1.0f, 2.0f}) + "xy")));
    EXPECT_EQ(OfflineDiarizerModels::loadPLDAPsi(tmp.path()), (std::vector<double>{1.0, 2.0}));
    write(tmp / "plda-parameters.json", withData(base64(floatBytes({3.0f}))));
    EXPECT_EQ(OfflineDiarizerModels::loadPLDAPsi(tmp.path()), (std::vector<double>{3.0}));
    write(tmp / "plda-parameters.json", withData(base64("abc")));
    EXPECT_EQ(failureOf(tmp.path()), "Processing failed: PLDA psi tensor is empty");
    for (const char* broken : {"{\"tensors\": {\"psi\": [1, 2]}}", "[1, 2]", "{\"tensors\": [1]}",
                               "{\"tensors\": {\"psi\": {\"data_base64\": 5}}}", "{\"tensors\": {\"psi\": {}}}"}) {
        write(tmp / "plda-parameters.json", broken);
        EXPECT_EQ(failureOf(tmp.path()), "Processing failed: Failed to decode PLDA psi parameters") << broken;
    }
    write(tmp / "plda-parameters.json", withData("A"));
    EXPECT_EQ(failureOf(tmp.path()), "Processing failed: Failed to decode PLDA psi parameters");
    write(tmp / "plda-parameters.json", "not json");
    EXPECT_ANY_THROW(OfflineDiarizerModels::loadPLDAPsi(tmp.path()));
}
