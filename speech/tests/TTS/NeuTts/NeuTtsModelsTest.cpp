#include "speech/TTS/NeuTts/NeuTtsModels.hpp"

#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/TTS/NeuTts/NeuTtsManager.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"
#include "support/HubFixture.hpp"
#include "support/TinyNeuTts.hpp"

#include <fstream>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
namespace tiny = testing::neutts;

class NeuTtsModelsTest : public testing::HubFixture {
protected:
    fs::path root() const { return home.path() / "models"; }
    fs::path repo() const { return root() / "neutts-2e"; }
    int speakerFetches() const { return hub.countRequests("/samples/"); }
    std::vector<std::string> speakerOrder() const {
        std::vector<std::string> out;
        for (const auto& r : hub.requests())
            if (r.path.find("/samples/") != std::string::npos) out.push_back(fs::path(r.path).stem().string());
        return out;
    }
};

TEST_F(NeuTtsModelsTest, CompleteCacheTouchesNoNetwork) {
    tiny::writeRepo(repo());
    const auto models = NeuTtsModels::load(root());
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(loggedContains("NeuTtsModels", "NeuTTS-2E assets found in cache at " + repo().string()));
    EXPECT_EQ(models.repoDir, repo());
    EXPECT_TRUE(models.prefill && models.decode && models.codec && models.tokenizer);
}

TEST_F(NeuTtsModelsTest, MissingSpeakersAreFetchedInOrderAndAFailureKeepsEarlierOnes) {
    tiny::addToHub(hub);
    tiny::writeModels(repo());
    hub.setScript([](const testing::FakeHub::Request& r, testing::FakeHub::Reply& reply) {
        if (r.path.find("samples/sophie.json") != std::string::npos) {
            reply.status = 404;
            reply.body = "missing";
        }
    });
    try {
        NeuTtsModels::load(root());
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Unexpected response (status 404) while downloading neutts samples/sophie.json");
    }
    EXPECT_EQ(speakerOrder(), (std::vector<std::string>{"emily", "paul", "sophie"}));
    EXPECT_TRUE(fs::exists(repo() / "samples" / "emily.json"));
    EXPECT_TRUE(fs::exists(repo() / "samples" / "paul.json"));
    EXPECT_FALSE(fs::exists(repo() / "samples" / "sophie.json"));
    EXPECT_TRUE(loggedContains("NeuTtsModels", "Downloading NeuTTS-2E CoreML assets from HuggingFace\u2026"));
}

TEST_F(NeuTtsModelsTest, EmptyCacheDownloadsEverything) {
    tiny::addToHub(hub);
    const auto models = NeuTtsModels::load(root());
    for (const auto& path : NeuTtsModels::requiredPaths()) EXPECT_TRUE(fs::exists(repo() / path)) << path;
    EXPECT_EQ(speakerOrder(), (std::vector<std::string>{"emily", "paul", "sophie", "steven"}));
}

TEST_F(NeuTtsModelsTest, WithoutAFolderTheModelsGoToTheHomeCache) {
    tiny::addToHub(hub);
    const fs::path expected = TtsCacheDirectory::ensure() / "Models" / "neutts-2e";
    const auto models = NeuTtsModels::load(std::nullopt);
    EXPECT_EQ(models.repoDir, expected);
    for (const auto& path : NeuTtsModels::requiredPaths()) EXPECT_TRUE(fs::exists(expected / path)) << path;
    hub.clearRequests();
    NeuTtsModels::load(std::nullopt);
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(loggedContains("NeuTtsModels", "NeuTTS-2E assets found in cache at " + expected.string()));
}

TEST_F(NeuTtsModelsTest, IncompleteBundlesAreRepaired) {
    tiny::addToHub(hub);
    tiny::writeRepo(repo());
    // A loadable bundle without the compiled-model marker is complete as it stands.
    fs::remove(repo() / "NeuCodec-Decoder-fp16.mlmodelc" / "coremldata.bin");
    EXPECT_TRUE(NeuTtsModels::incompletePaths(repo()).empty());
    // An interrupted model download and an empty speaker file count as missing.
    fs::rename(repo() / "NeuCodec-Decoder-fp16.mlmodelc" / "model.onnx",
               repo() / "NeuCodec-Decoder-fp16.mlmodelc" / "model.onnx.partial");
    std::ofstream(repo() / "samples" / "paul.json").close();
    EXPECT_EQ(NeuTtsModels::incompletePaths(repo()),
              (std::vector<std::string>{"NeuCodec-Decoder-fp16.mlmodelc", "samples/paul.json"}));
    NeuTtsModels::load(root());
    EXPECT_TRUE(NeuTtsModels::incompletePaths(repo()).empty());
    EXPECT_EQ(speakerOrder(), (std::vector<std::string>{"paul"}));
}

TEST_F(NeuTtsModelsTest, SpeakerFetchesObeyTheOfflineSwitch) {
    tiny::addToHub(hub);
    HFClient::setOfflineMode(true);
    EXPECT_THROW(NeuTtsModels::ensureSpeakerReferences(repo()), DownloadError);
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(NeuTtsModelsTest, ABodyThatIsNoSpeakerReferenceIsNotCached) {
    tiny::addToHub(hub);
    hub.addFile("Brenvale/neutts-2e-coreml", "samples/emily.json", "<html>busy</html>");
    EXPECT_THROW(NeuTtsModels::ensureSpeakerReferences(repo()), DownloadError);
    EXPECT_FALSE(fs::exists(repo() / "samples" / "emily.json"));
}

TEST_F(NeuTtsModelsTest, ManagerLoadsOnFirstSynthesisAndOnlyOnce) {
    tiny::writeRepo(repo());
    NeuTtsManager manager(root());
    const auto audio = manager.synthesize("Hello", "emily", "neutral", 1.0f, 1, 0);
    EXPECT_EQ(audio.sampleRate, 24000);
    EXPECT_FALSE(audio.samples.empty());
    EXPECT_EQ(logged("NeuTtsManager").size(), 2u);  // ready + the timing line
    manager.initialize();
    EXPECT_EQ(logged("NeuTtsManager").size(), 2u);
    EXPECT_THROW(manager.synthesize("Hello", "Emily"), std::exception);
}

TEST(NeuTtsManager, TimingLine) {
    EXPECT_EQ(NeuTtsManager::timingLine(36000, 75, 0.1234, 1.5, 76, 0.0809),
              "Synthesized 1.50s (75 codes): prefill 123ms, decode 19.7ms/token, codec 80ms");
    EXPECT_EQ(NeuTtsManager::timingLine(0, 0, 0, 0.01, 1, 0),
              "Synthesized 0.00s (0 codes): prefill 0ms, decode 10.0ms/token, codec 0ms");
}

}  // namespace
}  // namespace ostrel
