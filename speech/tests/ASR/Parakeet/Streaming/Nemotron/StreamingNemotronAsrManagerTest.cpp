#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ASR/Parakeet/Streaming/support/ScriptedStreamingModels.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronAsrManager.hpp"
#include "support/HubFixture.hpp"
#include "support/NonFiniteSamples.hpp"

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

// Scripted geometry: 16 new mel frames per chunk (2,560 samples), 3 encoder frames per chunk,
// blank 12, ten tokens at most per frame.
class StreamingNemotronTest : public HubFixture {
protected:
    std::unique_ptr<StreamingNemotronAsrManager> loadedWith(NemotronModelSetOptions o) {
        writeNemotronModelSet(folder(), o);
        auto m = std::make_unique<StreamingNemotronAsrManager>(platform::ml::ModelConfiguration{});
        m->loadModels(folder());
        return m;
    }
    std::unique_ptr<StreamingNemotronAsrManager> loaded(const FrameScript& script) {
        NemotronModelSetOptions o;
        o.script = script;
        return loadedWith(o);
    }
    fs::path folder() const { return home.path() / "nemotron"; }
    static void feed(StreamingNemotronAsrManager& m, std::size_t samples) {
        m.appendSamples(std::vector<float>(samples, 0.0f));
        m.processBufferedAudio();
    }
};

std::vector<double> starts(const std::vector<TokenTiming>& t) {
    std::vector<double> out;
    for (const auto& x : t) out.push_back(x.startTime);
    return out;
}

}  // namespace

TEST_F(StreamingNemotronTest, EachChunkHearsItsOwnMelWithTheChunkBeforeInFront) {
    // Chunks of different loudness give every chunk a different mel and a different cache in
    // front of it; the silent one decodes to blank.
    NemotronModelSetOptions o;
    o.script = {{0, {5, 6}}, {6, {7}}, {9, {8}}};
    o.loudMelThreshold = -5.0f;
    auto m = loadedWith(o);
    std::vector<float> audio;
    for (const float level : {0.3f, 0.0f, 0.6f, 0.2f})
        for (int i = 0; i < 2560; ++i)
            audio.push_back(level * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / 16000.0)));
    m->appendSamples(audio);
    m->processBufferedAudio();
    EXPECT_EQ(m->processedChunks(), 4);
    EXPECT_EQ(m->finish(), "hello world again");
}

TEST_F(StreamingNemotronTest, ChunksDecodeIntoTokensWithTimesOnOneClock) {
    auto m = loaded({{0, {5, 6}}, {4, {7}}});
    std::vector<std::string> partials;
    m->setPartialCallback([&](const std::string& t) { partials.push_back(t); });
    EXPECT_EQ(m->displayName(), "Nemotron 0.6B (160ms)");
    feed(*m, 2560 * 2 + 100);
    EXPECT_EQ(m->processedChunks(), 2);
    EXPECT_EQ(m->absoluteFrameBase(), 6);
    EXPECT_EQ(m->bufferedSamples(), 100u);
    EXPECT_EQ(partials, (std::vector<std::string>{"hello", "hello world"})) << "the whole running transcript";
    const auto timings = m->getTokenTimings();
    ASSERT_EQ(timings.size(), 3u);
    EXPECT_EQ(timings[0].token, "\u2581he");
    EXPECT_DOUBLE_EQ(timings[2].startTime, 4 * 0.08);
    EXPECT_DOUBLE_EQ(timings[2].endTime, 5 * 0.08);
    EXPECT_EQ(timings[2].confidence, 1.0f);
}

TEST_F(StreamingNemotronTest, EncoderCachesAdvanceAndAMissingOutputKeepsItsCache) {
    NemotronModelSetOptions o;
    o.omitEncoderOutputs = {"cache_len_out"};
    auto m = loadedWith(o);
    EXPECT_EQ(m->caches().len->value({0}), 1) << "a fresh stream starts with a cache length of 1";
    EXPECT_EQ(m->caches().mel, nullptr);
    feed(*m, 2560 * 2);
    EXPECT_EQ(m->caches().channel->value({0, 0, 0, 0}), 2) << "the channel cache went through two chunks";
    EXPECT_EQ(m->caches().len->value({0}), 1);
    EXPECT_EQ(m->caches().mel->shape(), (std::vector<std::int64_t>{1, 16, 4}));
}

TEST_F(StreamingNemotronTest, OnlyAChunkThatEmitsCallsThePartialCallback) {
    auto m = loaded({{4, {7}}});  // a word in the second of three chunks
    std::vector<std::string> partials;
    m->setPartialCallback([&](const std::string& t) { partials.push_back(t); });
    feed(*m, 2560 * 3);
    EXPECT_EQ(m->processedChunks(), 3);
    EXPECT_EQ(partials, (std::vector<std::string>{"world"})) << "the silent chunks call nothing";
    feed(*m, 2560);
    EXPECT_EQ(m->finish(), "world");
    EXPECT_EQ(partials.size(), 1u) << "nor do a silent chunk and tail after it";
}

TEST_F(StreamingNemotronTest, AFrameEmitsAtMostTenTokens) {
    auto m = loaded({{0, std::vector<int>(11, 5)}, {1, {6}}});
    feed(*m, 2560);
    const auto timings = m->getTokenTimings();
    ASSERT_EQ(timings.size(), 11u);
    EXPECT_EQ(timings[9].tokenId, 5);
    EXPECT_EQ(timings[10].tokenId, 6) << "the eleventh step is not taken";
}

TEST_F(StreamingNemotronTest, FinishDecodesEveryBufferedChunkThenThePaddedTail) {
    auto m = loaded({{0, {5}}, {3, {6}}, {6, {7}}, {9, {8}}});
    m->appendSamples(std::vector<float>(2560 * 3 + 10, 0.0f));
    const auto r = m->finishWithTokenTimings();
    EXPECT_EQ(r.text, "hello world again");
    EXPECT_EQ(starts(r.tokenTimings), (std::vector<double>{0, 3 * 0.08, 6 * 0.08, 9 * 0.08}));
    EXPECT_EQ(m->bufferedSamples(), 0u);
    EXPECT_TRUE(m->getTokenTimings().empty());
    const auto again = m->finishWithTokenTimings();
    EXPECT_EQ(again.text, "");
    EXPECT_TRUE(again.tokenTimings.empty());
}

TEST_F(StreamingNemotronTest, ASecondUtteranceContinuesTheClockUntilReset) {
    auto m = loaded({{0, {5}}, {3, {7}}});
    feed(*m, 2560);
    EXPECT_EQ(m->finish(), "he");
    feed(*m, 2560);
    EXPECT_EQ(starts(m->getTokenTimings()), (std::vector<double>{3 * 0.08}));
    m->reset();
    EXPECT_EQ(m->absoluteFrameBase(), 0);
    feed(*m, 2560);
    EXPECT_EQ(m->getPartialTranscript(), "he") << "frame 0 again";
}

TEST_F(StreamingNemotronTest, TheFusedModelDecodesTheSameScript) {
    NemotronModelSetOptions o;
    o.script = {{0, {5, 6}}, {2, {7}}};
    o.fused = true;
    auto m = loadedWith(o);
    EXPECT_TRUE(m->usesFusedDecoder());
    EXPECT_TRUE(loggedContains("NemotronStreaming", "Loaded fused decoder_joint (B1)"));
    feed(*m, 2560);
    EXPECT_EQ(m->getPartialTranscript(), "hello world");
}

TEST_F(StreamingNemotronTest, Float16EncoderAndDecoderOutputsDecodeTheSameWords) {
    struct Case {
        bool float16;
        bool fused;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        NemotronModelSetOptions o;
        o.script = {{0, {5, 6}}, {2, {7}}, {4, {8}}};
        o.float16Outputs = c.float16;
        o.fused = c.fused;
        auto m = loadedWith(o);
        feed(*m, 2560 * 2);
        EXPECT_EQ(m->getPartialTranscript(), "hello world again") << c.float16 << c.fused;
        EXPECT_EQ(m->getTokenTimings().size(), 4u) << c.float16 << c.fused;
    }
}

TEST_F(StreamingNemotronTest, AnAllZeroEncoderFailsTheLoadProbe) {
    NemotronModelSetOptions o;
    o.zeroEncoder = true;
    writeNemotronModelSet(folder(), o);
    StreamingNemotronAsrManager m;
    try {
        m.loadModels(folder());
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_EQ(e.errorCase(), ASRError::Case::encoderInstantiationFailed);
        EXPECT_EQ(e.message().rfind("Nemotron int8 encoder returned all-zero output on a load-time probe", 0), 0u);
        EXPECT_NE(e.message().find("re-download or update the encoder model."), std::string::npos);
    }
    EXPECT_FALSE(m.encoderProducesNonZeroOutput());
}

TEST_F(StreamingNemotronTest, BeforeLoadingDecodingIsRefusedAndResetNeverThrows) {
    StreamingNemotronAsrManager m;
    EXPECT_EQ(m.displayName(), "Nemotron 0.6B (2240ms)");
    EXPECT_EQ(m.mlConfiguration().computeUnits, platform::ml::ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(m.getPartialTranscript(), "");
    m.appendSamples(std::vector<float>(10, 0.0f));
    EXPECT_THROW(m.processBufferedAudio(), ASRError);
    EXPECT_THROW(m.finish(), ASRError);
    EXPECT_NO_THROW(m.reset());
    auto l = loaded({{0, {5}}});
    l->cleanup();
    EXPECT_THROW(l->processBufferedAudio(), ASRError);
    l->loadModels(folder());
    feed(*l, 2560);
    EXPECT_EQ(l->getPartialTranscript(), "he");
}

TEST_F(StreamingNemotronTest, AColdLoadFetchesTheChunkSizesFolderFromTheHub) {
    NemotronModelSetOptions o;
    o.script = {{0, {10}}};
    o.fused = true;
    const fs::path source = home.path() / "published";
    writeNemotronModelSet(source, o);
    writeFile(source / "preprocessor.mlmodelc/coremldata.bin", "not used by this recogniser");
    for (const auto& file : filesBelow(source))
        hub.addFile("Brenvale/nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_560ms/" + file,
                    readFile(source / file));
    StreamingNemotronAsrManager m(std::nullopt, NemotronChunkSize::ms560);
    m.loadModels();
    const fs::path expected = home.path() / "data/Ostrel/Models/nemotron-streaming/560ms";
    EXPECT_TRUE(fs::exists(expected / "encoder/encoder_int8.mlmodelc/model.onnx"));
    EXPECT_TRUE(fs::exists(expected / "tokenizer.json"));
    feed(m, 2560);
    EXPECT_EQ(m.finish(), "ok");
}

TEST_F(StreamingNemotronTest, AChunkThatFailsMidwayCommitsNothing) {
    auto m = loaded({{0, {5}}, {3, {6}}, {5, {1000}}});
    feed(*m, 2560);
    EXPECT_THROW(feed(*m, 2560), std::exception) << "frame 5 fails after frame 3 emitted a token";
    EXPECT_EQ(m->getPartialTranscript(), "he") << "no token of the failed chunk stays";
    EXPECT_EQ(m->getTokenTimings().size(), 1u);
    EXPECT_EQ(m->processedChunks(), 1);
    EXPECT_EQ(m->absoluteFrameBase(), 3);
    EXPECT_EQ(m->caches().channel->value({0, 0, 0, 0}), 1) << "the encoder caches did not advance twice";
    EXPECT_EQ(m->caches().len->value({0}), 2);
    EXPECT_EQ(m->bufferedSamples(), 2560u) << "the failed chunk's audio stays buffered";
}

// The last chunk is silent and every 97th sample lies; a lie the recogniser kept would make that
// chunk's mel NaN and loud, and its script word ("ok", frame 9, after the others so that it moves
// no other lookup) would come out. Through samples, a 16 kHz buffer and a 48 kHz stereo buffer
// the lying stream is heard as its silent twin.
TEST_F(StreamingNemotronTest, NonFiniteSamplesAreHeardAsSilenceAtEveryEntry) {
    NemotronModelSetOptions o;
    o.script = {{0, {5, 6}}, {3, {7}}, {6, {8}}, {9, {10}}};
    o.loudMelThreshold = -5.0f;
    writeNemotronModelSet(folder(), o);
    std::vector<float> audio;
    for (const float level : {0.3f, 0.6f, 0.2f, 0.0f})
        for (int i = 0; i < 2560; ++i) audio.push_back(level * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / 16000.0)));
    const auto [lying, silent] = withNonFiniteSamples(audio);
    struct Entry {
        const char* name;
        std::function<void(StreamingNemotronAsrManager&, const std::vector<float>&)> feed;
    };
    const std::vector<Entry> entries{
        {"samples", [](StreamingNemotronAsrManager& m, const std::vector<float>& a) { m.appendSamples(a); m.processBufferedAudio(); }},
        {"16 kHz buffer", [](StreamingNemotronAsrManager& m, const std::vector<float>& a) { m.process(captureBufferOf(a)); }},
        {"48 kHz stereo buffer", [](StreamingNemotronAsrManager& m, const std::vector<float>& a) {
             m.appendAudio(captureBufferOf(a, 48000, 2, 3));
             m.processBufferedAudio();
         }},
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        auto heard = [&](const std::vector<float>& a) {
            StreamingNemotronAsrManager m(platform::ml::ModelConfiguration{});
            m.loadModels(folder());
            entry.feed(m, a);
            const auto r = m.finishWithTokenTimings();
            return std::make_pair(r.text, starts(r.tokenTimings));
        };
        const auto twin = heard(silent);
        EXPECT_EQ(twin.first, "hello world again");
        EXPECT_EQ(heard(lying), twin);
    }
}
