#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "TTS/PocketTTS/support/BoundedFrames.hpp"
#include "TTS/PocketTTS/support/PocketTtsFixtures.hpp"
#include "TTS/PocketTTS/support/PocketTtsStandInReference.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/Float16.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/TTS/PocketTTS/PocketTtsConstantsLoader.hpp"
#include "speech/TTS/PocketTTS/PocketTtsManager.hpp"
#include "speech/TTS/PocketTTS/PocketTtsModelStore.hpp"
#include "speech/TTS/PocketTTS/PocketTtsSession.hpp"
#include "speech/TTS/PocketTTS/PocketTtsStateEngine.hpp"
#include "speech/TTS/PocketTTS/PocketTtsTextPreparation.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
namespace synth = PocketTtsSynthesizer;
using platform::ml::Model;
using platform::ml::ModelConfiguration;
using platform::ml::testing::TempFolder;
using testing::EosScript;

PocketTtsStateModels loadStateModels(const fs::path& folder) {
    ModelConfiguration p, g;
    p.functionName = "prefill";
    g.functionName = "generate";
    return {Model::load(folder, p), Model::load(folder, g)};
}

class PocketTtsStateEngineTest : public ::testing::Test {
protected:
    void SetUp() override { testing::writeStateModel(tmp / "pocket_state.mlmodelc", 2, EosScript::always); }
    TempFolder tmp;
};

TEST_F(PocketTtsStateEngineTest, PrefillAndFramesMoveThePosition) {
    PocketTtsStateEngine engine(loadStateModels(tmp / "pocket_state.mlmodelc"), 2);
    engine.prefill({}, 0);
    EXPECT_EQ(engine.position(), 0.0f);
    engine.prefill(std::vector<float>(10 * 1024, 1.0f), 300);  // a short list is zero-filled
    EXPECT_EQ(engine.position(), 300.0f);
    std::vector<float> noise(32);
    for (int i = 0; i < 32; ++i) noise[static_cast<std::size_t>(i)] = 0.125f * static_cast<float>(i);
    const auto frame = engine.generateFrame(std::vector<float>(32, 0.0f), noise);
    // The latent is the noise plus half the keys read before the position: 10 rows of 1 in each
    // of the 2 layers, row r weighted 1 + (r mod 8), / 512.
    ASSERT_EQ(frame.latent.size(), 32u);
    const float rows = 2.0f * (36.0f + 3.0f);  // weights 1 ... 8, then 1, 2
    for (std::size_t i = 0; i < 32; ++i) EXPECT_FLOAT_EQ(frame.latent[i], noise[i] + 0.5f * rows / 512.0f) << i;
    EXPECT_EQ(frame.eosLogit, 5.0f);
    EXPECT_EQ(engine.position(), 301.0f);
    try {
        engine.prefill(std::vector<float>(1024 * 300, 0.0f), 300);
        FAIL();
    } catch (const PocketTTSError& e) {
        EXPECT_EQ(e.message(), "PocketTTS KV cache full: 301 of 512 rows in use, 256 more do not fit");
    }
}

// 300 rows go in two predictions, 256 and 44, each given its own rows: rows 0 to 255 hold 1 and
// rows 256 to 299 hold 2, so a second prediction that began anywhere else would read a row of 1s
// into its first row.
TEST_F(PocketTtsStateEngineTest, ALongPrefillGivesEachPredictionItsOwnRows) {
    PocketTtsStateEngine engine(loadStateModels(tmp / "pocket_state.mlmodelc"), 2);
    std::vector<float> rows(300 * 1024, 1.0f);
    std::fill(rows.begin() + 256 * 1024, rows.end(), 2.0f);
    engine.prefill(rows, 300);
    EXPECT_EQ(engine.position(), 300.0f);
    const auto frame = engine.generateFrame(std::vector<float>(32, 0.0f), std::vector<float>(32, 0.0f));
    // Row r weighs 1 + (r mod 8): 32 rounds of 36 for the 1s; five rounds and 1 + 2 + 3 + 4 for the 2s.
    const double weighted = 32 * 36 + 2 * (5 * 36 + 10);
    ASSERT_EQ(frame.latent.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) EXPECT_NEAR(frame.latent[i], weighted / 512.0, 1e-5) << i;
}

TEST_F(PocketTtsStateEngineTest, SnapshotsRoundTripInHalfPrecision) {
    PocketTtsStateEngine engine(loadStateModels(tmp / "pocket_state.mlmodelc"), 2);
    engine.resetToZero();
    const auto zero = engine.captureSnapshot();
    ASSERT_EQ(zero.kBuffers.size(), 2u);
    EXPECT_EQ(zero.kBuffers[1].size(), 524288u);
    EXPECT_EQ(zero.position, 0.0f);
    for (auto v : zero.vBuffers[0]) ASSERT_EQ(v, 0);

    const auto voice = PocketTtsConstantsLoader::loadVoiceSnapshot(testing::voiceSafetensors(2, 3, 3), "v");
    const auto snap = PocketTtsStateEngine::fp16Snapshot(voice, 2);
    EXPECT_EQ(snap.kBuffers[1][3 * 1024 - 1], platform::ml::floatToHalf(6.0f));  // layer 1, row 2
    EXPECT_EQ(snap.vBuffers[1][1024], platform::ml::floatToHalf(8.0f));            // layer 1, row 1
    EXPECT_EQ(snap.kBuffers[1][3 * 1024], 0);
    EXPECT_EQ(snap.position, 3.0f);
    engine.reset(snap);
    const auto back = engine.captureSnapshot();
    EXPECT_EQ(back.kBuffers, snap.kBuffers);
    EXPECT_EQ(back.vBuffers, snap.vBuffers);
    EXPECT_EQ(back.position, 3.0f);

    try {
        PocketTtsStateEngine::fp16Snapshot(voice, 24);
        FAIL();
    } catch (const PocketTTSError& e) {
        EXPECT_EQ(e.message(), "voice snapshot layer count 2 != model layer count 24");
    }
    auto shortBuffer = snap;
    shortBuffer.kBuffers[0].pop_back();
    try {
        engine.reset(shortBuffer);
        FAIL();
    } catch (const PocketTtsStateEngine::StateError& e) {
        EXPECT_EQ(e.errorCase(), PocketTtsStateEngine::StateErrorCase::stateBufferMismatch);
        EXPECT_EQ(e.expected(), 524287);
        EXPECT_EQ(e.actual(), 524288);
    }
    auto missingLayer = snap;
    missingLayer.vBuffers.pop_back();
    EXPECT_THROW(engine.reset(missingLayer), PocketTTSError);
}

// A voice snapshot is turned into half-precision buffers only when it fits the engine: its capacity,
// each layer's size and the offset that becomes the position are checked, with their exact messages.
TEST(PocketTtsStateSnapshotTest, OnlySnapshotsThatFitTheEngineAreConverted) {
    const auto voice = PocketTtsConstantsLoader::loadVoiceSnapshot(testing::voiceSafetensors(2, 3, 3), "v");
    auto messageOf = [](const PocketTtsVoiceCacheSnapshot& s) {
        try {
            PocketTtsStateEngine::fp16Snapshot(s, 2);
        } catch (const PocketTTSError& e) {
            return e.message();
        }
        return std::string();
    };
    auto tooLong = voice;
    tooLong.cacheSeqLen = 513;
    for (auto& l : tooLong.layers) l.cache.assign(2 * 513 * 1024, 1.0f);
    EXPECT_EQ(messageOf(tooLong), "voice snapshot seqLen 513 exceeds capacity 512");
    auto full = voice;
    full.cacheSeqLen = 512;
    for (auto& l : full.layers) l.cache.assign(2 * 512 * 1024, 1.0f);
    full.layers[0].offset = 512;
    EXPECT_EQ(messageOf(full), "");
    const auto fullSnapshot = PocketTtsStateEngine::fp16Snapshot(full, 2);
    EXPECT_EQ(fullSnapshot.position, 512.0f);
    EXPECT_EQ(fullSnapshot.vBuffers[1].back(), platform::ml::floatToHalf(1.0f));

    auto shortLayer = voice;
    shortLayer.layers[1].cache.pop_back();
    EXPECT_EQ(messageOf(shortLayer), "voice snapshot layer 1 has 6143 floats, expected 6144");
    auto longLayer = voice;
    longLayer.layers[0].cache.push_back(0.0f);
    EXPECT_EQ(messageOf(longLayer), "voice snapshot layer 0 has 6145 floats, expected 6144");

    // The position is layer 0's offset: from 0 to the capacity S.
    for (const auto& [offset, message] : std::vector<std::pair<std::int64_t, std::string>>{
             {-1, "voice snapshot offset -1 is outside 0...3"},
             {4, "voice snapshot offset 4 is outside 0...3"},
             {0, ""},
             {3, ""}}) {
        auto v = voice;
        v.layers[0].offset = offset;
        v.layers[1].offset = 1;
        EXPECT_EQ(messageOf(v), message) << offset;
        if (message.empty()) EXPECT_EQ(PocketTtsStateEngine::fp16Snapshot(v, 2).position, static_cast<float>(offset));
    }
}

TEST_F(PocketTtsStateEngineTest, ASnapshotPositionOutsideTheCacheIsRefused) {
    PocketTtsStateEngine engine(loadStateModels(tmp / "pocket_state.mlmodelc"), 2);
    const auto voice = PocketTtsConstantsLoader::loadVoiceSnapshot(testing::voiceSafetensors(2, 3, 3), "v");
    auto snap = PocketTtsStateEngine::fp16Snapshot(voice, 2);
    for (float position : {-1.0f, 513.0f}) {
        snap.position = position;
        try {
            engine.reset(snap);
            FAIL() << position;
        } catch (const PocketTTSError& e) {
            EXPECT_EQ(e.message(), "PocketTTS state snapshot position is outside the cache capacity of 512");
        }
        EXPECT_EQ(engine.position(), 0.0f);
    }
    snap.position = 512.0f;
    engine.reset(snap);
    EXPECT_EQ(engine.position(), 512.0f);
    // A full cache takes no frame.
    EXPECT_THROW(engine.generateFrame(std::vector<float>(32, 0.0f), std::vector<float>(32, 0.0f)), PocketTTSError);
    snap.position = 511.0f;
    engine.reset(snap);
    EXPECT_NO_THROW(engine.generateFrame(std::vector<float>(32, 0.0f), std::vector<float>(32, 0.0f)));
    EXPECT_EQ(engine.position(), 512.0f);
}

// A one-layer state model whose buffers are of `bufferType`: its generate function gives latent_init as
// its latent when `withLatent` and a logit of 1 as is_eos when `withEos`.
PocketTtsStateModels minimalStateModels(const fs::path& folder, platform::ml::testing::TensorType bufferType,
                                        bool withLatent, bool withEos) {
    using platform::ml::testing::TensorType;
    const std::vector<std::int64_t> buffer = {1, 512, 16, 64};
    platform::ml::testing::OnnxModelBuilder g;
    g.input("sequence", TensorType::float32, {1, 1, 32})
        .input("latent_init", TensorType::float32, {1, 32})
        .input("position", TensorType::float32, {1})
        .input("k_cache0", bufferType, buffer)
        .input("v_cache0", bufferType, buffer)
        .node("Identity", {"k_cache0"}, {"k_cache0_out"})
        .node("Identity", {"v_cache0"}, {"v_cache0_out"})
        .output("k_cache0_out", bufferType, buffer)
        .output("v_cache0_out", bufferType, buffer);
    if (withLatent) g.node("Identity", {"latent_init"}, {"latent_final"}).output("latent_final", TensorType::float32, {1, 32});
    if (withEos) g.constant("eos", {1, 1}, {1.0f}).node("Identity", {"eos"}, {"is_eos"}).output("is_eos", TensorType::float32, {1, 1});
    g.saveModelFolder(folder, "generate");
    // Its prefill keeps the buffers as they are and has no "new_position".
    platform::ml::testing::OnnxModelBuilder p;
    p.input("conditioning", TensorType::float32, {1, 256, 1024})
        .input("valid_len", TensorType::float32, {1})
        .input("position", TensorType::float32, {1})
        .input("k_cache0", bufferType, buffer)
        .input("v_cache0", bufferType, buffer)
        .node("Identity", {"k_cache0"}, {"k_cache0_out"})
        .node("Identity", {"v_cache0"}, {"v_cache0_out"})
        .output("k_cache0_out", bufferType, buffer)
        .output("v_cache0_out", bufferType, buffer);
    p.saveModelFolder(folder, "prefill");
    platform::ml::testing::writeStateJson(folder, {{"k_cache0", "k_cache0", "k_cache0_out"}, {"v_cache0", "v_cache0", "v_cache0_out"}});
    return loadStateModels(folder);
}

// Buffers that are not half precision are refused by name, for writing and for reading.
TEST(PocketTtsStateErrorsTest, BuffersOfAnotherElementTypeAreRefusedByName) {
    TempFolder tmp;
    PocketTtsStateEngine engine(minimalStateModels(tmp / "f32.mlmodelc", platform::ml::testing::TensorType::float32, true, true), 1);
    for (const auto& run : std::vector<std::function<void()>>{[&] { engine.resetToZero(); }, [&] { engine.captureSnapshot(); }}) {
        try {
            run();
            FAIL();
        } catch (const PocketTtsStateEngine::StateError& e) {
            EXPECT_EQ(e.errorCase(), PocketTtsStateEngine::StateErrorCase::unsupportedStateLayout);
            EXPECT_EQ(e.name(), "k_cache0");
            EXPECT_STREQ(e.what(), "PocketTTS state buffer k_cache0 has an unsupported layout");
        }
    }
    EXPECT_EQ(engine.position(), 0.0f);
}

// A generate result without one of its two outputs is refused naming it ("latent_final" first), and
// the position stays.
TEST(PocketTtsStateErrorsTest, AFrameWithoutItsOutputsIsRefusedAndThePositionStays) {
    TempFolder tmp;
    struct Row {
        bool latent, eos;
        std::string missing;
    };
    for (const Row& r : {Row{true, false, "is_eos"}, Row{false, true, "latent_final"}, Row{false, false, "latent_final"}}) {
        const auto folder = tmp / (r.missing + (r.latent ? "1" : "0") + (r.eos ? "1" : "0") + ".mlmodelc");
        PocketTtsStateEngine engine(minimalStateModels(folder, platform::ml::testing::TensorType::float16, r.latent, r.eos), 1);
        engine.resetToZero();
        try {
            engine.generateFrame(std::vector<float>(32, 0.0f), std::vector<float>(32, 0.5f));
            FAIL() << r.missing;
        } catch (const PocketTtsStateEngine::StateError& e) {
            EXPECT_EQ(e.errorCase(), PocketTtsStateEngine::StateErrorCase::missingOutput);
            EXPECT_EQ(e.name(), r.missing);
            EXPECT_EQ(std::string(e.what()), "PocketTTS state model output missing: " + r.missing);
        }
        EXPECT_EQ(engine.position(), 0.0f);
    }
    PocketTtsStateEngine whole(minimalStateModels(tmp / "whole.mlmodelc", platform::ml::testing::TensorType::float16, true, true), 1);
    whole.resetToZero();
    // Without "new_position" a prefill moves the position by its rows: 256, then 44.
    whole.prefill(std::vector<float>(300 * 1024, 1.0f), 300);
    EXPECT_EQ(whole.position(), 300.0f);
    whole.resetToZero();
    const auto frame = whole.generateFrame(std::vector<float>(32, 0.0f), std::vector<float>(32, 0.5f));
    EXPECT_EQ(frame.latent, std::vector<float>(32, 0.5f));
    EXPECT_EQ(frame.eosLogit, 1.0f);
    EXPECT_EQ(whole.position(), 1.0f);
}

// A layout is contiguous when its strides are the row-major strides of its shape, whatever its rank.
TEST(PocketTtsStateLayoutTest, ContiguousMeansTheRowMajorStridesOfTheShape) {
    using E = PocketTtsStateEngine;
    EXPECT_TRUE(E::isContiguous({1, 512, 16, 64}, {524288, 1024, 64, 1}));
    EXPECT_TRUE(E::isContiguous({512, 1024}, {1024, 1}));
    EXPECT_TRUE(E::isContiguous({524288}, {1}));
    EXPECT_TRUE(E::isContiguous({}, {}));
    EXPECT_FALSE(E::isContiguous({1, 512, 16, 64}, {524288, 1, 32768, 512}));
    EXPECT_FALSE(E::isContiguous({512, 1024}, {1, 512}));
    EXPECT_FALSE(E::isContiguous({512, 1024}, {1024}));
    // The first dimension's stride is checked too, even where it is the only one out of place.
    EXPECT_FALSE(E::isContiguous({2, 3}, {4, 1}));
    EXPECT_FALSE(E::isContiguous({1, 512, 16, 64}, {1, 1024, 64, 1}));
}

// State buffers of another rank whose layout is contiguous are copied in one block: an engine over
// [512, 1024] buffers reads, writes and speaks like one over [1, 512, 16, 64] buffers.
TEST_F(PocketTtsStateEngineTest, ContiguousBuffersOfAnotherRankAreWrittenAndReadAlike) {
    testing::writeStateModel(tmp / "flat_state.mlmodelc", 2, EosScript::always, 1.0f, {512, 1024});
    PocketTtsStateEngine flat(loadStateModels(tmp / "flat_state.mlmodelc"), 2);
    PocketTtsStateEngine four(loadStateModels(tmp / "pocket_state.mlmodelc"), 2);
    const auto voice = PocketTtsConstantsLoader::loadVoiceSnapshot(testing::voiceSafetensors(2, 3, 3), "v");
    const auto snap = PocketTtsStateEngine::fp16Snapshot(voice, 2);
    std::vector<float> noise(32);
    for (int i = 0; i < 32; ++i) noise[static_cast<std::size_t>(i)] = 0.125f * static_cast<float>(i);
    std::vector<std::vector<float>> latents;
    std::vector<PocketTtsStateEngine::Fp16Snapshot> after;
    for (auto* engine : {&flat, &four}) {
        engine->resetToZero();
        engine->reset(snap);
        engine->prefill(std::vector<float>(4 * 1024, 1.0f), 4);
        latents.push_back(engine->generateFrame(std::vector<float>(32, 0.5f), noise).latent);
        after.push_back(engine->captureSnapshot());
    }
    EXPECT_EQ(latents[0], latents[1]);
    EXPECT_NE(latents[0], noise);
    EXPECT_EQ(after[0].kBuffers, after[1].kBuffers);
    EXPECT_EQ(after[0].vBuffers, after[1].vBuffers);
    EXPECT_EQ(after[0].position, 8.0f);
}

class PocketTtsStatePlacementTest : public ::testing::Test {
protected:
    PocketTtsStatePlacementTest() { HFClient::setOfflineMode(true); }
    ~PocketTtsStatePlacementTest() override {
        manager_.reset();
        HFClient::setOfflineMode(false);
    }
    PocketTtsManager& manager(const testing::TinyPackOptions& options) {
        const fs::path lang = tmp / "Models" / "pocket-tts" / "v2.1" / "english";
        testing::writeStateModel(lang / "pocket_state.mlmodelc", 6, options.eos);
        testing::writeMimiDecoderModel(lang / "mimi_decoder.mlmodelc", false);
        testing::writeConstants(lang, options);
        manager_ = std::make_unique<PocketTtsManager>("alba", PocketTtsLanguage::english, tmp.path(),
                                                      PocketTtsPrecision::fp16, PocketTtsModelPlacement::aneState);
        manager_->initialize();
        return *manager_;
    }
    TempFolder tmp;
    std::unique_ptr<PocketTtsManager> manager_;
};

TEST_F(PocketTtsStatePlacementTest, StateSessionsSpeakUtterancesInOrder) {
    auto& m = manager({.eos = EosScript::always});
    EXPECT_THROW(m.modelStore().condStep(), PocketTTSError);
    EXPECT_FALSE(m.modelStore().hasCondPrefill());
    auto session = m.makeSession(std::nullopt, 0.7f, 9);
    session->enqueue("One.");
    session->enqueue("");
    session->enqueue("one two three four five");
    session->finish();
    const auto all = testing::collectWithin(session->frames());
    ASSERT_EQ(all.size(), 8u);
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].utteranceIndex, i < 5 ? 0 : 1);
    EXPECT_EQ(all[5].frameIndex, 0);
    // Streaming on this placement is served by a state session: utterance 0.
    auto stream = m.synthesizeStreaming("Hello.");
    const auto frames = testing::collectWithin(stream);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].utteranceIndex, 0);

    // A cloned voice's prefill is the bos_before_voice row, then the prompt's frames in their order
    // (10, 20, 30); the step that ends the first utterance draws its noise, so the second utterance's
    // noise comes after it.
    const auto cloned = testing::clonedVoiceOfFrames(3);
    auto clonedSession = m.makeSession(cloned, 0.7f, 13);
    clonedSession->enqueue("Aaaa bbbb.");
    clonedSession->enqueue("Cccc dddd.");
    clonedSession->finish();
    const auto& constants = *m.modelStore().constantsShared();
    testing::expectStandInFrames(
        testing::collectWithin(clonedSession->frames()),
        testing::standInLatents(constants, "Aaaa bbbb. Cccc dddd.", 20, 13, 0.7f, 6,
                                testing::StandInVoice::cloned(6, *constants.bosBeforeVoice, cloned.audioPrompt, 3),
                                5, true),
        1e-2);
}

// A voice with neither a snapshot nor a prompt starts every chunk from an empty cache at position 0.
TEST_F(PocketTtsStatePlacementTest, AVoiceWithoutSnapshotOrPromptStartsFromAnEmptyCache) {
    auto& m = manager({.eos = EosScript::always});
    platform::SystemLog::shared().clear();
    auto session = m.makeSession(PocketTtsVoiceData{}, 0.7f, 21);
    session->enqueue("Aaaa bbbb.");
    session->finish();
    const auto& constants = *m.modelStore().constantsShared();
    testing::StandInVoice empty;
    empty.rowSums.assign(512, 0.0);
    testing::expectStandInFrames(testing::collectWithin(session->frames()),
                                 testing::standInLatents(constants, "Aaaa bbbb.", 50, 21, 0.7f, 6, empty, 5, true), 1e-2);
    // The log gives the voice's position and the one after the text's rows.
    const auto text = synth::normalizeText("Aaaa bbbb.", false, PocketTtsLanguage::english).text;
    const auto tokens = constants.tokenizer.encode(text).size();
    std::vector<std::string> lines;
    for (const auto& e : platform::SystemLog::shared().entries())
        if (e.message.find("position") != std::string::npos) lines.push_back(e.message);
    EXPECT_EQ(lines, (std::vector<std::string>{"Session state voice snapshot ready at position 0",
                                               "State KV prefilled to position " + std::to_string(tokens)}));
    // A prompt shorter than its length says is refused at the first chunk.
    PocketTtsVoiceData shortPrompt;
    shortPrompt.promptLength = 3;
    shortPrompt.audioPrompt.assign(2 * 1024, 0.5f);
    auto refused = m.makeSession(shortPrompt);
    refused->enqueue("Hi.");
    try {
        testing::nextWithin(refused->frames());
        FAIL();
    } catch (const PocketTTSError& e) {
        EXPECT_EQ(e.message(), "voice prompt holds 2048 floats, expected 3072");
    }
}

// A voice whose snapshot leaves three cache rows free after the text of "Hi." speaks three frames of
// each utterance on the state path too, and says why the chunk ended.
TEST_F(PocketTtsStatePlacementTest, AFullCacheEndsTheStateChunkAndKeepsItsFrames) {
    auto& m = manager({.eos = EosScript::never});
    const fs::path lang = tmp / "Models" / "pocket-tts" / "v2.1" / "english";
    const auto text = synth::normalizeText("Hi.", false, PocketTtsLanguage::english).text;
    const auto tokens = static_cast<int>(m.modelStore().constantsShared()->tokenizer.encode(text).size());
    testing::writeBytes(lang / "constants_bin" / "full.safetensors", testing::voiceSafetensors(6, 512, 512 - tokens - 3));
    platform::SystemLog::shared().clear();
    auto session = m.makeSession(std::string("full"), 0.7f, 3);
    session->enqueue("Hi.");
    session->enqueue("Hi.");
    session->finish();
    const auto spoken = testing::collectWithin(session->frames());
    ASSERT_EQ(spoken.size(), 6u);
    EXPECT_EQ(spoken[2].frameIndex, 2);
    EXPECT_EQ(spoken.back().utteranceIndex, 1);
    int full = 0;
    for (const auto& e : platform::SystemLog::shared().entries())
        full += e.message == "Session chunk 0 (state): KV cache full at step 3; the chunk ends here";
    EXPECT_EQ(full, 2);
}

TEST_F(PocketTtsStatePlacementTest, AClonedVoiceWithoutBosBeforeVoiceFailsAtTheFirstChunk) {
    auto& m = manager({.eos = EosScript::always, .withBosBeforeVoice = false});
    PocketTtsVoiceData cloned;
    cloned.audioPrompt.assign(3 * 1024, 0.2f);
    cloned.promptLength = 3;
    auto session = m.makeSession(cloned);
    session->enqueue("Hi.");
    try {
        testing::nextWithin(session->frames());
        FAIL();
    } catch (const PocketTTSError& e) {
        EXPECT_EQ(e.message(),
                  "PocketTTS cloned-voice prefill requires bos_before_voice constant. Re-download the language pack");
    }
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

TEST(PocketTtsStateEnginePositionTest, ThePositionIsTheOneThePrefillReturns) {
    TempFolder tmp;
    // This model's prefill answers position × 1000 + valid_len.
    testing::writeStateModel(tmp / "pocket_state.mlmodelc", 2, EosScript::always, 1000.0f);
    PocketTtsStateEngine engine(loadStateModels(tmp / "pocket_state.mlmodelc"), 2);
    engine.prefill(std::vector<float>(300 * 1024, 0.0f), 300);  // two predictions: 256, then 44
    EXPECT_EQ(engine.position(), 256044.0f);
}

TEST_F(PocketTtsStatePlacementTest, StateFramesFollowEveryModelInputAndEveryChunkStartsFromTheVoice) {
    auto& m = manager({.eos = EosScript::never});
    // Two chunks at a budget of 20 tokens; the voice snapshot comes back for the second.
    const char* text = "Aaaa bbbb. Cccc dddd.";
    const auto frames = synth::withModelStore<std::vector<synth::AudioFrame>>(m.modelStore(), [&] {
        auto stream = synth::synthesizeStreaming(text, std::string("alba"), 0.7f, 13, 20, PocketTtsLanguage::english);
        return testing::collectWithin(stream);
    });
    testing::expectStandInFrames(frames,
                                 testing::standInLatents(*m.modelStore().constantsShared(), text, 20, 13, 0.7f, 6,
                                                         testing::StandInVoice::alba(6)),
                                 1e-2);
}

}  // namespace
}  // namespace ostrel
