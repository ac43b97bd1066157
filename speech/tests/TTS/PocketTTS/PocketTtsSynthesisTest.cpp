#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "TTS/PocketTTS/support/BoundedFrames.hpp"
#include "TTS/PocketTTS/support/PocketTtsPackFixture.hpp"
#include "platform/SystemLog.hpp"
#include "speech/TTS/PocketTTS/PocketTtsFrameRule.hpp"
#include "speech/TTS/PocketTTS/PocketTtsSession.hpp"
#include "speech/TTS/PocketTTS/PocketTtsSynthesizer.hpp"
#include "speech/TTS/PocketTTS/PocketTtsTextPreparation.hpp"
#include "speech/TTS/Shared/AudioPostProcessor.hpp"

#include <chrono>
#include <thread>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
namespace synth = PocketTtsSynthesizer;
using testing::EosScript;

std::vector<synth::AudioFrame> frames(PocketTtsManager& m, const std::string& text, std::uint64_t seed, int maxTokens = 50) {
    return synth::withModelStore<std::vector<synth::AudioFrame>>(m.modelStore(), [&] {
        return synth::synthesizeStreaming(text, std::string("alba"), 0.7f, seed, maxTokens, PocketTtsLanguage::english)
            .collect();
    });
}

std::vector<int> indices(const std::vector<synth::AudioFrame>& f, int chunk) {
    std::vector<int> out;
    for (const auto& x : f)
        if (x.chunkIndex == chunk) out.push_back(x.frameIndex);
    return out;
}

// The one rule of every frame loop: frames go on for the pad count + 2 steps from the first logit
// above -4 (that step's own frame included), the first detection stands, and the cap ends the chunk.
TEST(PocketTtsFrameRule, FramesAfterTheFirstEndOfSpeechAndTheCap) {
    synth::FrameRule rule("Hi", 3);  // (1 + 2) x 12.5 → 37 frames at most; 3 + 2 after detection
    EXPECT_EQ(rule.maxFrames(), 37);
    EXPECT_FALSE(rule.detectsEndOfSpeech(0, -4.0f));
    EXPECT_FALSE(rule.detectsEndOfSpeech(1, NAN));
    EXPECT_FALSE(rule.endsBefore(1));
    EXPECT_TRUE(rule.detectsEndOfSpeech(4, -3.99f));
    EXPECT_FALSE(rule.detectsEndOfSpeech(5, 10.0f));
    EXPECT_EQ(rule.eosStep(), 4);
    EXPECT_FALSE(rule.endsBefore(8));
    EXPECT_TRUE(rule.endsBefore(9));
    EXPECT_FALSE(rule.isLast(35));
    EXPECT_TRUE(rule.isLast(36));
    synth::FrameRule ordinary("One two three four five six", 1);  // (6 + 2) x 12.5 = 100
    EXPECT_EQ(ordinary.maxFrames(), 100);
    EXPECT_TRUE(ordinary.detectsEndOfSpeech(0, 0.0f));
    EXPECT_FALSE(ordinary.endsBefore(2));
    EXPECT_TRUE(ordinary.endsBefore(3));
}

TEST(PocketTtsNoise, TheGeneratorIsBitExact) {
    synth::SeededRNG a(0), b(0);
    EXPECT_NE(a.state[0] | a.state[1] | a.state[2] | a.state[3], 0u);
    EXPECT_EQ(a.next(), b.next());
    // SplitMix64 of seed 0 gives the well-known first word.
    EXPECT_EQ(synth::SeededRNG(0).state[0], 0xE220A8397B1DCDAFull);
    // Seed 42, computed apart from this code: the whole seeded state, the first xoshiro256**
    // outputs, the first bounded draws and the first noise values at temperature 0.7.
    const synth::SeededRNG seeded(42);
    EXPECT_EQ(std::vector<std::uint64_t>(seeded.state, seeded.state + 4),
              (std::vector<std::uint64_t>{0xBDD732262FEB6E95ull, 0x28EFE333B266F103ull, 0x47526757130F9F52ull,
                                          0x581CE1FF0E4AE394ull}));
    synth::SeededRNG words(42);
    for (std::uint64_t want : {0x15780B2E0C2EC716ull, 0x6104D9866D113A7Eull, 0xAE17533239E499A1ull, 0xECB8AD4703B360A1ull})
        EXPECT_EQ(words.next(), want);
    synth::SeededRNG draws(42);
    for (std::uint32_t want : {798407u, 7147834u, 3794073u, 242528u}) EXPECT_EQ(synth::boundedDraw(draws), want);
    synth::SeededRNG pinned(42);
    const auto noise = synth::gaussianNoise(pinned, 0.7f);
    const std::vector<float> want = {-1.84582186f, 1.43669474f, 0.410573453f, 1.063236f};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(noise[i], want[i], 2e-6f) << i;
    synth::SeededRNG r(42), s(42);
    EXPECT_EQ(synth::gaussianNoise(r, 0.7f), synth::gaussianNoise(s, 0.7f));
    synth::SeededRNG z(1);
    for (float v : synth::gaussianNoise(z, 0.0f)) EXPECT_EQ(v, 0.0f);
    synth::SeededRNG t(5);
    for (int i = 0; i < 1000; ++i) EXPECT_LE(synth::boundedDraw(t), 16777216u);
    // Seed 13925861 draws 0 first: u1 is then the smallest positive float, never 0 or below, so the
    // value is finite, the largest the draws can give: sqrt(-2 ln 2^-149) x cos(2 pi u2).
    synth::SeededRNG edgeDraws(13925861);
    ASSERT_EQ(synth::boundedDraw(edgeDraws), 0u);
    const double u2 = synth::boundedDraw(edgeDraws) / 16777216.0;
    synth::SeededRNG edge(13925861);
    const float largest = synth::gaussianNoise(edge, 1.0f)[0];
    EXPECT_NEAR(largest, std::sqrt(2.0 * 149.0 * std::log(2.0)) * std::cos(2.0 * std::numbers::pi * u2), 1e-3);
    // A product whose low half equals the threshold 2^32 mod (2^24 + 1) = 16,776,961 is kept, not
    // drawn again. The only such word is 0xFFFFFF01, and its draw is the top of the range, 2^24.
    // Seed 1986453864991978616 gives it first (found by inverting the seeding, outside the suite).
    constexpr std::uint64_t thresholdSeed = 1986453864991978616ull;
    synth::SeededRNG thresholdWord(thresholdSeed);
    ASSERT_EQ(thresholdWord.next() & 0xFFFFFFFFull, 0xFFFFFF01ull);
    ASSERT_EQ((0xFFFFFF01ull * 16777217ull) & 0xFFFFFFFFull, 16776961ull);
    synth::SeededRNG thresholdDraws(thresholdSeed);
    EXPECT_EQ(synth::boundedDraw(thresholdDraws), 16777216u);
    synth::SeededRNG afterThreshold(thresholdSeed);
    afterThreshold.next();
    EXPECT_EQ(thresholdDraws.next(), afterThreshold.next());  // one word consumed, not two
}

class PocketTtsSynthesisTest : public testing::PocketTtsPackFixture {};

TEST_F(PocketTtsSynthesisTest, EndOfSpeechAtStepZeroGivesFiveFramesAShortChunkAndThreeAnOrdinaryOne) {
    auto& m = manager({.eos = EosScript::always});
    // Two short chunks (a budget of 20 tokens): detection at step 0, then 5 frames each.
    const auto f = frames(m, "Aaaa bbbb. Cccc dddd.", 7, 20);
    ASSERT_EQ(f.size(), 10u);
    EXPECT_EQ(indices(f, 0), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(indices(f, 1), (std::vector<int>{0, 1, 2, 3, 4}));
    for (const auto& x : f) {
        EXPECT_EQ(x.chunkCount, 2);
        EXPECT_FALSE(x.utteranceIndex);
        EXPECT_EQ(x.samples.size(), 1920u);
    }
    // An ordinary chunk of five words: 3 frames.
    EXPECT_EQ(frames(m, "one two three four five", 7).size(), 3u);
}

TEST_F(PocketTtsSynthesisTest, WithoutEndOfSpeechAChunkRunsToItsCap) {
    auto& m = manager({.eos = EosScript::never});
    const auto f = frames(m, "Hello", 3);
    ASSERT_EQ(f.size(), 37u);
    EXPECT_EQ(f.back().frameIndex, 36);
}

TEST_F(PocketTtsSynthesisTest, TheSameSeedGivesTheSameNoise) {
    auto& m = manager({.eos = EosScript::always});
    const auto a = frames(m, "Hi there.", 11);
    const auto b = frames(m, "Hi there.", 11);
    const auto c = frames(m, "Hi there.", 12);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].samples, b[i].samples);
    EXPECT_NE(a[0].samples, c[0].samples);
    // The flow decoder adds the noise to what the step gave, which no seed changes: frame 0 of the
    // two seeds differs by the difference of their first 32 noise values.
    synth::SeededRNG rng11(11), rng12(12);
    const auto n11 = synth::gaussianNoise(rng11, 0.7f);
    const auto n12 = synth::gaussianNoise(rng12, 0.7f);
    for (std::size_t i = 0; i < 32; ++i) EXPECT_NEAR(a[0].samples[i] - c[0].samples[i], n11[i] - n12[i], 1e-5f) << i;
}

TEST_F(PocketTtsSynthesisTest, TheWavIsPeakNormalisedSixteenBitAt24kHz) {
    auto& m = manager({.eos = EosScript::always});
    const auto result = m.synthesizeDetailed("Hello", std::nullopt, 0.7f, false);
    EXPECT_EQ(result.frameCount, 5);
    const auto& w = result.audio;
    ASSERT_EQ(w.size(), 44u + result.samples.size() * 2);
    EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
    std::uint32_t rate;
    std::uint16_t bits;
    std::memcpy(&rate, w.data() + 24, 4);
    std::memcpy(&bits, w.data() + 34, 2);
    EXPECT_EQ(rate, 24000u);
    EXPECT_EQ(bits, 16);
    int peak = 0;
    for (std::size_t i = 44; i + 1 < w.size(); i += 2) {
        std::int16_t v;
        std::memcpy(&v, w.data() + i, 2);
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    EXPECT_EQ(peak, 32767);
    // The stand-in's audio goes past full scale, so clipping alone would also reach 32767: every
    // sample must be its own value over the peak, which clipping would not give.
    float top = 0;
    for (float v : result.samples) top = std::max(top, std::fabs(v));
    ASSERT_GT(top, 1.0f);
    std::size_t unclipped = 0;
    for (std::size_t i = 0; i < result.samples.size(); ++i) {
        std::int16_t v;
        std::memcpy(&v, w.data() + 44 + 2 * i, 2);
        const float scaled = result.samples[i] / top;
        const auto want = scaled < 1 ? static_cast<std::int16_t>(std::max(scaled, -1.0f) * 32767.0f) : std::int16_t{32767};
        ASSERT_EQ(v, want) << i;
        const float raw = result.samples[i];
        unclipped += v != (raw < 1 ? static_cast<std::int16_t>(std::max(raw, -1.0f) * 32767.0f) : std::int16_t{32767});
    }
    EXPECT_GT(unclipped, result.samples.size() / 2);
}

// De-essing is the rumble filter at 80 Hz, then the 6 kHz shelf of -3 dB whose coefficients are
// written here, applied to the samples the same seed gives without it.
TEST_F(PocketTtsSynthesisTest, DeEssingShelvesTheUtteranceAt6kHz) {
    auto& m = manager({.eos = EosScript::always});
    auto speak = [&](bool deEss) {
        return synth::withModelStore<synth::SynthesisResult>(m.modelStore(), [&] {
            return synth::synthesize("Hello there.", std::string("alba"), 0.7f, 3, deEss, 50, PocketTtsLanguage::english);
        });
    };
    const auto plain = speak(false);
    const auto shelved = speak(true);
    ASSERT_EQ(plain.frameCount, shelved.frameCount);
    ASSERT_EQ(plain.samples.size(), shelved.samples.size());
    std::vector<float> expected = plain.samples;
    AudioPostProcessor::removeRumble(expected, 24000, 80);
    const double b0 = 0.84139514, b1 = 0.085031606, b2 = 0.14581876, a1 = -0.10106043, a2 = 0.17330593;
    double z1 = 0, z2 = 0;
    for (auto& x : expected) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        x = static_cast<float>(y);
    }
    double peak = 0, furthest = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        peak = std::max(peak, std::abs(static_cast<double>(expected[i])));
        furthest = std::max(furthest, std::abs(static_cast<double>(shelved.samples[i]) - expected[i]));
    }
    ASSERT_GT(peak, 0.1);
    EXPECT_LT(furthest, 2e-6 * peak);
    EXPECT_NE(plain.samples, shelved.samples);
}

TEST_F(PocketTtsSynthesisTest, DroppingTheStreamStopsGeneration) {
    auto& m = manager({.eos = EosScript::never});
    auto stream = synth::withModelStore<synth::FrameStream>(m.modelStore(), [&] {
        return synth::synthesizeStreaming("one two three four five six", std::string("alba"), 0.7f, 1, 50,
                                          PocketTtsLanguage::english);
    });
    ASSERT_TRUE(stream.next());
    stream.close();  // returns once generation has stopped
    int rest = 0;
    while (stream.next()) ++rest;
    EXPECT_EQ(rest, 0);  // frames nobody will read are dropped
}

TEST_F(PocketTtsSynthesisTest, StreamingNeedsABoundStore) {
    try {
        synth::synthesizeStreaming("x", PocketTtsVoiceData{}, 0.7f, 1, 50, PocketTtsLanguage::english);
        FAIL();
    } catch (const PocketTTSError& e) {
        EXPECT_STREQ(e.what(), "Processing failed: PocketTtsSynthesizer requires a model store context.");
    }
}

class PocketTtsSessionTest : public testing::PocketTtsPackFixture {};

TEST_F(PocketTtsSessionTest, ThreeTextsGiveThreeUtterancesAndBlankTextIsSkipped) {
    auto& m = manager({.eos = EosScript::always});
    auto session = m.makeSession(std::nullopt, 0.7f, 5);
    platform::SystemLog::shared().clear();
    session->enqueue("First one.");
    session->enqueue("   \n ");
    session->enqueue("\u00A0\u3000\u2003\u00A0");  // no-break, ideographic and em spaces only
    session->enqueue("\u3000 Second one. \n\t ");
    session->enqueue("Third one.");
    session->finish();
    session->enqueue("Ignored after finish.");
    const auto all = testing::collectWithin(session->frames());
    std::vector<std::string> enqueued;
    for (const auto& e : platform::SystemLog::shared().entries())
        if (e.message.rfind("Session enqueued", 0) == 0) enqueued.push_back(e.message);
    // Blank texts are skipped; the others are logged and spoken trimmed.
    EXPECT_EQ(enqueued, (std::vector<std::string>{"Session enqueued 'First one.', 1 chunk(s)",
                                                  "Session enqueued 'Second one.', 1 chunk(s)",
                                                  "Session enqueued 'Third one.', 1 chunk(s)"}));
    ASSERT_EQ(all.size(), 15u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].utteranceIndex, static_cast<int>(i / 5));
        EXPECT_EQ(all[i].frameIndex, static_cast<int>(i % 5));
        EXPECT_EQ(all[i].chunkCount, 1);
    }
}

TEST_F(PocketTtsSessionTest, FinishWithNothingQueuedEndsAtOnce) {
    auto& m = manager();
    auto session = m.makeSession();
    session->finish();
    EXPECT_FALSE(testing::nextWithin(session->frames()));
}

TEST_F(PocketTtsSessionTest, CancelEndsTheStreamCleanly) {
    auto& m = manager({.eos = EosScript::never});
    auto session = m.makeSession(std::nullopt, 0.7f, 5);
    session->enqueue("one two three four five six seven eight");
    ASSERT_TRUE(testing::nextWithin(session->frames()));
    session->cancel();
    session->cancel();  // a second cancel returns at once
    std::size_t rest = 0;
    EXPECT_NO_THROW({
        while (testing::nextWithin(session->frames())) ++rest;
    });
    EXPECT_LT(rest, 124u);
}

TEST_F(PocketTtsSessionTest, AFailedChunkEndsTheStreamWithItsError) {
    auto& m = manager({.brokenFlowDecoder = true});
    auto session = m.makeSession();
    session->enqueue("Hello.");
    session->enqueue("Never spoken.");
    try {
        testing::collectWithin(session->frames());
        FAIL();
    } catch (const PocketTTSError& e) {
        EXPECT_STREQ(e.what(), "Processing failed: Missing fused flow decoder latent_final output");
    }
}

TEST_F(PocketTtsSessionTest, AClonedVoiceWithoutBosBeforeVoiceFailsAtCreation) {
    auto& m = manager({.withBosBeforeVoice = false});
    PocketTtsVoiceData cloned;
    cloned.audioPrompt.assign(2 * 1024, 0.1f);
    cloned.promptLength = 2;
    try {
        m.makeSession(cloned);
        FAIL();
    } catch (const PocketTTSError& e) {
        EXPECT_EQ(e.message(),
                  "PocketTTS v1 cloned-voice prefill requires bos_before_voice constant. Re-download the language pack "
                  "to get constants_bin/bos_before_voice.bin");
    }
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// Cache outputs of a shape the model leaves open get no array of ours: the runtime hands them back
// in arrays of its own, and the audio is that of the step whose shapes are fixed.
TEST_F(PocketTtsSynthesisTest, SplitCacheOutputsOfAnOpenShapeComeBackFromTheRuntime) {
    const fs::path lang = languageRoot();
    testing::writeAneCondPrefillModel(lang / "cond_prefill_ane.mlmodelc", 6);
    testing::writeFlowDecoderModel(lang / "flow_decoder_fused.mlmodelc");
    testing::writeMimiDecoderModel(lang / "mimi_decoder.mlmodelc", false);
    testing::writeConstants(lang);
    auto speak = [&](bool open) {
        testing::writeAneFlowLMStepModel(lang / "flowlm_step_ane.mlmodelc", 6, EosScript::always, open);
        PocketTtsManager m("alba", PocketTtsLanguage::english, tmp.path(), PocketTtsPrecision::int8,
                           PocketTtsModelPlacement::ane);
        m.initialize();
        return synth::withModelStore<synth::SynthesisResult>(m.modelStore(), [&] {
            return synth::synthesize("Hello there.", std::string("alba"), 0.7f, 5, false, 50, PocketTtsLanguage::english);
        });
    };
    const auto fixed = speak(false);
    const auto open = speak(true);
    EXPECT_EQ(open.frameCount, 5);
    EXPECT_EQ(open.samples, fixed.samples);
}

TEST_F(PocketTtsSynthesisTest, TheAnePlacementRunsTheSplitLayoutModels) {
    const fs::path lang = languageRoot();
    testing::writeAneCondPrefillModel(lang / "cond_prefill_ane.mlmodelc", 6);
    testing::writeAneFlowLMStepModel(lang / "flowlm_step_ane.mlmodelc", 6, EosScript::always);
    testing::writeFlowDecoderModel(lang / "flow_decoder_fused.mlmodelc");
    testing::writeMimiDecoderModel(lang / "mimi_decoder.mlmodelc", false);
    testing::writeConstants(lang);
    platform::SystemLog::shared().clear();
    PocketTtsManager m("alba", PocketTtsLanguage::english, tmp.path(), PocketTtsPrecision::int8,
                       PocketTtsModelPlacement::ane);
    m.initialize();
    std::vector<std::string> loads;
    for (const auto& e : platform::SystemLog::shared().entries())
        if (e.category == "PocketTtsModelStore" && e.message.rfind("Loaded ", 0) == 0) loads.push_back(e.message);
    EXPECT_EQ(loads, (std::vector<std::string>{"Loaded cond_prefill_ane.mlmodelc (computeUnits=all)",
                                               "Loaded flowlm_step_ane.mlmodelc (computeUnits=cpuAndNeuralEngine)",
                                               "Loaded flow_decoder_fused.mlmodelc (computeUnits=all)",
                                               "Loaded mimi_decoder.mlmodelc (computeUnits=cpuOnly)"}));
    EXPECT_TRUE(m.modelStore().flowLMStepLayerKeys().vCacheKeys);
    const auto result = m.synthesizeDetailed("Hello there friend", std::nullopt, 0.7f, true);
    EXPECT_EQ(result.frameCount, 5);
    // A second request for a cached voice touches no file.
    fs::remove(lang / "constants_bin" / "alba.safetensors");
    EXPECT_NO_THROW(m.synthesize("Hi"));
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

TEST_F(PocketTtsSessionTest, AConsumerThatStopsWaitingStopsTheSession) {
    auto& m = manager({.eos = EosScript::never});
    auto session = m.makeSession(std::nullopt, 0.7f, 5);
    session->enqueue("one two three four five six seven eight");
    session->enqueue("Never reached.");
    ASSERT_TRUE(testing::nextWithin(session->frames()));
    std::stop_source gone;
    gone.request_stop();
    EXPECT_THROW(session->frames().next(gone.get_token()), platform::Cancelled);
    session->cancel();  // the loop has been told to stop already; this only waits for it
    std::size_t rest = 0;
    while (testing::nextWithin(session->frames())) ++rest;
    EXPECT_EQ(rest, 0u);  // the stream ended when its consumer left
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

std::size_t countLogLines(const std::string& category, const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& e : platform::SystemLog::shared().entries())
        if (e.category == category && e.message.rfind(prefix, 0) == 0) ++n;
    return n;
}

std::size_t countExactLogLines(const std::string& category, const std::string& message) {
    std::size_t n = 0;
    for (const auto& e : platform::SystemLog::shared().entries()) n += e.category == category && e.message == message;
    return n;
}

// The log tells where each cache stands after its prefill, when speech ended and how long it is.
TEST_F(PocketTtsSynthesisTest, TheLogTellsWhereEachCacheStandsAndHowLongTheSpeechIs) {
    auto& m = manager({.eos = EosScript::always});
    const auto text = synth::normalizeText("Hi.", false, PocketTtsLanguage::english).text;
    const auto tokens = m.modelStore().constantsShared()->tokenizer.encode(text).size();
    platform::SystemLog::shared().clear();
    m.synthesizeDetailed("Hi.", std::nullopt, 0.7f, false);
    EXPECT_EQ(countExactLogLines("PocketTtsSynthesizer", "KV cache prefilled to position " + std::to_string(2 + tokens)), 1u);
    EXPECT_EQ(countExactLogLines("PocketTtsSynthesizer", "Stream chunk 1 EOS at step 0"), 1u);
    EXPECT_EQ(countLogLines("PocketTtsSynthesizer", "Generated 5 frames in "), 1u);
    EXPECT_EQ(countExactLogLines("PocketTtsSynthesizer", "Audio duration: 0.40s"), 1u);
    auto session = m.makeSession(std::nullopt, 0.7f, 1);
    EXPECT_EQ(countExactLogLines("PocketTtsSynthesizer", "Session voice prefill at position 2"), 1u);
    session->enqueue("Hi.");
    session->finish();
    EXPECT_EQ(testing::collectWithin(session->frames()).size(), 5u);
    EXPECT_EQ(countExactLogLines("PocketTtsSession", "Session chunk 0 EOS at step 0"), 1u);
}

TEST_F(PocketTtsSynthesisTest, ALogitOfExactlyTheThresholdIsNoEndOfSpeech) {
    auto& m = manager({.eos = EosScript::atThreshold});
    const auto f = frames(m, "Hello", 3);
    EXPECT_EQ(f.size(), 37u);  // runs to the cap of a one-word chunk
}

TEST_F(PocketTtsSynthesisTest, AReaderThatStopsWaitingStopsTheGeneration) {
    auto& m = manager({.eos = EosScript::never});
    platform::SystemLog::shared().clear();
    // Four one-word chunks of 37 frames each.
    auto stream = synth::withModelStore<synth::FrameStream>(m.modelStore(), [&] {
        return synth::synthesizeStreaming("Aaaa. Bbbb. Cccc. Dddd.", std::string("alba"), 0.7f, 1, 6,
                                          PocketTtsLanguage::english);
    });
    ASSERT_TRUE(stream.next());
    std::stop_source gone;
    gone.request_stop();
    EXPECT_THROW(stream.next(gone.get_token()), platform::Cancelled);
    // The stream object is still held; its producer lets go of the channel once it has stopped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (stream.channel().use_count() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(stream.channel().use_count(), 1);
    EXPECT_EQ(countLogLines("PocketTtsSynthesizer", "Stream chunk 1/4: "), 1u);
    EXPECT_EQ(countLogLines("PocketTtsSynthesizer", "Stream chunk 2/4: "), 0u);
    EXPECT_FALSE(stream.next());
}

// A voice whose snapshot leaves three cache rows free after the text of "Hi.".
class PocketTtsFullCacheTest : public testing::PocketTtsPackFixture {
protected:
    PocketTtsManager& fullVoiceManager() {
        auto& m = manager({.eos = EosScript::never});
        const auto text = synth::normalizeText("Hi.", false, PocketTtsLanguage::english).text;
        const auto tokens = static_cast<int>(m.modelStore().constantsShared()->tokenizer.encode(text).size());
        testing::writeBytes(languageRoot() / "constants_bin" / "full.safetensors",
                            testing::voiceSafetensors(6, 512, 512 - tokens - 3));
        return m;
    }
};

TEST_F(PocketTtsFullCacheTest, AFullCacheEndsTheChunkAndKeepsItsFrames) {
    auto& m = fullVoiceManager();
    const auto result = synth::withModelStore<synth::SynthesisResult>(m.modelStore(), [&] {
        return synth::synthesize("Hi.", std::string("full"), 0.7f, 1, false, 50, PocketTtsLanguage::english);
    });
    EXPECT_EQ(result.frameCount, 3);
    EXPECT_EQ(result.samples.size(), 3u * 1920);
    auto session = m.makeSession(m.modelStore().voiceData("full"), 0.7f, 3);
    session->enqueue("Hi.");
    session->enqueue("Hi.");
    session->finish();
    const auto spoken = testing::collectWithin(session->frames());
    ASSERT_EQ(spoken.size(), 6u);
    EXPECT_EQ(spoken.back().utteranceIndex, 1);
}

}  // namespace
}  // namespace ostrel
