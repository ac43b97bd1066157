#include <gtest/gtest.h>

#include "ASR/Parakeet/SlidingWindow/CustomVocabulary/support/TinyCtc.hpp"
#include "ASR/Parakeet/support/TinyParakeet.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/Live/SlidingWindowAsrManager.hpp"
#include "support/TestEnvironment.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
constexpr int V = 29;  // letters, "▁", "<unk>" and the blank

// One 15 s window whose audio the letter-level CTC model hears as "we run kubernetes" from CTC
// frame 10 on, while the scripted main decode gives "we run kubernetis" over the same time.
class LiveBoosting : public ::testing::Test {
protected:
    LiveBoosting() {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        testing::TinyCtcOptions ctc;
        ctc.pieces = testing::letterPieces();
        testing::writeTinyCtcModelSet(ctcFolder(), ctc);
        ctcModels = CtcModels::loadDirect(ctcFolder(), CtcModelVariant::ctc110m);
        testing::TinySetOptions tdt;
        tdt.vocabulary = {{1024, "<blank>"}, {5, "\u2581we"}, {6, "\u2581run"}, {7, "\u2581kubernetis"}};
        testing::writeTinyModelSet(tmp / "set", tdt);
        models = AsrModels::loadFromFolder(tmp / "set", AsrModelVersion::v2);

        std::vector<testing::PlantedToken> planted;
        int f = 10;
        for (const int id : testing::spelt("we run kubernetes")) planted.push_back({f++, id});
        audio = testing::plantedAudio(planted, 240000, 240, V, -30.0f);
    }
    ~LiveBoosting() override { platform::SystemLog::shared().setEcho(nullptr); }

    fs::path ctcFolder() const { return home.path() / "data" / "Ostrel" / "Models" / "parakeet-ctc-110m-coreml"; }

    static SlidingWindowAsrManager::WindowDecoder words() {
        return [](AsrManager&, const std::vector<float>&, TdtDecoderState&, const std::vector<int>&,
                  const std::optional<std::vector<int>>&, int, bool, std::optional<Language>, std::stop_token) {
            AsrManager::ChunkResult r;
            r.tokens = {5, 6, 7};
            r.timestamps = {9, 12, 15};  // 0.64 s, 0.88 s, 1.12 s
            r.confidences = {0.9f, 0.9f, 0.9f};
            r.encoderSequenceLength = 188;
            return r;
        };
    }

    testing::TempHome home;
    platform::ml::testing::TempFolder tmp;
    CtcModels ctcModels;
    AsrModels models;
    std::vector<float> audio;
};

TEST_F(LiveBoosting, EachWindowIsRescoredWithTheVocabularyAndTheUpdateSaysWhatWasApplied) {
    struct Case {
        const char* term;
        std::string text;
        std::optional<std::vector<std::string>> detected, applied;
    };
    for (const Case& c : {Case{"Kubernetes", "we run Kubernetes", std::vector<std::string>{"Kubernetes"},
                               std::vector<std::string>{"Kubernetes"}},
                          // A term the audio does not hold: no output, an empty detection list.
                          Case{"Zyxwvut", "we run kubernetis", std::vector<std::string>{}, std::nullopt}}) {
        SCOPED_TRACE(c.term);
        // One window of the whole 15 s and nothing around it.
        SlidingWindowAsrManager asr(SlidingWindowAsrConfig(15.0, 1.0, 0.0, 0.0, 10.0, 0.85), words());
        asr.loadModels(models);
        asr.configureVocabularyBoosting(
            CustomVocabularyContext({CustomVocabularyTerm(c.term)}, 0.5f, -12.0f, 0.52f, 0.54f, 3), ctcModels);
        asr.startStreaming();
        auto updates = asr.transcriptionUpdates();
        platform::AudioPCMBuffer buffer(platform::AudioFormat::monoFloat(16000), 240000);
        std::copy(audio.begin(), audio.end(), buffer.floatChannelData(0));
        buffer.setFrameLength(240000);
        asr.streamAudio(buffer);
        // With boosting the final text is built from the (boosted) transcripts.
        EXPECT_EQ(asr.finish(), c.text);
        const auto u = updates.tryNext();
        ASSERT_TRUE(u);
        EXPECT_EQ(u->text, c.text);
        EXPECT_EQ(u->ctcDetectedTerms, c.detected);
        EXPECT_EQ(u->ctcAppliedTerms, c.applied);
        EXPECT_TRUE(u->isConfirmed);  // boosting leaves the confirmation alone
        EXPECT_EQ(u->tokenIds, (std::vector<int>{5, 6, 7}));
    }
}

// Two 15 s windows, both confirmed: the first is boosted, the second (silence, where the decoder
// still hears "we run") is not. With boosting the final text is the transcripts, confirmed first.
TEST_F(LiveBoosting, WithBoostingTheFinalTextIsTheConfirmedThenTheVolatileText) {
    int call = 0;
    auto twoWindows = [&call](AsrManager&, const std::vector<float>&, TdtDecoderState&, const std::vector<int>&,
                              const std::optional<std::vector<int>>&, int, bool, std::optional<Language>,
                              std::stop_token) {
        AsrManager::ChunkResult r;
        r.tokens = call++ == 0 ? std::vector<int>{5, 6, 7} : std::vector<int>{5, 6};
        r.timestamps = std::vector<int>{9, 12, 15};
        r.timestamps.resize(r.tokens.size());
        r.confidences.assign(r.tokens.size(), 0.9f);
        r.encoderSequenceLength = 188;
        return r;
    };
    SlidingWindowAsrManager asr(SlidingWindowAsrConfig(15.0, 1.0, 0.0, 0.0, 10.0, 0.85), twoWindows);
    asr.loadModels(models);
    asr.configureVocabularyBoosting(
        CustomVocabularyContext({CustomVocabularyTerm("Kubernetes")}, 0.5f, -12.0f, 0.52f, 0.54f, 3), ctcModels);
    asr.startStreaming();
    platform::AudioPCMBuffer buffer(platform::AudioFormat::monoFloat(16000), 480000);
    std::copy(audio.begin(), audio.end(), buffer.floatChannelData(0));
    std::fill(buffer.floatChannelData(0) + 240000, buffer.floatChannelData(0) + 480000, 0.0f);
    buffer.setFrameLength(480000);
    asr.streamAudio(buffer);
    EXPECT_EQ(asr.finish(), "we run Kubernetes we run");
    EXPECT_EQ(asr.confirmedTranscript(), "we run Kubernetes");
    EXPECT_EQ(asr.volatileTranscript(), "we run");
}

TEST_F(LiveBoosting, TheConfigurationLineSaysWhetherTheVocabularyIsLarge) {
    for (const auto& [n, line] : std::vector<std::pair<int, std::string>>{
             {10, "Vocabulary boosting configured with 10 terms (isLargeVocab: false)"},
             {11, "Vocabulary boosting configured with 11 terms (isLargeVocab: true)"}}) {
        std::vector<CustomVocabularyTerm> terms;
        for (int k = 0; k < n; ++k) terms.emplace_back("kube" + std::string(1, static_cast<char>('a' + k)));
        platform::SystemLog::shared().clear();
        SlidingWindowAsrManager asr(SlidingWindowAsrConfig::defaultConfig(), words());
        asr.configureVocabularyBoosting(CustomVocabularyContext(terms, 0.5f, -12.0f, 0.52f, 0.54f, 3), ctcModels);
        bool found = false;
        for (const auto& e : platform::SystemLog::shared().entries())
            found = found || (e.category == "SlidingWindowASR" && e.message == line);
        EXPECT_TRUE(found) << line;
    }
}

}  // namespace
}  // namespace ostrel
