#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "ASR/Parakeet/SlidingWindow/CustomVocabulary/support/TinyCtc.hpp"
#include "ASR/Parakeet/Streaming/support/ScriptedStreamingModels.hpp"
#include "ASR/Parakeet/Unified/support/ScriptedUnifiedModels.hpp"
#include "platform/Audio/AudioBuffer.hpp"
#include "platform/Environment.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcModels.hpp"
#include "speech/ASR/Parakeet/Unified/StreamingUnifiedAsrManager.hpp"
#include "support/HubFixture.hpp"
#include "support/NonFiniteSamples.hpp"

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

// The 2080 ms context (70 / 13 / 13): the first window needs 33,280 samples, every further one
// 16,640 more; the encoder numbers the frames of each window from 0 and windows start at
// sample 0 until 122,880 samples have arrived.
class StreamingUnifiedTest : public HubFixture {
protected:
    std::unique_ptr<StreamingUnifiedAsrManager> loadedWith(const UnifiedModelSetOptions& o) {
        writeUnifiedModelSet(folder(), o);
        auto m = std::make_unique<StreamingUnifiedAsrManager>(platform::ml::ModelConfiguration{}, o.config,
                                                              UnifiedEncoderPrecision::int8);
        m->loadModels(folder());
        return m;
    }
    std::unique_ptr<StreamingUnifiedAsrManager> loaded(std::vector<ScriptedEmission> emissions) {
        UnifiedModelSetOptions o;
        o.emissions = std::move(emissions);
        return loadedWith(o);
    }
    fs::path folder() const { return home.path() / "unified"; }
    // Appends in buffers of 100 ms, processing after each.
    static void stream(StreamingUnifiedAsrManager& m, std::size_t samples, std::span<const float> audio = {}) {
        for (std::size_t at = 0; at < samples; at += 1600) {
            const std::size_t n = std::min<std::size_t>(1600, samples - at);
            if (audio.empty()) m.appendSamples(std::vector<float>(n, 0.0f));
            else m.appendSamples(audio.subspan(at, n));
            m.processBufferedAudio();
        }
    }
};

std::vector<std::pair<double, double>> spans(const std::vector<TokenTiming>& t) {
    std::vector<std::pair<double, double>> out;
    for (const auto& x : t) out.emplace_back(x.startTime, x.endTime);
    return out;
}

}  // namespace

TEST_F(StreamingUnifiedTest, FinishAfterHalfASecondDecodesEverythingAndAgainGivesTheSameText) {
    auto m = loaded({{2, 5}, {2, 6}, {6, 7}});
    EXPECT_EQ(m->displayName(), "Parakeet Unified 0.6B (2080ms)");
    stream(*m, 8000);
    EXPECT_EQ(m->processedChunks(), 0) << "too little audio for a window";
    EXPECT_EQ(m->getPartialTranscript(), "");
    EXPECT_EQ(m->finish(), "hello world");
    EXPECT_EQ(m->processedChunks(), 1) << "one flush window, frames 0 to 6 (mel length 50)";
    EXPECT_EQ(m->finish(), "hello world");
    EXPECT_EQ(m->processedChunks(), 1) << "a finished stream plans nothing more";
    EXPECT_EQ(m->accumulatedTokenIds(), (std::vector<std::int64_t>{5, 6, 7}));
}

TEST_F(StreamingUnifiedTest, NoAudioOrTooLittleGivesNoWindowAndNoText) {
    auto m = loaded({{0, 5}});
    stream(*m, 33279);
    EXPECT_EQ(m->processedChunks(), 0);
    EXPECT_EQ(m->getPartialTranscript(), "");
    m->reset();
    EXPECT_EQ(m->finish(), "");
    EXPECT_EQ(m->processedChunks(), 0);
}

TEST_F(StreamingUnifiedTest, TokenTimesAndAFrameSharedByTwoTokens) {
    auto m = loaded({{25, 5, 0.75f}, {25, 6, 0.5f}, {30, 7}});
    stream(*m, 50000);
    EXPECT_EQ(m->processedChunks(), 2) << "frames 0 to 12, then 13 to 25";
    auto first = m->consumeTokenTimings();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].token, " he");
    EXPECT_EQ(first[0].tokenId, 5);
    EXPECT_FLOAT_EQ(first[0].confidence, 0.75f);
    EXPECT_EQ(spans(first), (std::vector<std::pair<double, double>>{{2.0, 2.0}, {2.0, 2.08}}))
        << "frame 25 starts at 2.0 s; the second token there clips the first one's end";
    EXPECT_TRUE(m->consumeTokenTimings().empty()) << "handed out once";
    EXPECT_EQ(m->getPartialTranscript(), "hello");
    EXPECT_EQ(m->finish(), "hello world");
    const auto rest = m->consumeTokenTimings();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_DOUBLE_EQ(rest[0].startTime, 30 * 0.08);
    EXPECT_DOUBLE_EQ(rest[0].endTime, 31 * 0.08);
}

TEST_F(StreamingUnifiedTest, WordTimingsJoinThePendingTokens) {
    auto m = loaded({{2, 5}, {3, 6}, {6, 7}});
    stream(*m, 8000);
    m->finish();
    const auto words = m->consumeWordTimings();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].word, "hello");
    EXPECT_DOUBLE_EQ(words[0].startTime, 0.16);
    EXPECT_EQ(words[1].word, "world");
    EXPECT_TRUE(m->consumeWordTimings().empty());
}

TEST_F(StreamingUnifiedTest, OnlyWindowsThatEmitCallTheListener) {
    auto m = loaded({{2, 5}, {30, 7}});
    std::vector<std::string> partials;
    m->setPartialTranscriptCallback([&](const std::string& t) { partials.push_back(t); });
    stream(*m, 66560);
    EXPECT_EQ(m->processedChunks(), 3);
    EXPECT_EQ(partials, (std::vector<std::string>{"he", "he world"})) << "the middle window emitted nothing";
}

TEST_F(StreamingUnifiedTest, LaterWindowsReachBackTheLeftContextAndStampGlobalFrames) {
    // Window 7 starts at frame 8 and decodes its local frames 70 to 82: local 80 is global 88.
    auto m = loaded({{80, 7}, {40, 5}});
    stream(*m, 150000);
    EXPECT_EQ(m->processedChunks(), 8);
    EXPECT_EQ(m->samplesGlobalStart(), 149760 - 122880) << "audio before the next window's reach is dropped";
    EXPECT_EQ(m->keptSamples(), 150000u - 26880u);
    const auto timings = m->consumeTokenTimings();
    ASSERT_EQ(timings.size(), 1u);
    EXPECT_DOUBLE_EQ(timings[0].startTime, 88 * 0.08);
    // The flush window (from frame 22) decodes frames 104 onwards: local 40 is not among them.
    EXPECT_EQ(m->finish(), "world");
    EXPECT_EQ(m->processedChunks(), 9);
}

// The 320 ms context plans a window every 2,560 samples over a window of 593 mel frames: each
// window computes its new frames and the few at its edges, and a reset starts the rows afresh
// (two short streams after it cost the same, the second keeps nothing of the first).
TEST_F(StreamingUnifiedTest, EachWindowComputesOnlyTheMelFramesNoEarlierWindowGaveIt) {
    UnifiedModelSetOptions o;
    o.config = UnifiedConfig::standard(70, 2, 2);
    o.emissions = {{2, 5}, {3, 6}, {6, 7}};
    auto m = loadedWith(o);
    ASSERT_EQ(unifiedMelFrames(o), 593);
    const auto run = [&](std::size_t samples) {
        const auto before = m->computedMelFrames();
        stream(*m, samples);
        EXPECT_EQ(m->finish(), "hello world");
        const auto computed = m->computedMelFrames() - before;
        m->reset();
        return computed;
    };
    stream(*m, 320000);
    EXPECT_EQ(m->finish(), "hello world");
    const std::int64_t windows = m->processedChunks();
    ASSERT_GE(windows, 125);
    EXPECT_LE(m->computedMelFrames(), windows * 24 + 593) << windows << " windows";
    EXPECT_GE(m->computedMelFrames(), 320000 / 160) << "every frame of the stream at least once";
    m->reset();
    const auto first = run(48000);
    EXPECT_GE(first, 48000 / 160);
    EXPECT_EQ(run(48000), first);
}

// The encoder hears its mel: only the noisy frames of 6 s of partly silent audio emit. The windows
// all start at sample 0 and end at 2.08, 3.12, 4.16 and 5.2 s, then the flush at 6 s; each one
// decodes its own new frames from its own features. Tokens beside the noise (frames 9, 20, 44)
// come out only when a window's frames are shifted by one; frame 74 is the last of the stream.
TEST_F(StreamingUnifiedTest, PartlySilentAudioEmitsFromTheNoisyFramesOfEachWindow) {
    constexpr int blank = 1024, he = 5, llo = 6, world = 7, again = 8, ok = 10;
    UnifiedModelSetOptions o;
    o.listensToMel = true;
    o.transitions = {{{10, blank}, {10, he}},     {{19, he}, {19, llo}},     {{45, llo}, {45, world}},
                     {{74, world}, {74, ok}},     {{9, blank}, {9, again}},  {{20, llo}, {20, again}},
                     {{44, llo}, {44, again}},    {{30, llo}, {30, again}}};
    auto m = loadedWith(o);
    std::vector<std::string> partials;
    m->setPartialTranscriptCallback([&](const std::string& t) { partials.push_back(t); });
    const auto audio = partlySilentAudio(96000, {{10, 20}, {45, 75}});
    stream(*m, audio.size(), audio);
    EXPECT_EQ(m->finish(), "hello world ok");
    EXPECT_EQ(partials, (std::vector<std::string>{"he", "hello", "hello world", "hello world ok"}))
        << "frames 0-12, 13-25, 26-38 (silent), 39-51 and the flush 52-74";
    const auto timings = m->consumeTokenTimings();
    std::vector<double> starts;
    for (const auto& t : timings) starts.push_back(t.startTime);
    EXPECT_EQ(starts, (std::vector<double>{10 * 0.08, 19 * 0.08, 45 * 0.08, 74 * 0.08}));
    m->reset();
    stream(*m, audio.size());
    EXPECT_EQ(m->finish(), "") << "silence is quiet throughout";
}

// The 320 ms context slides its 74-frame window two frames a window once 5.92 s have arrived, and
// decodes local frames 70 and 71: an even stream frame at 70 ("he"), an odd one at 71 ("llo").
// So the noisy frames 100 to 119 read "hello" ten times only when each window sees its own audio
// at its own place, with the rows the windows before it computed.
TEST_F(StreamingUnifiedTest, SlidingWindowsHearTheNoiseWhereTheStreamHasIt) {
    constexpr int blank = 1024, he = 5, llo = 6;
    UnifiedModelSetOptions o;
    o.config = UnifiedConfig::standard(70, 2, 2);
    o.listensToMel = true;
    o.transitions = {{{70, -1}, {70, he}}, {{70, he}, {70, blank}}, {{71, -1}, {71, llo}}, {{71, llo}, {71, blank}}};
    auto m = loadedWith(o);
    const auto audio = partlySilentAudio(130 * 1280, {{100, 120}});
    stream(*m, audio.size(), audio);
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += " hello";
    EXPECT_EQ(m->finish(), expected.substr(1));
    const auto timings = m->consumeTokenTimings();
    ASSERT_EQ(timings.size(), 20u);
    EXPECT_DOUBLE_EQ(timings.front().startTime, 100 * 0.08);
    EXPECT_DOUBLE_EQ(timings.back().startTime, 119 * 0.08);
}

TEST_F(StreamingUnifiedTest, AudioAppendedFromAnotherThreadWhileWindowsDecode) {
    auto m = loaded({{2, 5}, {2, 6}, {30, 7}, {60, 10}});
    std::thread producer([&] {
        for (int i = 0; i < 60; ++i) m->appendSamples(std::vector<float>(1600, 0.0f));
    });
    for (int i = 0; i < 40; ++i) m->processBufferedAudio();
    producer.join();
    EXPECT_EQ(m->finish(), "hello world ok") << "every sample arrives once, in order";
    EXPECT_EQ(m->samplesGlobalStart() + static_cast<std::int64_t>(m->keptSamples()), 96000);
}

TEST_F(StreamingUnifiedTest, AWindowThatFailsIsNotDecodedAgain) {
    auto m = loaded({{2, 5}, {15, 2500}});
    m->appendSamples(std::vector<float>(49920, 0.0f));
    EXPECT_ANY_THROW(m->processBufferedAudio()) << "the second window (frames 13 to 25) fails at frame 15";
    EXPECT_EQ(m->getPartialTranscript(), "he") << "the first window's text stays";
    EXPECT_EQ(m->processedChunks(), 1);
    m->appendSamples(std::vector<float>(16640, 0.0f));
    EXPECT_NO_THROW(m->processBufferedAudio()) << "the next window decodes frames 26 to 38 only";
    EXPECT_EQ(m->processedChunks(), 2);
    EXPECT_EQ(m->finish(), "he");
}

TEST_F(StreamingUnifiedTest, BuffersOfAnotherFormatAreConverted) {
    auto m = loaded({{2, 5}, {2, 6}});
    platform::AudioPCMBuffer buffer(platform::AudioFormat::monoFloat(48000), 24000);
    buffer.setFrameLength(24000);
    m->appendAudio(buffer);
    EXPECT_GT(m->keptSamples(), 7900u) << "half a second at 16 kHz, but for the resampler's delay";
    EXPECT_LT(m->keptSamples(), 8000u) << "the delay comes out when the stream finishes";
    EXPECT_EQ(m->finish(), "hello");
}

TEST_F(StreamingUnifiedTest, ResetKeepsTheModelsAndStartsAFreshStream) {
    auto m = loaded({{2, 5}, {2, 6}});
    stream(*m, 8000);
    EXPECT_EQ(m->finish(), "hello");
    m->reset();
    EXPECT_EQ(m->getPartialTranscript(), "");
    EXPECT_EQ(m->processedChunks(), 0);
    stream(*m, 8000);
    EXPECT_EQ(m->finish(), "hello") << "the decoder starts again from blank state";
    const auto timings = m->consumeTokenTimings();
    ASSERT_EQ(timings.size(), 2u);
    EXPECT_DOUBLE_EQ(timings[0].startTime, 0.16) << "the clock restarts with the stream";
}

TEST_F(StreamingUnifiedTest, NothingRunsBeforeLoadingOrAfterCleanup) {
    StreamingUnifiedAsrManager m(std::nullopt, UnifiedConfig::standard(70, 13, 13), UnifiedEncoderPrecision::int8);
    EXPECT_EQ(m.mlConfiguration().computeUnits, platform::ml::ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(m.mlConfiguration().allowLowPrecisionAccumulationOnGPU);
    auto expectNotInitialized = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "expected notInitialized";
        } catch (const ASRError& e) {
            EXPECT_EQ(e.errorCase(), ASRErrorCase::notInitialized);
            EXPECT_STREQ(e.what(), "AsrManager not initialized. Call initialize() first.");
        }
    };
    expectNotInitialized([&] { m.processBufferedAudio(); });
    expectNotInitialized([&] { m.finish(); });
    auto loadedOne = loaded({{0, 5}});
    loadedOne->cleanup();
    expectNotInitialized([&] { loadedOne->finish(); });
    EXPECT_TRUE(loggedContains("UnifiedStreaming", "StreamingUnifiedAsrManager resources cleaned up"));
}

TEST_F(StreamingUnifiedTest, AnEncoderWithoutItsLengthFails) {
    UnifiedModelSetOptions o;
    o.withEncoderLength = false;
    auto m = loadedWith(o);
    m->appendSamples(std::vector<float>(8000, 0.0f));
    try {
        m->finish();
        FAIL() << "expected the encoder to fail";
    } catch (const ASRError& e) {
        EXPECT_EQ(e.errorCase(), ASRErrorCase::processingFailed);
        EXPECT_EQ(e.message(), "Unified encoder failed to produce output");
    }
}

TEST_F(StreamingUnifiedTest, AStreamShorterThanOneMelHopHasNoEncoderFrameToDecode) {
    // 100 samples give no whole mel frame, so the encoder reports 0 valid frames and nothing is
    // decoded; 160 samples give one mel frame and so one encoder frame, where "ok" is scripted.
    UnifiedModelSetOptions o;
    o.emissions = {{0, 10}};
    auto m = loadedWith(o);
    for (const auto& [samples, text] : std::vector<std::pair<std::size_t, std::string>>{{100, ""}, {160, "ok"}}) {
        m->appendSamples(std::vector<float>(samples, 0.0f));
        EXPECT_EQ(m->finish(), text) << samples << " samples";
        m->reset();
    }
}

TEST_F(StreamingUnifiedTest, LoadsLogAndAMissingEncoderFails) {
    auto m = loaded({});
    EXPECT_TRUE(loggedContains("UnifiedStreaming", "Loading Parakeet Unified CoreML models from " + folder().string()));
    EXPECT_TRUE(loggedContains("UnifiedStreaming", "Parakeet Unified models loaded (latency 2080ms)."));
    // Another context has no encoder in the folder; the int8 failure is logged with its advice.
    StreamingUnifiedAsrManager other(platform::ml::ModelConfiguration{}, UnifiedConfig::standard(70, 2, 2),
                                     UnifiedEncoderPrecision::int8);
    EXPECT_ANY_THROW(other.loadModels(folder()));
    EXPECT_TRUE(loggedContains("UnifiedStreaming", "int8 unified encoder failed to load."));
    EXPECT_THROW(other.finish(), ASRError);
}

TEST_F(StreamingUnifiedTest, AColdLoadFetchesTheRepositoryFromTheHub) {
    UnifiedModelSetOptions o;
    o.config = UnifiedConfig::standard(70, 2, 2);
    o.emissions = {{1, 10}};
    const fs::path source = home.path() / "published";
    writeUnifiedModelSet(source, o);
    for (const auto& file : filesBelow(source))
        hub.addFile("Brenvale/parakeet-unified-en-0.6b-coreml", file, readFile(source / file));
    StreamingUnifiedAsrManager m(std::nullopt, o.config, UnifiedEncoderPrecision::int8);
    EXPECT_EQ(m.displayName(), "Parakeet Unified 0.6B (320ms)");
    m.loadModels();
    const fs::path expected = home.path() / "data/Ostrel/Models/parakeet-unified-en-0.6b";
    EXPECT_TRUE(fs::exists(expected / "parakeet_unified_encoder_streaming_70_2_2_int8.mlmodelc/model.onnx"));
    EXPECT_TRUE(fs::exists(expected / "vocab.json"));
    m.appendSamples(std::vector<float>(5120, 0.0f));
    m.processBufferedAudio();
    EXPECT_EQ(m.finish(), "ok");
}

// Boosting: the auxiliary CTC model (letters, 1/16 s a frame) hears "we run kubernetes" while
// the recogniser writes "we run kubernetis".
class StreamingUnifiedBoostingTest : public StreamingUnifiedTest {
protected:
    StreamingUnifiedBoostingTest() {
        TinyCtcOptions options;
        options.pieces = letterPieces();
        const fs::path ctcFolder = home.path() / "data" / "Ostrel" / "Models" / "parakeet-ctc-110m-coreml";
        writeTinyCtcModelSet(ctcFolder, options);
        ctc = CtcModels::loadDirect(ctcFolder, CtcModelVariant::ctc110m);
    }
    static std::map<int, std::string> words() {
        return {{5, "\u2581he"}, {6, "llo"}, {20, "\u2581we"}, {21, "\u2581run"}, {22, "\u2581kuber"}, {23, "netis"}};
    }
    // The CTC model hears the words from its frame 10 on, one letter (or word mark) a frame.
    static std::vector<float> heard(std::size_t samples) {
        std::vector<PlantedToken> planted;
        int f = 10;
        for (const int id : spelt("we run kubernetes")) planted.push_back({f++, id});
        return plantedAudio(planted, samples, 240, 29, -30.0f);
    }
    void configure(StreamingUnifiedAsrManager& m) {
        m.configureVocabularyBoosting(CustomVocabularyContext({CustomVocabularyTerm("Kubernetes")}, 0.5f, -12.0f, 0.52f, 0.54f, 3),
                                      ctc, VocabularyRescorer::Config::defaults(noOverrides));
    }
    CtcModels ctc;
    const platform::MapEnvironment noOverrides;
};

TEST_F(StreamingUnifiedBoostingTest, ConfiguredMidStreamTheEarlierTextStaysAndTheRestIsRescoredAtFinish) {
    UnifiedModelSetOptions o;
    o.vocabulary = words();
    // "hello" in the first 3 s; then, 3 s on, the misheard words where the CTC model hears the term.
    o.emissions = {{2, 5}, {3, 6}, {46, 20}, {48, 21}, {51, 22}, {54, 23}};
    auto m = loadedWith(o);
    std::vector<std::string> partials;
    m->setPartialTranscriptCallback([&](const std::string& t) { partials.push_back(t); });
    stream(*m, 48000);
    EXPECT_EQ(m->getPartialTranscript(), "hello");
    configure(*m);
    EXPECT_TRUE(loggedContains("UnifiedStreaming", "Vocabulary boosting configured with 1 terms"));
    const auto audio = heard(80000);
    stream(*m, audio.size(), audio);
    EXPECT_EQ(m->vocabularyAudioSamples(), 80000u) << "only audio appended after configuring is kept for rescoring";
    EXPECT_EQ(m->getPartialTranscript(), "hello we run kubernetis") << "under 15 s: nothing rescored yet";
    EXPECT_EQ(m->finish(), "hello we run Kubernetes");
    EXPECT_EQ(partials.back(), "hello we run Kubernetes");
    EXPECT_EQ(m->vocabularyAudioSamples(), 0u);
    EXPECT_EQ(m->finish(), "hello we run Kubernetes");
}

TEST_F(StreamingUnifiedBoostingTest, ATermHeardButNotReplacedJoinsTheEarlierTextWithOneSpace) {
    UnifiedModelSetOptions o;
    o.vocabulary = words();
    o.vocabulary[24] = "netes";
    // The recogniser already writes the term the CTC model hears: nothing to replace.
    o.emissions = {{2, 5}, {3, 6}, {46, 20}, {48, 21}, {51, 22}, {54, 24}};
    auto m = loadedWith(o);
    stream(*m, 48000);
    configure(*m);
    const auto audio = heard(80000);
    stream(*m, audio.size(), audio);
    EXPECT_EQ(m->finish(), "hello we run kubernetes");
    EXPECT_EQ(m->getPartialTranscript(), "hello we run kubernetes");
}

TEST_F(StreamingUnifiedBoostingTest, FifteenSecondsOfAudioRescoreTheSegmentBeforeTheLastWord) {
    UnifiedModelSetOptions o;
    o.config = UnifiedConfig::standard(300, 13, 13);  // a window that never slides in this test
    o.vocabulary = words();
    o.emissions = {{8, 20}, {10, 21}, {13, 22}, {16, 23}, {150, 5}, {151, 6}};
    auto m = loadedWith(o);
    configure(*m);
    const auto audio = heard(256000);
    stream(*m, 224000, audio);
    EXPECT_EQ(m->getPartialTranscript(), "we run kubernetis hello") << "14 s: not yet a segment";
    EXPECT_EQ(m->vocabularyAudioSamples(), 224000u);
    stream(*m, 16000, std::span<const float>(audio).subspan(224000));
    EXPECT_EQ(m->getPartialTranscript(), "we run Kubernetes hello")
        << "15 s: the words before the last one are rescored, the last stays pending";
    EXPECT_EQ(m->vocabularyAudioSamples(), 240000u - 176000u) << "kept from 1 s before the pending word (12 s)";
    m->appendSamples(std::span<const float>(audio).subspan(240000));
    EXPECT_EQ(m->finish(), "we run Kubernetes hello");
}

TEST_F(StreamingUnifiedBoostingTest, OneWordBeforeTheLastIsASegmentOfItsOwn) {
    // At 15 s the timings are "we" and the pending "hello": the single word before it is a segment,
    // rescored and committed, and the audio before the pending word (less 1 s) is let go.
    UnifiedModelSetOptions o;
    o.config = UnifiedConfig::standard(300, 13, 13);
    o.vocabulary = words();
    o.emissions = {{8, 20}, {150, 5}, {151, 6}};
    auto m = loadedWith(o);
    configure(*m);
    const auto audio = heard(256000);
    stream(*m, 224000, audio);
    EXPECT_EQ(m->vocabularyAudioSamples(), 224000u);
    stream(*m, 16000, std::span<const float>(audio).subspan(224000));
    EXPECT_EQ(m->vocabularyAudioSamples(), 240000u - 176000u) << "kept from 1 s before the pending word (12 s)";
    EXPECT_EQ(m->getPartialTranscript(), "we hello");
    m->appendSamples(std::span<const float>(audio).subspan(240000));
    EXPECT_EQ(m->finish(), "we hello");
}

// Noise in frames 10-19 and 45-74, silence between; every 97th sample lies. A lie the recogniser
// kept would move the loudness of the silent frames. Through samples and through buffers of
// 100 ms, at 16 kHz and at 48 kHz stereo, the lying stream is heard as its silent twin.
TEST_F(StreamingUnifiedTest, NonFiniteSamplesAreHeardAsSilenceAtEveryEntry) {
    constexpr int blank = 1024, he = 5, llo = 6, world = 7, again = 8, ok = 10;
    UnifiedModelSetOptions o;
    o.listensToMel = true;
    o.transitions = {{{10, blank}, {10, he}},     {{19, he}, {19, llo}},     {{45, llo}, {45, world}},
                     {{74, world}, {74, ok}},     {{9, blank}, {9, again}},  {{20, llo}, {20, again}},
                     {{44, llo}, {44, again}},    {{30, llo}, {30, again}}};
    auto m = loadedWith(o);
    const auto [lying, silent] = withNonFiniteSamples(partlySilentAudio(96000, {{10, 20}, {45, 75}}));
    using Feed = std::function<void(const std::vector<float>&, std::size_t at, std::size_t n)>;
    const std::vector<std::pair<const char*, Feed>> entries{
        {"samples", [&](const std::vector<float>& a, std::size_t at, std::size_t n) {
             m->appendSamples(std::span<const float>(a).subspan(at, n));
         }},
        {"16 kHz buffers", [&](const std::vector<float>& a, std::size_t at, std::size_t n) {
             m->appendAudio(captureBufferOf(std::vector<float>(a.begin() + at, a.begin() + at + n)));
         }},
        {"48 kHz stereo buffers", [&](const std::vector<float>& a, std::size_t at, std::size_t n) {
             m->appendAudio(captureBufferOf(std::vector<float>(a.begin() + at, a.begin() + at + n), 48000, 2, 3));
         }},
    };
    for (const auto& [name, feed] : entries) {
        SCOPED_TRACE(name);
        auto heard = [&, feed = feed](const std::vector<float>& a) {
            m->reset();
            for (std::size_t at = 0; at < a.size(); at += 1600) {
                feed(a, at, std::min<std::size_t>(1600, a.size() - at));
                m->processBufferedAudio();
            }
            const auto text = m->finish();
            std::vector<double> starts;
            for (const auto& t : m->consumeTokenTimings()) starts.push_back(t.startTime);
            return std::make_pair(text, starts);
        };
        const auto twin = heard(silent);
        EXPECT_EQ(twin.first, "hello world ok");
        EXPECT_EQ(heard(lying), twin);
    }
}
