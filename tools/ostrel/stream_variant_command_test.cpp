#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "ASR/Parakeet/SlidingWindow/CustomVocabulary/support/TinyCtc.hpp"
#include "ASR/Parakeet/Streaming/support/ScriptedStreamingModels.hpp"
#include "ASR/Parakeet/Unified/support/ScriptedUnifiedModels.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::tool::testing::runTool;

// Scripted unified model sets (streaming 2080 ms and offline) and three seconds of audio.
class StreamVariantCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ostrel::testing::UnifiedModelSetOptions o;
        o.emissions = {{2, 5}, {3, 6}, {20, 7}};
        ostrel::testing::writeUnifiedModelSet(tmp / "unified", o);
        o.offline = true;
        ostrel::testing::writeUnifiedModelSet(tmp / "offline", o);
        ostrel::tool::testing::writeWav(tmp / "speech.wav", std::vector<float>(48000, 0.0f), true);
    }
    std::string wav() const { return (tmp / "speech.wav").string(); }
    platform::ml::testing::TempFolder tmp;
};

}  // namespace

TEST_F(StreamVariantCommand, ListPrintsTheCatalogue) {
    const auto r = runTool("stream --list");
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* line : {"parakeet-eou-160ms             Parakeet EOU 120M (160ms)\n",
                             "nemotron-2240ms                Nemotron 0.6B (2240ms)\n",
                             "parakeet-unified-640ms         Parakeet Unified 0.6B (640ms)\n",
                             "parakeet-unified-offline-15s   Parakeet Unified 0.6B (offline 15s batch)\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 11);
}

TEST_F(StreamVariantCommand, StreamsThroughAUnifiedVariant) {
    const auto r = runTool("stream " + wav() + " --variant parakeet-unified-2080ms --model-dir " + (tmp / "unified").string());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Parakeet Unified 0.6B (2080ms)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[2.10s] partial: hello\n"), std::string::npos) << "the first window, at 33,280 samples" << r.out;
    EXPECT_NE(r.out.find("] partial: hello world\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("final: hello world\n"), std::string::npos) << r.out;
    const auto offline =
        runTool("stream " + wav() + " --variant parakeet-unified-offline-15s --model-dir " + (tmp / "offline").string());
    EXPECT_EQ(offline.status, 0) << offline.out;
    EXPECT_NE(offline.out.find("] partial: hello world\nfinal: hello world\n"), std::string::npos)
        << "the offline variant speaks once, when the stream ends" << offline.out;
}

TEST_F(StreamVariantCommand, TranscribesThroughAnyVariant) {
    auto r = runTool("transcribe " + wav() + " --variant parakeet-unified-offline-15s --model-dir " +
                     (tmp / "offline").string() + " --json");
    ASSERT_EQ(r.status, 0) << r.out;
    auto j = nlohmann::json::parse(r.out.substr(r.out.find('{')));
    EXPECT_EQ(j["text"], "hello world");
    EXPECT_EQ(j["variant"], "parakeet-unified-offline-15s");
    ASSERT_EQ(j["tokenTimings"].size(), 3u);
    EXPECT_DOUBLE_EQ(j["tokenTimings"][2]["startTime"].get<double>(), 20 * 0.08);

    r = runTool("transcribe " + wav() + " --variant parakeet-unified-2080ms --model-dir " + (tmp / "unified").string());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("hello world\n"), std::string::npos) << r.out;

    ostrel::testing::EouModelSetOptions eou;
    eou.script = {{0, {5, 6}}, {2, {7}}};
    ostrel::testing::writeEouModelSet(tmp / "eou", eou);
    r = runTool("transcribe " + wav() + " --variant parakeet-eou-160ms --model-dir " + (tmp / "eou").string());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("hello world\n"), std::string::npos) << r.out;

    ostrel::testing::NemotronModelSetOptions nemotron;
    nemotron.script = {{0, {5, 6}}, {4, {7}}};
    ostrel::testing::writeNemotronModelSet(tmp / "nemotron", nemotron);
    r = runTool("transcribe " + wav() + " --variant nemotron-560ms --model-dir " + (tmp / "nemotron").string() + " --json");
    ASSERT_EQ(r.status, 0) << r.out;
    j = nlohmann::json::parse(r.out.substr(r.out.find('{')));
    EXPECT_EQ(j["text"], "hello world");
    EXPECT_EQ(j["tokenTimings"].size(), 3u);
}

TEST_F(StreamVariantCommand, ClearErrorsForVariants) {
    auto r = runTool("transcribe " + wav() + " --variant parakeet-unified-999ms");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("unknown streaming variant parakeet-unified-999ms (available: parakeet-eou-160ms,"),
              std::string::npos)
        << r.out;
    r = runTool("transcribe " + wav() + " --variant nemotron-560ms --vocabulary terms.txt");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("--vocabulary works with the parakeet-unified variants only"), std::string::npos) << r.out;
    r = runTool("stream " + wav() + " --variant parakeet-unified-320ms --model-dir " + (tmp / "unified").string());
    EXPECT_EQ(r.status, 1) << "that context's encoder is not in the folder: " << r.out;
}

TEST_F(StreamVariantCommand, AUnifiedVariantBoostsTheVocabulary) {
    using namespace ostrel::testing;
    TinyCtcOptions options;
    options.pieces = letterPieces();
    writeTinyCtcModelSet(tmp / "ctc", options);
    UnifiedModelSetOptions o;
    o.offline = true;
    o.vocabulary = {{20, "\u2581we"}, {21, "\u2581run"}, {22, "\u2581kuber"}, {23, "netis"}};
    o.emissions = {{8, 20}, {10, 21}, {13, 22}, {16, 23}};
    writeUnifiedModelSet(tmp / "boosted", o);
    std::vector<PlantedToken> planted;
    int f = 10;
    for (const int id : spelt("we run kubernetes")) planted.push_back({f++, id});
    ostrel::tool::testing::writeWav(tmp / "kube.wav", plantedAudio(planted, 32000, 240, 29, -30.0f), true);
    std::ofstream(tmp / "terms.txt") << "Kubernetes\n";
    const auto r = runTool("transcribe " + (tmp / "kube.wav").string() + " --variant parakeet-unified-offline-15s --model-dir " +
                           (tmp / "boosted").string() + " --vocabulary " + (tmp / "terms.txt").string() +
                           " --ctc-model-dir " + (tmp / "ctc").string());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(("\n" + r.out).find("\nwe run Kubernetes\n"), std::string::npos) << r.out;
}

// Eighteen seconds through the 2080 ms variant with a vocabulary: at 15 s the words before the
// last one are rescored (the CTC model hears nothing there yet); at the end the rest is, where
// the CTC model hears the term the recogniser already wrote. Nothing is replaced, and the two
// segments join with one space.
TEST_F(StreamVariantCommand, AStreamingVariantJoinsARescoredSegmentWithOneSpace) {
    using namespace ostrel::testing;
    TinyCtcOptions options;
    options.pieces = letterPieces();
    writeTinyCtcModelSet(tmp / "ctc", options);
    UnifiedModelSetOptions o;
    o.vocabulary = {{30, "\u2581a"}, {31, "\u2581b"}, {20, "\u2581we"}, {21, "\u2581run"}, {22, "\u2581kuber"}, {24, "netes"}};
    // Two words a window from the sixth window on, at stream frames 71 and 77, then 79 and 85,
    // and so on, up to frame 150 (12 s) in the twelfth; the last four only in the final flush
    // (window frames 83 and later, which the sliding windows never decode).
    for (int n = 0; n < 14; ++n) o.emissions.push_back({n % 2 == 0 ? 71 : 77, n % 2 == 0 ? 30 : 31});
    o.emissions.insert(o.emissions.end(), {{83, 20}, {85, 21}, {88, 22}, {91, 24}});
    writeUnifiedModelSet(tmp / "streaming", o);
    // What is kept for the second segment starts 1 s before the pending word (176,000); the CTC
    // model's frames (1,000 samples each) count from there and hear the words from 15.4 s on.
    std::vector<PlantedToken> planted;
    int f = 70;
    for (const int id : spelt("we run kubernetes")) planted.push_back({f++, id});
    std::vector<float> audio(176000, 0.0f);
    const auto heard = plantedAudio(planted, 112000, 240, 29, -30.0f);
    audio.insert(audio.end(), heard.begin(), heard.end());
    ostrel::tool::testing::writeWav(tmp / "long.wav", audio, true);
    std::ofstream(tmp / "terms.txt") << "Kubernetes\n";
    const auto r = runTool("transcribe " + (tmp / "long.wav").string() + " --variant parakeet-unified-2080ms --model-dir " +
                               (tmp / "streaming").string() + " --vocabulary " + (tmp / "terms.txt").string() +
                               " --ctc-model-dir " + (tmp / "ctc").string(),
                           " 2>/dev/null");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "a b a b a b a b a b a b a b we run kubernetes\n");
}
