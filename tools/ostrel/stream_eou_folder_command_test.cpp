// Without --model-dir an end-of-utterance variant that cannot be fetched names the folder its
// recogniser reads; a model set put there is then used without the hub.
#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <cmath>
#include <string>

#include "ASR/Parakeet/Streaming/support/ScriptedStreamingModels.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

namespace fs = std::filesystem;

}  // namespace

TEST(StreamEouFolder, TheAdviceNamesTheFolderTheRecogniserReads) {
    platform::ml::testing::TempFolder home;
    std::vector<float> audio(16000);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    ostrel::tool::testing::writeWav(home / "speech.wav", audio, false);
    // The hub address points at a closed local port: nothing leaves the machine.
    const std::string command = "env -u XDG_DATA_HOME HOME=" + home.path().string() + " REGISTRY_URL=http://127.0.0.1:9 " +
                                std::string(OSTREL_TOOL) + " stream " + (home / "speech.wav").string() +
                                " --variant parakeet-eou-160ms 2>&1";
    auto r = ostrel::tool::testing::runCommand(command);
    EXPECT_NE(r.status, 0) << r.out;
    const std::string tail = "/parakeet-eou-streaming/parakeet-eou-streaming/160ms";
    const auto at = r.out.find(tail);
    ASSERT_NE(at, std::string::npos) << r.out;
    const auto start = r.out.rfind(home.path().string(), at);
    ASSERT_NE(start, std::string::npos) << "a folder under the user's home: " << r.out;
    const fs::path folder = r.out.substr(start, at + tail.size() - start);

    ostrel::testing::EouModelSetOptions o;
    o.script = {{0, {5, 6}}};
    ostrel::testing::writeEouModelSet(folder, o);
    r = ostrel::tool::testing::runCommand(command);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("final: hello"), std::string::npos) << r.out;
}
