#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "ASR/Parakeet/Streaming/support/ScriptedStreamingModels.hpp"
#include "platform/Audio/AudioBuffer.hpp"
#include "platform/SystemLog.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingEouAsrManager.hpp"
#include "support/HubFixture.hpp"
#include "support/NonFiniteSamples.hpp"

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

class StreamingEouTest : public HubFixture {
protected:
    // A loaded ms160 recogniser (2,560-sample windows, shift 1,280, 2 frames per window).
    std::unique_ptr<StreamingEouAsrManager> loaded(const FrameScript& script,
                                                   StreamingChunkSize size = StreamingChunkSize::ms160,
                                                   int debounceMs = 1280, int frames = 0) {
        EouModelSetOptions o;
        o.script = script;
        o.framesPerChunk = streamingChunkSize::validOutputLen(size);
        // The encoder takes its chunk's mel frames and no other count, so a window padded to
        // another length (a last window of 1,280 samples, say) fails as it fails on the real one.
        o.melFrames = streamingChunkSize::melFrames(size);
        o.encoderFrames = frames;
        o.vocabulary = sampleStreamingVocabulary();
        o.vocabulary.erase(9);  // id 9 is unknown to the vocabulary
        writeEouModelSet(folder(), o);
        auto m = std::make_unique<StreamingEouAsrManager>(platform::ml::ModelConfiguration{}, size, debounceMs);
        m->loadModels(folder());
        return m;
    }
    fs::path folder() const { return home.path() / "eou"; }
    static void feed(StreamingEouAsrManager& m, std::size_t samples) {
        m.appendSamples(std::vector<float>(samples, 0.0f));
        m.processBufferedAudio();
    }
};

}  // namespace

TEST_F(StreamingEouTest, WindowsAreDecodedAtTheirBoundariesAndShiftByTheirHop) {
    struct Case {
        std::size_t samples;
        std::int64_t chunks;
        std::size_t left;
    };
    for (const Case& c : std::vector<Case>{{2559, 0, 2559}, {2560, 1, 1280}, {3840, 2, 1280}}) {
        auto m = loaded({});
        feed(*m, c.samples);
        EXPECT_EQ(m->processedChunks(), c.chunks) << c.samples;
        EXPECT_EQ(m->bufferedSamples(), c.left) << c.samples;
    }
}

TEST_F(StreamingEouTest, TokensGetFrameTimesPiecesAndThePartialTranscript) {
    auto m = loaded({{0, {5}}, {1, {6}}, {6, {7, 9}}, {7, {8}}});
    std::vector<std::string> partials;
    m->setPartialTranscriptCallback([&](const std::string& t) { partials.push_back(t); });
    feed(*m, 1280 * 5);  // four windows: frames 0..7
    EXPECT_EQ(m->getPartialTranscript(), "hello world again");
    EXPECT_EQ(m->getTokenTimestampsMs(), (std::vector<std::int64_t>{0, 40, 240, 240, 280}))
        << "fourth window (three before it): frames 0 and 1 at 240 and 280 ms";
    EXPECT_EQ(m->getRawTokenStrings(),
              (std::vector<std::string>{"\u2581he", "llo", "\u2581world", "<id:9>", "\u2581again"}));
    EXPECT_EQ(partials, (std::vector<std::string>{"hello", "hello world again"})) << "one report per window with tokens";
}

TEST_F(StreamingEouTest, Float16EncoderAndDecoderOutputsDecodeTheSameWords) {
    struct Case {
        bool float16;
        bool fused;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        EouModelSetOptions o;
        o.script = {{0, {5, 6}}, {2, {7}}, {5, {8}}};
        o.framesPerChunk = streamingChunkSize::validOutputLen(StreamingChunkSize::ms160);
        o.float16Outputs = c.float16;
        o.fused = c.fused;
        writeEouModelSet(folder(), o);
        ScopedEnv env("VELQUA_EOU_FUSED", c.fused ? "1" : "0");
        StreamingEouAsrManager m(platform::ml::ModelConfiguration{}, StreamingChunkSize::ms160, 1280);
        m.loadModels(folder());
        feed(m, 1280 * 5);  // four windows: frames 0..7
        EXPECT_EQ(m.getPartialTranscript(), "hello world again") << c.float16 << c.fused;
        EXPECT_EQ(m.getTokenTimestampsMs(), (std::vector<std::int64_t>{0, 0, 80, 200})) << c.float16 << c.fused;
    }
}

TEST_F(StreamingEouTest, OnlyWindowsWhoseMelIsLoudAreHeard) {
    // ms160 windows of 2,560 samples every 1,280: window k holds frames 2k and 2k + 1. The
    // scripted encoder hears a window only when its mel rises above the silence floor.
    struct Case {
        std::size_t toneStart, toneEnd;
        std::string text;
    };
    const std::vector<Case> cases{
        {0, 0, ""},                // silence everywhere
        {3840, 5120, "world again"},  // inside windows 2 and 3 only
        {0, 1280, ""},             // window 0 only
    };
    for (const Case& c : cases) {
        EouModelSetOptions o;
        o.script = {{4, {7}}, {6, {8}}};
        o.framesPerChunk = 2;
        o.loudMelThreshold = -5.0f;
        writeEouModelSet(folder(), o);
        StreamingEouAsrManager m(platform::ml::ModelConfiguration{}, StreamingChunkSize::ms160, 1280);
        m.loadModels(folder());
        std::vector<float> audio(1280 * 5, 0.0f);
        for (std::size_t i = c.toneStart; i < c.toneEnd; ++i)
            audio[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
        m.appendSamples(audio);
        m.processBufferedAudio();
        EXPECT_EQ(m.processedChunks(), 4);
        EXPECT_EQ(m.getPartialTranscript(), c.text) << c.toneStart;
    }
}

TEST_F(StreamingEouTest, AnEndFollowedByASilentWindowConfirmsOnceWithTheCallback) {
    // ms1280: one window per 20,480 samples, 16 frames each.
    auto m = loaded({{0, {1024}}, {16, {}}, {32, {1024}}, {48, {5}}, {64, {1024}}}, StreamingChunkSize::ms1280);
    std::vector<std::string> ends;
    m->setEouCallback([&](const std::string& t) { ends.push_back(t); });
    feed(*m, 20480 * 2);
    EXPECT_TRUE(m->eouDetected());
    EXPECT_EQ(m->getEouTimestampsMs(), (std::vector<std::int64_t>{2560}));
    EXPECT_EQ(ends, (std::vector<std::string>{""}));
    EXPECT_TRUE(loggedContains("StreamingEOU", "EOU confirmed at chunk 1 (2560ms)"));
    feed(*m, 20480 * 4);  // more ends after a token: ignored until reset
    EXPECT_EQ(m->getEouTimestampsMs(), (std::vector<std::int64_t>{2560}));
    EXPECT_EQ(ends.size(), 1u);
    m->reset();
    EXPECT_FALSE(m->eouDetected());
    feed(*m, 20480 * 2);
    EXPECT_EQ(ends.size(), 2u) << "after reset the callback fires again";
}

TEST_F(StreamingEouTest, TokensCancelAPendingEndAndTheDebounceCountsQuietWindows) {
    // ms160: 80 ms per window, 16 quiet windows after the first to reach 1,280 ms.
    auto m = loaded({{0, {1024}}, {4, {5, 1024}}, {6, {1024}}});
    feed(*m, 1280 * 4);  // windows 0..2: end at 0, token at window 2 cancels
    EXPECT_TRUE(m->getEouTimestampsMs().empty());
    feed(*m, 1280 * 16);  // windows 3..18: end at window 3, 15 more quiet ones
    EXPECT_TRUE(m->getEouTimestampsMs().empty());
    feed(*m, 1280);  // window 19: 16 quiet windows after the end
    EXPECT_EQ(m->getEouTimestampsMs(), (std::vector<std::int64_t>{20 * 80}));
}

TEST_F(StreamingEouTest, FinishPadsTheTailKeepsTheClockAndASecondFinishIsEmpty) {
    auto m = loaded({{0, {5}}, {1, {6}}, {2, {7}}});
    m->appendSamples(std::vector<float>(500, 0.0f));
    EXPECT_EQ(m->finish(), "hello");
    EXPECT_EQ(m->processedChunks(), 1);
    EXPECT_EQ(m->finish(), "") << "no new audio";
    feed(*m, 2560);
    EXPECT_EQ(m->getTokenTimestampsMs(), (std::vector<std::int64_t>{80})) << "the clock continues after finish";
    EXPECT_EQ(m->finish(), "world");
}

TEST_F(StreamingEouTest, FinishWithSeveralWindowsBufferedDecodesEveryWord) {
    auto m = loaded({{0, {5}}, {1, {6}}, {2, {7}}, {4, {8}}, {6, {10}}});
    m->appendSamples(std::vector<float>(1280 * 4 + 100, 0.0f));  // not processed before finish
    EXPECT_EQ(m->finish(), "hello world again ok");
}

TEST_F(StreamingEouTest, ProcessReturnsEmptyTextAndConvertsTheBuffer) {
    auto m = loaded({{0, {5}}});
    platform::AudioPCMBuffer pcm(platform::AudioFormat::monoFloat(16000), 2560);
    pcm.setFrameLength(2560);
    EXPECT_EQ(m->process(pcm), "");
    EXPECT_EQ(m->getPartialTranscript(), "he");
}

TEST_F(StreamingEouTest, ResetRestartsTheStreamAndCleanupNeedsALoadAgain) {
    auto m = loaded({{0, {5}}});
    std::vector<std::string> partials;
    m->setPartialCallback([&](const std::string& t) { partials.push_back(t); });
    feed(*m, 2560 * 2);
    EXPECT_EQ(m->cacheLastChannelLen()->value({0}), 3);
    m->reset();
    EXPECT_EQ(m->cacheLastChannelLen()->value({0}), 0);
    EXPECT_EQ(m->processedChunks(), 0);
    feed(*m, 2560);
    EXPECT_EQ(partials, (std::vector<std::string>{"he", "he"})) << "frame 0 again after reset";
    m->cleanup();
    m->appendSamples(std::vector<float>(2560, 0.0f));
    try {
        m->processBufferedAudio();
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_EQ(e.errorCase(), ASRError::Case::notInitialized);
    }
    EXPECT_NO_THROW(m->reset());
    EXPECT_EQ(m->getPartialTranscript(), "");
}

TEST_F(StreamingEouTest, AMissingEncoderOutputCommitsNothing) {
    EouModelSetOptions o;
    o.withEncoderOutput = false;
    writeEouModelSet(folder(), o);
    StreamingEouAsrManager m;
    m.loadModels(folder());
    m.appendSamples(std::vector<float>(2560, 0.0f));
    EXPECT_THROW(m.processBufferedAudio(), ASRError);
    EXPECT_EQ(m.processedChunks(), 0);
    EXPECT_EQ(m.bufferedSamples(), 2560u) << "the failed window stays buffered";
    EXPECT_EQ(m.cacheLastChannelLen()->value({0}), 0) << "the caches did not advance";
}

TEST_F(StreamingEouTest, DisplayNameShowsTheWindowLengthAndTheLogTheDebounce) {
    StreamingEouAsrManager m({}, StreamingChunkSize::ms320, 1280);
    EXPECT_EQ(m.displayName(), "Parakeet EOU 120M (630ms)");
    EXPECT_TRUE(loggedContains("StreamingEOU", "Initialized with chunk size: 630ms, EOU debounce: 1280ms"));
}

TEST_F(StreamingEouTest, TheFusedSwitchNeedsExactlyOneAndAMissingFusedModelOnlyWarns) {
    for (const char* value : {"true", "01", " 1"}) {
        ScopedEnv env("VELQUA_EOU_FUSED", value);
        platform::SystemLog::shared().clear();
        auto m = loaded({{0, {5}}});
        EXPECT_FALSE(loggedContains("StreamingEOU", "VELQUA_EOU_FUSED")) << value;
    }
    ScopedEnv env("VELQUA_EOU_FUSED", "1");
    auto m = loaded({{0, {5}}});
    EXPECT_TRUE(loggedContains("StreamingEOU", "VELQUA_EOU_FUSED=1 set but decoder_joint_decision_fused.mlmodelc not found in"));
    feed(*m, 2560);
    EXPECT_EQ(m->getPartialTranscript(), "he");
    EouModelSetOptions o;
    o.script = {{0, {5}}, {1, {6}}};
    o.fused = true;
    writeEouModelSet(folder(), o);
    StreamingEouAsrManager fused;
    fused.loadModels(folder());
    EXPECT_TRUE(loggedContains("StreamingEOU", "using fused decoder+joint_decision (1 dispatch per RNNT step)"));
    feed(fused, 2560);
    EXPECT_EQ(fused.getPartialTranscript(), "hello");
}

TEST_F(StreamingEouTest, SilenceAndDebugFeatures) {
    auto m = loaded({});
    m->injectSilence(0.5);
    EXPECT_EQ(m->bufferedSamples(), 8000u);
    m->injectSilence(0.00001);
    EXPECT_EQ(m->bufferedSamples(), 8000u);
    m->saveDebugFeatures(home.path() / "features.json");
    nlohmann::json j = nlohmann::json::parse(readFile(home.path() / "features.json"));
    EXPECT_TRUE(j["mel_features"].empty());
    EXPECT_EQ(j["count"], 0);

    StreamingEouAsrManager debug({}, StreamingChunkSize::ms160, 1280, true);
    debug.loadModels(folder());
    feed(debug, 2560);
    debug.saveDebugFeatures(home.path() / "features.json");
    j = nlohmann::json::parse(readFile(home.path() / "features.json"));
    EXPECT_EQ(j["count"], 128 * 17) << "one window of 17 frames of 128 bins";
}

TEST_F(StreamingEouTest, AColdLoadFetchesTheModelSetIntoTheDoubledFolder) {
    EouModelSetOptions o;
    o.script = {{0, {7}}};
    const fs::path source = home.path() / "published";
    writeEouModelSet(source, o);
    for (const auto& file : filesBelow(source))
        hub.addFile("Brenvale/parakeet-realtime-eou-120m-coreml", "160ms/" + file, readFile(source / file));
    StreamingEouAsrManager m;
    m.loadModels();
    const fs::path expected = home.path() / "data/Ostrel/Models/parakeet-eou-streaming/parakeet-eou-streaming/160ms";
    EXPECT_TRUE(fs::exists(expected / "streaming_encoder.mlmodelc/model.onnx")) << expected;
    EXPECT_TRUE(fs::exists(expected / "vocab.json"));
    feed(m, 2560);
    EXPECT_EQ(m.getPartialTranscript(), "world");
}

// Windows 0 to 2 carry a tone, windows 3 and 4 are silent; every 97th sample lies. A lie the
// recogniser kept would make a silent window's mel NaN and loud, and its script word ("again",
// frame 6, after the others so that it moves no other lookup) would come out. Through samples
// and through a 48 kHz stereo buffer the lying stream is heard as its silent twin.
TEST_F(StreamingEouTest, NonFiniteSamplesAreHeardAsSilenceAtEveryEntry) {
    EouModelSetOptions o;
    o.script = {{0, {5}}, {2, {6}}, {4, {7}}, {6, {8}}};
    o.loudMelThreshold = -5.0f;
    writeEouModelSet(folder(), o);
    std::vector<float> tone(1280 * 6, 0.0f);
    for (std::size_t i = 0; i < 3840; ++i) tone[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / 16000.0));
    const auto [lying, silent] = withNonFiniteSamples(tone);
    struct Entry {
        const char* name;
        std::function<void(StreamingEouAsrManager&, const std::vector<float>&)> feed;
    };
    const std::vector<Entry> entries{
        {"samples", [](StreamingEouAsrManager& m, const std::vector<float>& a) { m.appendSamples(a); m.processBufferedAudio(); }},
        {"48 kHz stereo buffer", [](StreamingEouAsrManager& m, const std::vector<float>& a) {
             m.appendAudio(captureBufferOf(a, 48000, 2, 3));
             m.processBufferedAudio();
         }},
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        auto heard = [&](const std::vector<float>& audio) {
            StreamingEouAsrManager m(platform::ml::ModelConfiguration{}, StreamingChunkSize::ms160, 1280);
            m.loadModels(folder());
            entry.feed(m, audio);
            return std::make_pair(m.getPartialTranscript(), m.getTokenTimestampsMs());
        };
        const auto twin = heard(silent);
        EXPECT_EQ(twin.first, "hello world");
        EXPECT_EQ(heard(lying), twin);
    }
}
