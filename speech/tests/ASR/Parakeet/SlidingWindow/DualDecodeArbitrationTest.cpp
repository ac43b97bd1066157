#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "ASR/Parakeet/support/TinyParakeet.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/ChunkProcessor.hpp"

namespace ostrel {
namespace {

using Layout = ChunkProcessor::DualDecodeLayout;
using Measures = ChunkProcessor::DualDecodeMeasures;

Measures measures(std::int64_t nA, std::int64_t nB, std::int64_t nC, float confA, float confB, float confC,
                  float agreement) {
    Measures m;
    m.nA = nA;
    m.nB = nB;
    m.nC = nC;
    m.confA = confA;
    m.confB = confB;
    m.confC = confC;
    m.ratioBA = static_cast<float>(nB) / static_cast<float>(nA);
    m.ratioCA = static_cast<float>(nC) / static_cast<float>(nA);
    m.agreement = agreement;
    return m;
}

TEST(DualDecodeArbitration, DecisionAtItsBoundaries) {
    struct Case {
        const char* name;
        Measures m;
        Layout expected;
    };
    const float a = 0.8f;
    for (const Case& c : {
             Case{"C/A exactly 1.15, agreement 0.75, confC = confA + 0.03", measures(20, 20, 23, a, a, a + 0.03f, 0.75f), Layout::C},
             Case{"confC = confA - 0.03", measures(20, 20, 23, a, a, a - 0.03f, 0.75f), Layout::C},
             Case{"agreement below 0.75", measures(20, 20, 23, a, a, a, 0.7f), Layout::A},
             Case{"C/A below 1.15", measures(20, 20, 22, a, a, a, 1.0f), Layout::A},
             Case{"confC beyond the margin", measures(20, 20, 23, a, a, a + 0.05f, 1.0f), Layout::A},
             Case{"B/A exactly 0.6 and a better confB", measures(20, 12, 20, a, a + 0.01f, a, 1.0f), Layout::B},
             Case{"B/A exactly 0.9", measures(20, 18, 20, a, a + 0.01f, a, 1.0f), Layout::B},
             Case{"confB exactly confA + 0.001", measures(20, 12, 20, a, a + 0.001f, a, 1.0f), Layout::A},
             Case{"B/A below 0.6", measures(20, 11, 20, a, 0.99f, a, 1.0f), Layout::A},
             Case{"B/A above 0.9", measures(20, 19, 20, a, 0.99f, a, 1.0f), Layout::A},
             Case{"C is tested before B", measures(20, 12, 23, a, 0.99f, a, 1.0f), Layout::C},
         }) {
        EXPECT_EQ(ChunkProcessor::chooseLayout(c.m), c.expected) << c.name;
    }
}

TEST(DualDecodeArbitration, AnEmptyLayoutAProbeKeepsALayoutAndSaysSo) {
    const std::vector<std::vector<ChunkToken>> none{{}, {}};
    const std::vector<std::vector<ChunkToken>> some{{{5, 10, 0.5f, 1}}, {{6, 20, 1.0f, 1}}};
    const Measures m = ChunkProcessor::measureProbe(none, some, some, 12);
    EXPECT_EQ(m.nA, 0);
    EXPECT_EQ(ChunkProcessor::chooseLayout(m), Layout::A);
    EXPECT_EQ(ChunkProcessor::probeLogLine(m, Layout::A),
              "[dual-decode probe] A=(n=0, conf=-inf) B=(n=2, conf=0.75) C=(n=2, conf=0.75) B/A=1.0 C/A=1.0 "
              "C-agree=1.0 -> A");
}

// One token of layout A is enough to measure by: its confidence, and B and C counted against it.
TEST(DualDecodeArbitration, OneLayoutATokenIsMeasuredAgainst) {
    const std::vector<std::vector<ChunkToken>> one{{{5, 10, 0.25f, 1}}, {}};
    const std::vector<std::vector<ChunkToken>> two{{{5, 10, 0.5f, 1}}, {{6, 20, 1.0f, 1}}};
    const std::vector<std::vector<ChunkToken>> three{{{5, 10, 0.5f, 1}, {7, 15, 0.5f, 1}}, {{6, 20, 0.5f, 1}}};
    const Measures m = ChunkProcessor::measureProbe(one, two, three, 12);
    EXPECT_EQ(m.nA, 1);
    EXPECT_FLOAT_EQ(m.confA, 0.25f);
    EXPECT_FLOAT_EQ(m.ratioBA, 2.0f);
    EXPECT_FLOAT_EQ(m.ratioCA, 3.0f);
    EXPECT_FLOAT_EQ(m.agreement, 1.0f);
}

TEST(DualDecodeArbitration, AgreementCountsLayoutATokensMatchedWithinTheTolerance) {
    const std::vector<std::vector<ChunkToken>> a{{{5, 100, 1, 1}, {6, 110, 1, 1}}, {{7, 300, 1, 1}, {8, 320, 1, 1}}};
    // Same id within 12 frames: 5 (12 away) and 7 (exact); 6 is 13 away; 8 has another id.
    const std::vector<std::vector<ChunkToken>> c{{{5, 112, 1, 1}, {6, 123, 1, 1}}, {{7, 300, 1, 1}, {9, 320, 1, 1}}};
    const Measures m = ChunkProcessor::measureProbe(a, a, c, 12);
    EXPECT_FLOAT_EQ(m.agreement, 0.5f);
    // Tokens of C at another probe index do not count.
    const std::vector<std::vector<ChunkToken>> swapped{c[1], c[0]};
    EXPECT_FLOAT_EQ(ChunkProcessor::measureProbe(a, a, swapped, 12).agreement, 0.0f);
}

// Records every chunk decode and answers with the scripted tokens of the frames the decode may
// emit: from the emission start (or the window's first frame) up to its last audio frame.
struct ScriptedFrames {
    std::map<int, std::pair<int, float>> tokens;  // global frame -> id, confidence
    std::vector<ChunkProcessor::ChunkInferenceRequest> calls;

    ChunkProcessor::ChunkInference inference() {
        return [this](const ChunkProcessor::ChunkInferenceRequest& r, std::stop_token) {
            calls.push_back(r);
            calls.back().samples.clear();
            EXPECT_EQ(r.samples.size(), 240000u);
            ChunkProcessor::ChunkInferenceOutput out;
            out.encoderSequenceLength = 188;
            const int first = r.emitTokensAfterGlobalFrame.value_or(r.globalFrameOffset);
            const int end = r.globalFrameOffset + r.actualAudioFrames;
            for (const auto& [frame, token] : tokens) {
                if (frame < first || frame >= end) continue;
                out.ySequence.push_back(token.first);
                out.timestamps.push_back(frame);
                out.tokenConfidences.push_back(token.second);
                out.tokenDurations.push_back(1);
            }
            return out;
        };
    }
};

// Loud, even audio (no frame quieter than the others) of `total` samples.
std::vector<float> loudAudio(std::size_t total) {
    std::vector<float> audio(total);
    for (std::size_t i = 0; i < total; ++i) audio[i] = 0.5f * std::sin(0.17f * static_cast<float>(i));
    return audio;
}

ChunkProcessor over(std::vector<float> samples) {
    return ChunkProcessor::standard(std::make_shared<ArrayAudioSampleSource>(std::move(samples)));
}

TEST(DualDecodeArbitration, LastChunkIsFilledBackwardsAndCutAtTheSpeechEnd) {
    const ChunkProcessor p = over(loudAudio(500000));
    ScriptedFrames script;
    script.tokens = {{300, {5, 1.0f}}, {330, {7, 0.9f}}};
    const auto tokens = p.decodeOneChunk(414720, 239360, 0, 500000, script.inference(), 2, 240000, std::nullopt);
    ASSERT_EQ(script.calls.size(), 1u);
    const auto& last = script.calls[0];
    EXPECT_EQ(last.originalLength, 238880);  // read from 261,120: 153,600 samples of left context
    EXPECT_EQ(last.actualAudioFrames, 187);
    EXPECT_EQ(last.globalFrameOffset, 204);
    EXPECT_EQ(last.emitTokensAfterGlobalFrame, 324);
    EXPECT_EQ(last.initialTimeIndexOverride, 0);
    EXPECT_TRUE(last.isLastChunk);
    EXPECT_EQ(tokens, (std::vector<ChunkToken>{{7, 330, 0.9f, 1}}));  // frame 300 lies in the left context

    p.decodeOneChunk(414720, 239360, 0, 450000, script.inference(), 2, 240000, std::nullopt);
    const auto& cut = script.calls[1];
    EXPECT_EQ(cut.originalLength, 239360);  // 211,200 to the frame end 450,560, nothing later
    EXPECT_EQ(cut.globalFrameOffset, 165);
    EXPECT_FALSE(cut.isLastChunk);

    // A warm-up prefix: 8,960 samples before the start are decoded, nothing in them is emitted.
    p.decodeOneChunk(207360, 239360, 8960, 500000, script.inference(), 2, 240000, std::nullopt);
    const auto& warm = script.calls[2];
    EXPECT_EQ(warm.originalLength, 239360);
    EXPECT_EQ(warm.globalFrameOffset, 155);
    EXPECT_EQ(warm.emitTokensAfterGlobalFrame, 162);
    EXPECT_EQ(warm.initialTimeIndexOverride, 0);
    EXPECT_FALSE(warm.isLastChunk);
    // Without one, the decoder is left to start where it would.
    p.decodeOneChunk(207360, 239360, 0, 500000, script.inference(), 2, 240000, std::nullopt);
    EXPECT_FALSE(script.calls[3].emitTokensAfterGlobalFrame);
    EXPECT_FALSE(script.calls[3].initialTimeIndexOverride);

    // Speech ending inside a chunk that is not the last fills nothing backwards: only the last
    // chunk reads earlier audio.
    p.decodeOneChunk(207360, 239360, 0, 307360, script.inference(), 2, 240000, std::nullopt);
    EXPECT_EQ(script.calls[4].globalFrameOffset, 162);
    EXPECT_FALSE(script.calls[4].emitTokensAfterGlobalFrame);
    EXPECT_EQ(script.calls[4].originalLength, 239360);

    // A chunk starting at the end reads and decodes nothing.
    EXPECT_TRUE(p.decodeOneChunk(500000, 239360, 0, 500000, script.inference(), 2, 240000, std::nullopt).empty());
    EXPECT_EQ(script.calls.size(), 5u);
}

TEST(DualDecodeArbitration, MisalignedDecoderOutputEndsTheRun) {
    const ChunkProcessor p = over(loudAudio(300000));
    const ChunkProcessor::ChunkInference broken = [](const ChunkProcessor::ChunkInferenceRequest&, std::stop_token) {
        ChunkProcessor::ChunkInferenceOutput out;
        out.ySequence = {5, 6};
        out.timestamps = {1};
        out.tokenConfidences = {1, 1};
        out.encoderSequenceLength = 188;
        return out;
    };
    try {
        p.decodeOneChunk(0, 239360, 0, 300000, broken, 2, 240000, std::nullopt);
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_STREQ(e.what(), "ASR processing failed: Token, timestamp, and confidence arrays are misaligned");
    }
}

class DualDecodeRun : public ::testing::Test {
protected:
    DualDecodeRun() {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        platform::SystemLog::shared().clear();
        testing::TinySetOptions options;
        options.version = AsrModelVersion::v3;
        testing::writeTinyModelSet(tmp / "set", options);
    }
    ~DualDecodeRun() override { platform::SystemLog::shared().setEcho(nullptr); }

    std::vector<std::string> probeLines() const {
        std::vector<std::string> out;
        for (const auto& e : platform::SystemLog::shared().entries())
            if (e.category == "ChunkProcessor" && e.message.rfind("[dual-decode probe]", 0) == 0) out.push_back(e.message);
        return out;
    }

    platform::ml::testing::TempFolder tmp;
};

TEST_F(DualDecodeRun, TheGridLayoutWinsWhenItHearsMoreOfTheSameWords) {
    // Loud audio with a quiet gap at [196,000, 204,000): layout A moves its second chunk to
    // 198,400 (frame 155), the grid keeps 207,360 (frame 162) and so also hears frames 342 to 348.
    std::vector<float> audio = loudAudio(500000);
    std::fill(audio.begin() + 196000, audio.begin() + 204000, 0.0f);
    const ChunkProcessor p = over(audio);
    ScriptedFrames script;
    const int words[] = {7, 8, 10};
    for (int f = 170; f < 190; ++f) script.tokens[f] = {words[f % 3], 0.5f};
    for (int f = 342; f < 348; ++f) script.tokens[f] = {words[f % 3], 0.5f};

    AsrManager asr(ASRConfig::defaults(), AsrModels::loadFromFolder(tmp / "set", AsrModelVersion::v3));
    std::vector<double> progress;
    const ASRResult result = p.processWithDualDecodeArbitration(
        asr, script.inference(), 2, 240000, std::chrono::steady_clock::now(), [&](double f) { progress.push_back(f); });

    const auto lines = probeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[dual-decode probe] A=(n=26, conf=0.5) B=(n=26, conf=0.5) C=(n=32, conf=0.5) "
                        "B/A=1.0 C/A=1.2307693 C-agree=1.0 -> C");
    // Chunk 0, layout A's two probe chunks, and the grid's own second chunk; B and C's last
    // chunk are the same as A's and are not decoded again.
    ASSERT_EQ(script.calls.size(), 4u);
    EXPECT_EQ(script.calls[1].globalFrameOffset, 155);  // A's second chunk
    EXPECT_EQ(script.calls[2].globalFrameOffset, 162);  // the grid's
    EXPECT_EQ(script.calls[3].globalFrameOffset, 204);  // the last chunk, filled backwards
    // Three layout-A chunks: two probe chunks, then nothing left to decode.
    EXPECT_EQ(progress, (std::vector<double>{1.0 / 3.0, 1.0}));
    ASSERT_TRUE(result.tokenTimings);
    EXPECT_EQ(result.tokenTimings->size(), 26u);  // every scripted word once
    EXPECT_DOUBLE_EQ(result.duration, 500000.0 / 16000.0);
}

// The grid agrees with layout A only on words it hears within half the overlap (12 frames) of
// where A heard them: heard 12 frames later it is chosen, 13 or 25 frames later it is not.
TEST_F(DualDecodeRun, TheGridAgreesOnlyOnWordsWithinHalfTheOverlap) {
    std::vector<float> audio = loudAudio(500000);
    std::fill(audio.begin() + 196000, audio.begin() + 204000, 0.0f);
    const ChunkProcessor p = over(audio);
    struct Case {
        int shift;
        const char* agreement;
        const char* choice;
    };
    for (const Case c : {Case{12, "C-agree=1.0", "-> C"}, Case{13, "C-agree=0.23076923", "-> A"},
                         Case{25, "C-agree=0.23076923", "-> A"}}) {
        SCOPED_TRACE(c.shift);
        platform::SystemLog::shared().clear();
        ScriptedFrames script;
        // A word of its own on every frame, so none matches another frame's.
        for (int f = 170; f < 190; ++f) script.tokens[f] = {100 + f, 0.5f};
        for (int f = 342; f < 348; ++f) script.tokens[f] = {100 + f, 0.5f};
        auto scripted = script.inference();
        const ChunkProcessor::ChunkInference inference = [&](const ChunkProcessor::ChunkInferenceRequest& r,
                                                             std::stop_token stop) {
            auto out = scripted(r, stop);
            if (r.globalFrameOffset == 162)  // the grid's second chunk hears every word later
                for (int& t : out.timestamps) t += c.shift;
            return out;
        };
        AsrManager asr(ASRConfig::defaults(), AsrModels::loadFromFolder(tmp / "set", AsrModelVersion::v3));
        p.processWithDualDecodeArbitration(asr, inference, 2, 240000, std::chrono::steady_clock::now(), {});
        const auto lines = probeLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.agreement), std::string::npos) << lines[0];
        EXPECT_TRUE(lines[0].ends_with(c.choice)) << lines[0];
    }
}

TEST_F(DualDecodeRun, TheDriverTakesThisPathOnlyWhenConfiguredForAV3Set) {
    const auto audio = testing::scriptedAudio({{20, 5, 1, 1}, {21, 6, 1, 1}, {200, 7, 1, 1}}, 8192, 320000);
    for (const bool on : {false, true}) {
        platform::SystemLog::shared().clear();
        ASRConfig config;
        config.dualDecodeArbitration = on;
        config.seamGapRepair = false;
        AsrManager asr(config, AsrModels::loadFromFolder(tmp / "set", AsrModelVersion::v3));
        TdtDecoderState state(2);
        EXPECT_EQ(asr.transcribe(audio, state).text, "hello world") << on;
        EXPECT_EQ(probeLines().size(), on ? 1u : 0u);
    }
}

// The run decodes on the first worker of the pool it is given, and on the caller's recogniser
// only when the pool is empty or its first place is not filled. A caller whose own models are
// released still gets the text its worker hears (its vocabulary spells it).
TEST_F(DualDecodeRun, TheRunDecodesOnTheFirstWorkerOfItsPool) {
    const auto audio = testing::scriptedAudio({{20, 5, 1, 1}, {21, 6, 1, 1}, {200, 7, 1, 1}}, 8192, 320000);
    const ChunkProcessor p = over(audio);
    auto run = [&](AsrManager& caller, const std::vector<std::shared_ptr<AsrManager>>& workers) {
        return p.processWithDualDecodeArbitration(caller, workers, 2, 240000, AsrModelVersion::v3,
                                                  std::chrono::steady_clock::now());
    };

    AsrManager released(ASRConfig::defaults(), AsrModels::loadFromFolder(tmp / "set", AsrModelVersion::v3));
    const std::shared_ptr<AsrManager> worker = released.makeWorkerClone();
    ASSERT_TRUE(worker);
    released.cleanup();
    EXPECT_FALSE(released.isAvailable());
    EXPECT_EQ(run(released, {worker}).text, "hello world");
    // Without a worker the caller's own models decode: released, it has none.
    EXPECT_THROW(run(released, {}), ASRError);
    EXPECT_THROW(run(released, {nullptr}), ASRError);

    AsrManager loaded(ASRConfig::defaults(), AsrModels::loadFromFolder(tmp / "set", AsrModelVersion::v3));
    EXPECT_EQ(run(loaded, {}).text, "hello world");
    EXPECT_EQ(run(loaded, {nullptr}).text, "hello world");
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// A stop requested while the run decodes ends it at the next check: after the first chunk,
// inside the probe, or in the chunks after the choice. No chunk starts after the stop has been
// seen, and the run throws Cancelled rather than returning a partial text.
TEST_F(DualDecodeRun, AStopEndsTheRunAtItsNextCheck) {
    const std::vector<float> audio = loudAudio(1200000);
    AsrManager asr(ASRConfig::defaults(), AsrModels::loadFromFolder(tmp / "set", AsrModelVersion::v3));
    const ChunkProcessor p = over(audio);

    ScriptedFrames whole;
    for (int f = 10; f < 900; f += 7) whole.tokens[f] = {7 + f % 3, 0.5f};
    p.processWithDualDecodeArbitration(asr, whole.inference(), 2, 240000, std::chrono::steady_clock::now(), {});
    const std::size_t all = whole.calls.size();
    ASSERT_GE(all, 5u) << "the run needs chunks after its probe";

    for (std::size_t stopAfter : {std::size_t{1}, std::size_t{2}, all - 1}) {
        SCOPED_TRACE(stopAfter);
        ScriptedFrames script;
        script.tokens = whole.tokens;
        std::stop_source source;
        auto scripted = script.inference();
        const ChunkProcessor::ChunkInference inference = [&](const ChunkProcessor::ChunkInferenceRequest& r,
                                                               std::stop_token stop) {
            auto out = scripted(r, stop);
            if (script.calls.size() == stopAfter) source.request_stop();
            return out;
        };
        std::vector<double> progress;
        EXPECT_THROW(p.processWithDualDecodeArbitration(asr, inference, 2, 240000, std::chrono::steady_clock::now(),
                                                        [&](double f) { progress.push_back(f); }, std::nullopt,
                                                        source.get_token()),
                     platform::Cancelled);
        // A stop inside the probe ends the probe: its end is never reported.
        if (stopAfter <= 2) EXPECT_EQ(progress.size(), 1u);
        EXPECT_LT(script.calls.size(), all);
        // A probe decodes up to three layouts between two checks; elsewhere a stop is seen at once.
        EXPECT_LE(script.calls.size(), stopAfter + 2);
        if (stopAfter == 1) EXPECT_EQ(script.calls.size(), 1u);
    }
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// Layout B from start to finish: quiet gaps just before each grid point put every layout-A
// start in a gap with speech right after it, so layout B decodes each with a warm-up prefix.
// Its probe hears fewer but surer tokens (B/A within 0.6 to 0.9, more confident), the grid's
// hears nothing, and B is chosen: every later chunk is decoded from B's starts with its warm-up.
TEST_F(DualDecodeRun, LayoutBWinsAndDecodesEveryLaterChunkWithItsWarmUp) {
    std::vector<float> audio = loudAudio(1200000);
    for (std::int64_t k = 1; k * 207360 < 1200000; ++k)
        std::fill(audio.begin() + (k * 207360 - 3780), audio.begin() + (k * 207360 + 1220), 0.0f);
    const ChunkProcessor p = over(audio);
    ScriptedFrames script;
    for (int f = 5; f < 930; f += 2) script.tokens[f] = {7 + f % 3, 0.5f};
    auto scripted = script.inference();
    const ChunkProcessor::ChunkInference inference = [&](const ChunkProcessor::ChunkInferenceRequest& r,
                                                         std::stop_token stop) {
        auto out = scripted(r, stop);
        const bool warm = r.emitTokensAfterGlobalFrame && !r.isLastChunk;
        if (warm) {
            // Four tokens in five, each surer.
            ChunkProcessor::ChunkInferenceOutput kept;
            kept.encoderSequenceLength = out.encoderSequenceLength;
            for (std::size_t i = 0; i < out.ySequence.size(); ++i) {
                if (i % 5 == 4) continue;
                kept.ySequence.push_back(out.ySequence[i]);
                kept.timestamps.push_back(out.timestamps[i]);
                kept.tokenConfidences.push_back(0.9f);
                kept.tokenDurations.push_back(out.tokenDurations[i]);
            }
            return kept;
        }
        return out;
    };
    AsrManager asr(ASRConfig::defaults(), AsrModels::loadFromFolder(tmp / "set", AsrModelVersion::v3));
    const ASRResult result =
        p.processWithDualDecodeArbitration(asr, inference, 2, 240000, std::chrono::steady_clock::now(), {});
    const auto lines = probeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("B/A=0.7659575"), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("-> B")) << lines[0];
    // The probe decodes each of its chunks in the three layouts; after it, only B's start (with
    // its 8,960-sample warm-up: emission begins 7 frames in) and the last chunk are decoded.
    ASSERT_GE(script.calls.size(), 3u);
    const auto& after = script.calls[script.calls.size() - 2];
    ASSERT_TRUE(after.emitTokensAfterGlobalFrame);
    EXPECT_EQ(*after.emitTokensAfterGlobalFrame, after.globalFrameOffset + 7);
    EXPECT_EQ(after.initialTimeIndexOverride, 0);
    EXPECT_FALSE(after.isLastChunk);
    EXPECT_TRUE(script.calls.back().isLastChunk);
    for (const auto& c : script.calls)
        EXPECT_NE(c.globalFrameOffset, after.globalFrameOffset + 7) << "layout A's start decoded after the probe";
    // The text of that chunk is B's: its surer tokens, none of layout A's.
    ASSERT_TRUE(result.tokenTimings);
    const double from = *after.emitTokensAfterGlobalFrame * 0.08 + 1.0;
    const double to = *script.calls.back().emitTokensAfterGlobalFrame * 0.08 - 1.0;
    int sure = 0, unsure = 0;
    for (const auto& t : *result.tokenTimings)
        if (t.startTime > from && t.startTime < to) (t.confidence > 0.8f ? sure : unsure)++;
    EXPECT_GT(sure, 20);
    EXPECT_EQ(unsure, 0);
}

}  // namespace
}  // namespace ostrel
