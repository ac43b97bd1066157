#include <gtest/gtest.h>

#include <functional>

#include "ASR/Parakeet/SlidingWindow/CustomVocabulary/support/TinyCtc.hpp"
#include "ASR/Parakeet/Streaming/support/ScriptedStreamingModels.hpp"
#include "ASR/Parakeet/Unified/support/ScriptedUnifiedModels.hpp"
#include "platform/Environment.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcModels.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedAsrManager.hpp"
#include "support/HubFixture.hpp"
#include "support/NonFiniteSamples.hpp"

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

constexpr int blank = 1024, he = 5, llo = 6, world = 7, ok = 10;

// The offline encoder numbers the frames of each window from 0. With frames numbered modulo
// 162 (the stride of 207,360 samples), the second window of 15 s of audio sees its frames
// under the same numbers as the first window saw the same audio.
class UnifiedOfflineTest : public HubFixture {
protected:
    static UnifiedModelSetOptions offline() {
        UnifiedModelSetOptions o;
        o.offline = true;
        return o;
    }
    std::unique_ptr<UnifiedAsrManager> loadedWith(const UnifiedModelSetOptions& o) {
        writeUnifiedModelSet(folder(), o);
        auto m = std::make_unique<UnifiedAsrManager>(platform::ml::ModelConfiguration{}, o.config,
                                                     UnifiedEncoderPrecision::int8);
        m->loadModels(folder());
        return m;
    }
    // "hello world" at frames 5, 6 and 20 of every 162, and "ok" at frame 25 after "world".
    std::unique_ptr<UnifiedAsrManager> periodic() {
        auto o = offline();
        o.framePeriod = 162;
        o.transitions = {{{5, blank}, {5, he}}, {{5, world}, {5, he}}, {{5, ok}, {5, he}},
                         {{6, he}, {6, llo}},   {{20, llo}, {20, world}}, {{25, world}, {25, ok, 0.5f}}};
        return loadedWith(o);
    }
    std::unique_ptr<UnifiedAsrManager> simple() {
        auto o = offline();
        o.emissions = {{3, he}, {4, llo}};
        return loadedWith(o);
    }
    fs::path folder() const { return home.path() / "unified"; }
};

std::vector<double> starts(const std::vector<TokenTiming>& t) {
    std::vector<double> out;
    for (const auto& x : t) out.push_back(x.startTime);
    return out;
}

}  // namespace

TEST(UnifiedBatchLayoutTest, WindowStartsAndOverlap) {
    const UnifiedBatchLayout layout{UnifiedConfig::standard(70, 13, 13)};
    EXPECT_EQ(layout.windowSamples(), 239360);
    EXPECT_EQ(layout.overlapSamples(), 32000);
    EXPECT_EQ(layout.strideSamples(), 207360);
    struct Case {
        std::int64_t total;
        std::vector<std::int64_t> starts;
    };
    // 239,361 samples: the first window misses the last sample, so a second one is laid.
    for (const auto& c : {Case{0, {}}, Case{1, {0}}, Case{100000, {0}}, Case{239360, {0}}, Case{239361, {0, 207360}},
                          Case{240000, {0, 207360}}, Case{480000, {0, 207360, 414720}}})
        EXPECT_EQ(layout.chunkStarts(c.total), c.starts) << c.total;
}

TEST_F(UnifiedOfflineTest, FifteenSecondsAreTwoWindowsMergedIntoOneText) {
    auto m = periodic();
    const std::vector<float> audio(240000, 0.0f);
    // Window 1 holds "hello world ok" twice (frames 5-25 and 167-186); window 2 (from frame 162,
    // 32,640 samples) holds the second one again with its "ok" at frame 187.
    EXPECT_EQ(m->transcribe(audio), "hello world ok hello world ok") << "the overlap's words once";
    const auto result = m->transcribeWithTimings(audio);
    EXPECT_EQ(result.text, "hello world ok hello world ok");
    EXPECT_EQ(starts(result.tokenTimings), (std::vector<double>{5 * 0.08, 6 * 0.08, 20 * 0.08, 25 * 0.08, 167 * 0.08,
                                                                 168 * 0.08, 182 * 0.08, 187 * 0.08}));
    ASSERT_FALSE(result.tokenTimings.empty());
    EXPECT_DOUBLE_EQ(result.tokenTimings.back().endTime, 15.0) << "the last token ends with the audio, not at 15.04 s";
    EXPECT_FLOAT_EQ(result.tokenTimings.back().confidence, 0.5f);
}

TEST_F(UnifiedOfflineTest, TenSecondsAreOneWindowFromFrameZero) {
    auto m = simple();
    const auto result = m->transcribeWithTimings(std::vector<float>(160000, 0.0f));
    EXPECT_EQ(result.text, "hello");
    EXPECT_EQ(starts(result.tokenTimings), (std::vector<double>{3 * 0.08, 4 * 0.08}));
    EXPECT_EQ(m->transcribe(std::vector<float>(160000, 0.0f)), "hello") << "calls are independent";
    EXPECT_EQ(m->transcribe(std::vector<float>{}), "") << "no audio, no window";
}

// The encoder hears its mel. 20 s of audio, noisy in stream frames 20-99 and 200-249: the first
// window (frames 0-186) emits "hello" at its frames 20 and 99, the second (from frame 162) "world
// ok" at its frames 38 and 87 (stream frames 200 and 249, the last one). The same local frames of
// the other window are silent or follow another token; the tokens beside the noise come out only
// when a window's frames are shifted by one.
TEST_F(UnifiedOfflineTest, PartlySilentAudioEmitsFromTheNoisyFramesOfEachWindow) {
    constexpr int again = 8;
    auto o = offline();
    o.listensToMel = true;
    o.transitions = {{{20, blank}, {20, he}},    {{99, he}, {99, llo}},        {{38, blank}, {38, world}},
                     {{87, world}, {87, ok}},    {{19, blank}, {19, again}},   {{100, llo}, {100, again}},
                     {{37, blank}, {37, again}}};
    auto m = loadedWith(o);
    const auto audio = partlySilentAudio(320000, {{20, 100}, {200, 250}});
    const auto result = m->transcribeWithTimings(audio);
    EXPECT_EQ(result.text, "hello world ok");
    EXPECT_EQ(starts(result.tokenTimings), (std::vector<double>{20 * 0.08, 99 * 0.08, 200 * 0.08, 249 * 0.08}));
    EXPECT_EQ(m->transcribe(std::vector<float>(320000, 0.0f)), "") << "silence is quiet throughout";
    EXPECT_EQ(m->transcribe(std::span<const float>(audio).first(200000)), "hello")
        << "one window: its frames 38 and 87 are noisy but follow \"he\"";
}

TEST_F(UnifiedOfflineTest, TimingsClipASharedFrameSkipUnknownIdsAndStopAtTheClip) {
    const std::map<std::int64_t, std::string> vocabulary{{5, "\u2581he"}, {6, "llo"}, {0, "<unk>"}};
    // An unknown id and a control piece such as "<unk>" are no token of the transcript.
    const std::vector<ChunkToken> merged{
        {5, 10, 0.9f, 0}, {99, 10, 0.9f, 0}, {0, 10, 0.9f, 0}, {6, 10, 0.8f, 0}, {5, 40, 0.7f, 0}};
    const auto t = UnifiedAsrManager::tokenTimings(merged, 0.08, vocabulary, 3.25);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].token, " he");
    EXPECT_DOUBLE_EQ(t[0].endTime, 0.8) << "clipped to the next token's start";
    EXPECT_DOUBLE_EQ(t[1].endTime, 0.88);
    EXPECT_DOUBLE_EQ(t[2].startTime, 3.2);
    EXPECT_DOUBLE_EQ(t[2].endTime, 3.25);
    EXPECT_TRUE(UnifiedAsrManager::tokenTimings(merged, 0.08, {}, 1.0).empty());
    const auto late = UnifiedAsrManager::tokenTimings({{5, 50, 1, 0}}, 0.08, vocabulary, 3.0);
    EXPECT_DOUBLE_EQ(late[0].endTime, 4.0) << "never before its own start";
}

TEST_F(UnifiedOfflineTest, AsAStreamItTranscribesOnFinishAndAFailedFinishKeepsTheAudio) {
    UnifiedAsrManager m(std::nullopt, UnifiedConfig::standard(70, 13, 13), UnifiedEncoderPrecision::int8);
    EXPECT_EQ(m.displayName(), "Parakeet Unified 0.6B (offline 15s batch)");
    EXPECT_EQ(m.mlConfiguration().computeUnits, platform::ml::ComputeUnits::cpuAndNeuralEngine);
    std::vector<std::string> finished;
    m.setPartialTranscriptCallback([&](const std::string& t) { finished.push_back(t); });
    m.appendSamples(std::vector<float>(16000, 0.0f));
    m.processBufferedAudio();
    try {
        m.finish();
        FAIL() << "expected notInitialized";
    } catch (const ASRError& e) {
        EXPECT_EQ(e.errorCase(), ASRErrorCase::notInitialized);
    }
    EXPECT_EQ(m.bufferedSampleCount(), 16000u) << "the audio waits for a retry";
    auto o = offline();
    o.emissions = {{3, he}, {4, llo}};
    writeUnifiedModelSet(folder(), o);
    m.loadModels(folder());
    m.appendSamples(std::vector<float>(8000, 0.0f));
    m.processBufferedAudio();
    EXPECT_EQ(m.getPartialTranscript(), "") << "nothing is decoded before the stream finishes";
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(m.finish(), "hello");
    EXPECT_EQ(m.getPartialTranscript(), "hello");
    EXPECT_EQ(finished, (std::vector<std::string>{"hello"}));
    EXPECT_EQ(m.bufferedSampleCount(), 0u);
    m.reset();
    EXPECT_EQ(m.getPartialTranscript(), "");
    EXPECT_EQ(m.finish(), "") << "a new stream with no audio";
    m.cleanup();
    EXPECT_THROW(m.transcribe(std::vector<float>(100, 0.0f)), ASRError);
    EXPECT_TRUE(loggedContains("UnifiedOffline", "UnifiedAsrManager resources cleaned up"));
}

TEST_F(UnifiedOfflineTest, LoadsLogTheirWindowAndAnEncoderWithoutOutputFails) {
    auto o = offline();
    o.withEncoderLength = false;
    auto m = loadedWith(o);
    EXPECT_TRUE(loggedContains("UnifiedOffline", "Parakeet Unified offline models loaded (15 s window, 2 s overlap)."));
    try {
        m->transcribe(std::vector<float>(1000, 0.0f));
        FAIL() << "expected the encoder to fail";
    } catch (const ASRError& e) {
        EXPECT_EQ(e.message(), "Unified encoder failed to produce output");
    }
}

TEST_F(UnifiedOfflineTest, AColdLoadFetchesTheOfflineFiles) {
    auto o = offline();
    o.emissions = {{1, ok}};
    const fs::path source = home.path() / "published";
    writeUnifiedModelSet(source, o);
    for (const auto& file : filesBelow(source))
        hub.addFile("Brenvale/parakeet-unified-en-0.6b-coreml", file, readFile(source / file));
    UnifiedAsrManager m(std::nullopt, o.config, UnifiedEncoderPrecision::int8);
    m.loadModels();
    EXPECT_TRUE(fs::exists(home.path() / "data/Ostrel/Models/parakeet-unified-en-0.6b/parakeet_unified_encoder_int8.mlmodelc"));
    EXPECT_EQ(m.transcribe(std::vector<float>(4000, 0.0f)), "ok");
}

TEST_F(UnifiedOfflineTest, BoostingRescoresTheTextButNotTheTimings) {
    TinyCtcOptions options;
    options.pieces = letterPieces();
    const fs::path ctcFolder = home.path() / "data" / "Ostrel" / "Models" / "parakeet-ctc-110m-coreml";
    writeTinyCtcModelSet(ctcFolder, options);
    const auto ctc = CtcModels::loadDirect(ctcFolder, CtcModelVariant::ctc110m);
    auto o = offline();
    o.vocabulary = {{20, "\u2581we"}, {21, "\u2581run"}, {22, "\u2581kuber"}, {23, "netis"}};
    o.emissions = {{8, 20}, {10, 21}, {13, 22}, {16, 23}};
    auto m = loadedWith(o);
    EXPECT_EQ(m->transcribe(std::vector<float>(32000, 0.0f)), "we run kubernetis");
    const platform::MapEnvironment noOverrides;
    m->configureVocabularyBoosting(CustomVocabularyContext({CustomVocabularyTerm("Kubernetes")}, 0.5f, -12.0f, 0.52f, 0.54f, 3),
                                   ctc, VocabularyRescorer::Config::defaults(noOverrides));
    EXPECT_TRUE(loggedContains("UnifiedOffline", "Vocabulary boosting configured with 1 terms"));
    std::vector<PlantedToken> planted;
    int f = 10;
    for (const int id : spelt("we run kubernetes")) planted.push_back({f++, id});
    const auto audio = plantedAudio(planted, 32000, 240, 29, -30.0f);
    EXPECT_EQ(m->transcribe(audio), "we run Kubernetes");
    const auto result = m->transcribeWithTimings(audio);
    EXPECT_EQ(result.text, "we run Kubernetes");
    ASSERT_EQ(result.tokenTimings.size(), 4u);
    EXPECT_EQ(result.tokenTimings[3].token, "netis") << "the timings describe what the recogniser heard";
}

// The encoder hears its mel: noise in frames 20-99 gives "hello", silence nothing. Every 97th
// sample lies; a lie the recogniser kept would move the loudness of the silent frames. At every
// entry the lying audio is heard as its silent twin.
TEST_F(UnifiedOfflineTest, NonFiniteSamplesAreHeardAsSilenceAtEveryEntry) {
    constexpr int again = 8;
    auto o = offline();
    o.listensToMel = true;
    o.transitions = {{{20, blank}, {20, he}}, {{99, he}, {99, llo}}, {{19, blank}, {19, again}},
                     {{100, llo}, {100, again}}, {{5, blank}, {5, again}}};
    auto m = loadedWith(o);
    const auto [lying, silent] = withNonFiniteSamples(partlySilentAudio(200000, {{20, 100}}));
    using Heard = std::pair<std::string, std::vector<double>>;
    const std::vector<std::pair<const char*, std::function<Heard(const std::vector<float>&)>>> entries{
        {"transcribe", [&](const std::vector<float>& a) { return Heard{m->transcribe(std::span<const float>(a)), {}}; }},
        {"with timings", [&](const std::vector<float>& a) {
             const auto r = m->transcribeWithTimings(a);
             return Heard{r.text, starts(r.tokenTimings)};
         }},
        {"48 kHz stereo buffer", [&](const std::vector<float>& a) { return Heard{m->transcribe(captureBufferOf(a, 48000, 2, 3)), {}}; }},
        {"appended samples", [&](const std::vector<float>& a) {
             m->appendSamples(a);
             return Heard{m->finish(), {}};
         }},
        {"appended 48 kHz buffer", [&](const std::vector<float>& a) {
             m->appendAudio(captureBufferOf(a, 48000, 2, 3));
             return Heard{m->finish(), {}};
         }},
    };
    for (const auto& [name, heard] : entries) {
        SCOPED_TRACE(name);
        const auto twin = heard(silent);
        EXPECT_EQ(twin.first, "hello");
        EXPECT_EQ(heard(lying), twin);
    }
}
