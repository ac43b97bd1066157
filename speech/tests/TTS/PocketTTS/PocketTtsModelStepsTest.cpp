#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "TTS/PocketTTS/support/PocketTtsFixtures.hpp"
#include "platform/ml/Float16.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/PocketTTS/PocketTtsConfig.hpp"
#include "speech/TTS/PocketTTS/PocketTtsMimi.hpp"
#include "speech/TTS/PocketTTS/PocketTtsSynthesizer.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using namespace PocketTtsSynthesizer;
using platform::ml::Model;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TempFolder;
using platform::ml::testing::TensorType;
using Kind = PocketTtsLayerKeys::ModelKind;

TEST(PocketTtsLayerKeys, NamesSortByTheirNumbers) {
    EXPECT_EQ(PocketTtsLayerKeys::cacheLayerIndex("new_cache_1_x"), 0);
    EXPECT_EQ(PocketTtsLayerKeys::cacheLayerIndex("new_cache_5_x"), 2);
    EXPECT_FALSE(PocketTtsLayerKeys::cacheLayerIndex("new_cache_7"));
    EXPECT_EQ(PocketTtsLayerKeys::trailingNumber("var_12"), 12);
    EXPECT_EQ(PocketTtsLayerKeys::trailingNumber("x007"), 7);
    EXPECT_FALSE(PocketTtsLayerKeys::trailingNumber("position"));
    // Only the numeric run at the end counts: a letter outside ASCII before it is not part of it.
    EXPECT_EQ(PocketTtsLayerKeys::trailingNumber("\u00E9_3"), 3);
    EXPECT_EQ(PocketTtsLayerKeys::trailingNumber("caf\u00E912"), 12);
    EXPECT_EQ(PocketTtsLayerKeys::trailingNumber("_3"), 3);
    EXPECT_EQ(PocketTtsLayerKeys::trailingNumber("7"), 7);
    // A run with a numeric character outside ASCII does not read as a decimal number.
    EXPECT_FALSE(PocketTtsLayerKeys::trailingNumber("x\u00B23"));
    EXPECT_FALSE(PocketTtsLayerKeys::trailingNumber("x\u0663"));
    // A run that starts the name keeps its first character, even one of several bytes.
    EXPECT_FALSE(PocketTtsLayerKeys::trailingNumber("\u06635"));
    const auto ane = PocketTtsLayerKeys::aneKeys(2, Kind::flowLM);
    EXPECT_EQ(ane.cacheKeys, (std::vector<std::string>{"new_k_cache0", "new_k_cache1"}));
    EXPECT_EQ(*ane.vCacheKeys, (std::vector<std::string>{"new_v_cache0", "new_v_cache1"}));
    EXPECT_EQ(*ane.eosLogit, "is_eos");
    EXPECT_FALSE(PocketTtsLayerKeys::aneKeys(2, Kind::conditioner).transformerOut);
}

class ModelStepsTest : public ::testing::Test {
protected:
    TempFolder tmp;
};

TEST_F(ModelStepsTest, DiscoveryPairsCachesInNumericOrder) {
    testing::writeCondPrefillModel(tmp / "cond.mlmodelc", 6);
    const auto model = Model::load(tmp / "cond.mlmodelc");
    const auto keys = PocketTtsLayerKeys::discover(*model, Kind::conditioner, 6, "cond_prefill");
    EXPECT_EQ(keys.cacheKeys.front(), "new_cache_1_x");
    EXPECT_EQ(keys.cacheKeys[5], "new_cache_11_x");
    EXPECT_EQ(keys.positionKeys, (std::vector<std::string>{"var_7", "var_12", "var_17", "var_22", "var_27", "var_32"}));
    EXPECT_FALSE(keys.transformerOut);
    try {
        PocketTtsLayerKeys::discover(*model, Kind::conditioner, 24, "flowlm_step");
        FAIL();
    } catch (const PocketTtsLayerKeys::DiscoveryError& e) {
        EXPECT_STREQ(e.what(), "PocketTTS layer-key discovery on flowlm_step: expected 24 cache outputs, found 6");
    }
    try {
        PocketTtsLayerKeys::discover(*model, Kind::flowLM, 6, "flowlm_step");
        FAIL();
    } catch (const PocketTtsLayerKeys::DiscoveryError& e) {
        EXPECT_STREQ(e.what(), "PocketTTS flowlm_step missing flowlm outputs (transformer=false, eos=false)");
    }
    // Each layer's cache output (cache + layer number) comes back as that layer's cache.
    auto state = emptyKVCacheState(6, false);
    runCondPrefill(std::vector<float>(3 * 1024, 1.0f), 3, state, *model, keys);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ((*state.caches[static_cast<std::size_t>(i)])[0], i + 1.0) << i;
        EXPECT_EQ((*state.positions[static_cast<std::size_t>(i)])[0], 3.0) << i;
    }
}

TEST_F(ModelStepsTest, APrefillOf300TokensMakesTwoPredictions) {
    // The scripted model's position output is position * 1000 + valid_len.
    testing::writeCondPrefillModel(tmp / "cond.mlmodelc", 6, 1000.0f);
    const auto model = Model::load(tmp / "cond.mlmodelc");
    const auto keys = PocketTtsLayerKeys::discover(*model, Kind::conditioner, 6, "cond_prefill");
    auto state = emptyKVCacheState(6, false);
    runCondPrefill(std::vector<float>(300 * 1024, 0.0f), 300, state, *model, keys);
    EXPECT_EQ((*state.positions[0])[0], 256044.0);
    auto once = emptyKVCacheState(6, false);
    runCondPrefill(std::vector<float>(256 * 1024, 0.0f), 256, once, *model, keys);
    EXPECT_EQ((*once.positions[0])[0], 256.0);
    auto none = emptyKVCacheState(6, false);
    runCondPrefill({}, 0, none, *model, keys);
    EXPECT_EQ(none.filledRows, 0);
}

TEST_F(ModelStepsTest, TheCacheCapacityIsEnforcedBeforeAnyWrite) {
    testing::writeCondPrefillModel(tmp / "cond.mlmodelc", 6);
    const auto model = Model::load(tmp / "cond.mlmodelc");
    const auto keys = PocketTtsLayerKeys::discover(*model, Kind::conditioner, 6, "cond_prefill");
    auto state = emptyKVCacheState(6, false);
    runCondPrefill(std::vector<float>(500 * 1024, 0.0f), 500, state, *model, keys);
    EXPECT_EQ(state.filledRows, 500);
    const auto before = state.caches[0];
    try {
        runCondPrefill(std::vector<float>(13 * 1024, 0.0f), 13, state, *model, keys);
        FAIL();
    } catch (const PocketTTSError& e) {
        EXPECT_STREQ(e.what(), "Processing failed: PocketTTS KV cache full: 500 of 512 rows in use, 13 more do not fit");
    }
    EXPECT_EQ(state.caches[0], before);  // nothing was run
    EXPECT_NO_THROW(runCondPrefill(std::vector<float>(12 * 1024, 0.0f), 12, state, *model, keys));
}

TEST_F(ModelStepsTest, SnapshotStatesHoldZerosBeyondTheirLength) {
    PocketTtsVoiceCacheSnapshot snapshot;
    snapshot.cacheSeqLen = 3;
    for (int i = 0; i < 2; ++i) {
        PocketTtsVoiceCacheSnapshot::LayerCache layer;
        layer.cache.assign(3 * 1024, 1.0f);
        layer.cache.resize(6 * 1024, 2.0f);
        layer.offset = 3;
        snapshot.layers.push_back(layer);
    }
    for (bool split : {false, true}) {
        const auto state = kvCacheStateFromSnapshot(snapshot, 2, split);
        const auto& c = *state.caches[1];
        EXPECT_EQ(c[3 * 1024 - 1], 1.0);
        EXPECT_EQ(c[3 * 1024], split ? 0.0 : 0.0);
        const auto& values = split ? *(*state.vCaches)[1] : c;
        const std::int64_t vStart = split ? 0 : 512 * 1024;
        EXPECT_EQ(values[vStart], 2.0);
        EXPECT_EQ(values[vStart + 3 * 1024 - 1], 2.0);
        EXPECT_EQ(values[vStart + 3 * 1024], 0.0);
        EXPECT_EQ(values[vStart + 512 * 1024 - 1], 0.0);
        EXPECT_EQ((*state.positions[1])[0], 3.0);
        EXPECT_EQ(state.filledRows, 3);
    }
    auto expectFailure = [&](const PocketTtsVoiceCacheSnapshot& s, int layers, const std::string& text) {
        try {
            kvCacheStateFromSnapshot(s, layers, false);
            FAIL() << text;
        } catch (const PocketTTSError& e) {
            EXPECT_EQ(e.message(), text);
        }
    };
    expectFailure(snapshot, 6, "voice snapshot layer count 2 != model layer count 6");
    auto longer = snapshot;
    longer.cacheSeqLen = 513;
    expectFailure(longer, 2, "voice snapshot seqLen 513 exceeds model capacity 512");
    auto extra = snapshot;
    extra.layers[1].cache.push_back(0);
    expectFailure(extra, 2, "voice snapshot layer 1 has 6145 floats, expected 6144");
    auto badOffset = snapshot;
    badOffset.layers[0].offset = 600;
    expectFailure(badOffset, 2, "voice snapshot layer 0 offset 600 is outside 0...3");
}

TEST_F(ModelStepsTest, ClonesAreIndependent) {
    auto state = emptyKVCacheState(1, true);
    const auto copy = cloneKVCacheState(state);
    state.caches[0]->dataAs<float>()[0] = 9;
    EXPECT_EQ((*copy.caches[0])[0], 0.0);
    EXPECT_TRUE(copy.vCaches);
}

TEST_F(ModelStepsTest, TwoMimiStepsChainTheirState) {
    testing::writeMimiDecoderModel(tmp / "mimi.mlmodelc", false);
    testing::writeMimiDecoderModel(tmp / "mimi16.mlmodelc", true);
    const auto model = Model::load(tmp / "mimi.mlmodelc");
    const auto keys = PocketTtsMimiKeys::discover(*model);
    EXPECT_EQ(keys.audioOutput, "audio");
    ASSERT_EQ(keys.stateMapping.size(), 1u);
    EXPECT_EQ(keys.stateMapping[0], (PocketTtsMimiKeys::Pair{"upsample_partial", "var_3"}));
    testing::writeBytes(tmp / "constants_bin" / "mimi_init_state" / "upsample_partial.bin",
                        testing::floatBytes({0.25f, 0.25f, 0.25f, 0.25f}));
    auto state = loadMimiInitialState(tmp.path(), keys);
    std::vector<float> latent(32);
    for (int i = 0; i < 32; ++i) latent[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(i - 16);
    const auto first = runMimiDecoder(latent, state, *model, keys);
    const auto second = runMimiDecoder(latent, state, *model, keys);
    ASSERT_EQ(first.size(), 1920u);
    EXPECT_EQ(first[33], latent[1] + 1.0f);   // initial state sums to 1
    EXPECT_EQ(second[33], latent[1] + 5.0f);  // the first step's state output, 1.25 each
    // The same decode with a float16 audio output gives the same samples.
    const auto model16 = Model::load(tmp / "mimi16.mlmodelc");
    const auto keys16 = PocketTtsMimiKeys::discover(*model16);
    auto state16 = loadMimiInitialState(tmp.path(), keys16);
    EXPECT_EQ(runMimiDecoder(latent, state16, *model16, keys16), first);
    // A file one float short leaves zeros.
    testing::writeBytes(tmp / "constants_bin" / "mimi_init_state" / "upsample_partial.bin", testing::floatBytes({1, 1, 1}));
    auto zeroState = loadMimiInitialState(tmp.path(), keys);
    EXPECT_EQ(runMimiDecoder(latent, zeroState, *model, keys)[33], latent[1]);
}

TEST_F(ModelStepsTest, MimiDiscoveryFailsClearly) {
    OnnxModelBuilder b;
    b.input("latent", TensorType::float32, {1, 32}).input("res0_conv0_prev", TensorType::float32, {1, 2});
    b.node("Identity", {"latent"}, {"out"});
    b.output("out", TensorType::float32, {1, 32});
    b.saveModelFolder(tmp / "bad.mlmodelc");
    try {
        PocketTtsMimiKeys::discover(*Model::load(tmp / "bad.mlmodelc"));
        FAIL();
    } catch (const PocketTtsMimiKeys::DiscoveryError& e) {
        EXPECT_STREQ(e.what(), "PocketTTS Mimi decoder is missing a [1, 1, 1920] audio output");
    }
    OnnxModelBuilder c;
    c.input("latent", TensorType::float32, {1, 32}).input("res0_conv0_prev", TensorType::float32, {1, 2});
    c.constantInt64("shape", {3}, {1, 1, 1920});
    c.constantInt64("rep", {2}, {1, 60});
    c.node("Tile", {"latent", "rep"}, {"t"});
    c.node("Reshape", {"t", "shape"}, {"audio"});
    c.output("audio", TensorType::float32, {1, 1, 1920});
    c.saveModelFolder(tmp / "unmatched.mlmodelc");
    try {
        PocketTtsMimiKeys::discover(*Model::load(tmp / "unmatched.mlmodelc"));
        FAIL();
    } catch (const PocketTtsMimiKeys::DiscoveryError& e) {
        EXPECT_STREQ(e.what(), "PocketTTS Mimi decoder: no output of shape [1, 2] for state input 'res0_conv0_prev'");
    }
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

TEST_F(ModelStepsTest, AClonedPromptIsPrefilledBeforeTheText) {
    testing::writeCondStepModel(tmp / "step.mlmodelc", 6);
    testing::writeCondPrefillModel(tmp / "prefill.mlmodelc", 6);
    const auto step = Model::load(tmp / "step.mlmodelc");
    const auto prefill = Model::load(tmp / "prefill.mlmodelc");
    const auto stepKeys = PocketTtsLayerKeys::discover(*step, Kind::conditioner, 6, "cond_step");
    const auto prefillKeys = PocketTtsLayerKeys::discover(*prefill, Kind::conditioner, 6, "cond_prefill");
    PocketTtsVoiceData voice;
    voice.audioPrompt.assign(3 * 1024, 0.5f);
    voice.promptLength = 3;
    const std::vector<std::vector<float>> text(2, std::vector<float>(1024, 1.0f));
    const std::vector<float> bos(1024, 0.25f);
    // Token by token: BOS-before-voice, three prompt frames, two text rows.
    const auto slow = prefillKVCache(voice, text, bos, *step, stepKeys, *step, std::nullopt, false);
    EXPECT_EQ((*slow.positions[0])[0], 6.0);
    EXPECT_EQ(slow.filledRows, 6);
    const auto fast = prefillKVCache(voice, text, bos, *step, stepKeys, *prefill, prefillKeys, true);
    EXPECT_EQ((*fast.positions[0])[0], 6.0);
    // Reading its rows, token by token and batched: row 0 holds BOS-before-voice, rows 1-3 the
    // prompt frames in their order, rows 4-5 the text (keys; twice them in the values).
    testing::writeReadingCondStepModel(tmp / "reading_step.mlmodelc", 6);
    testing::writeReadingCondPrefillModel(tmp / "reading_prefill.mlmodelc", 6);
    const auto readingStep = Model::load(tmp / "reading_step.mlmodelc");
    const auto readingPrefill = Model::load(tmp / "reading_prefill.mlmodelc");
    const auto readingStepKeys = PocketTtsLayerKeys::discover(*readingStep, Kind::conditioner, 6, "cond_step");
    const auto readingPrefillKeys = PocketTtsLayerKeys::discover(*readingPrefill, Kind::conditioner, 6, "cond_prefill");
    PocketTtsVoiceData ordered;
    ordered.promptLength = 3;
    for (float frame : {10.0f, 20.0f, 30.0f}) ordered.audioPrompt.insert(ordered.audioPrompt.end(), 1024, frame);
    const std::vector<std::vector<float>> words = {std::vector<float>(1024, 3.0f), std::vector<float>(1024, 4.0f)};
    const std::vector<double> rows = {0.25, 10, 20, 30, 3, 4, 0};
    for (const bool batched : {false, true}) {
        const auto kv = prefillKVCache(ordered, words, bos, *readingStep, readingStepKeys, *readingPrefill,
                                       readingPrefillKeys, batched);
        for (std::size_t layer : {std::size_t{0}, std::size_t{5}})
            for (std::size_t r = 0; r < rows.size(); ++r) {
                const auto& cache = *kv.caches[layer];
                EXPECT_EQ(cache[static_cast<std::int64_t>(r * 1024 + 7)], rows[r]) << batched << " " << r;
                EXPECT_EQ(cache[static_cast<std::int64_t>(512 * 1024 + r * 1024 + 7)], 2 * rows[r]) << batched << " " << r;
            }
    }
    // No voice and no text: no prediction, position 0.
    const auto empty = prefillKVCache({}, {}, std::nullopt, *step, stepKeys, *step, std::nullopt, false);
    EXPECT_EQ((*empty.positions[0])[0], 0.0);
    try {
        prefillKVCache(voice, text, std::vector<float>(512, 0.0f), *step, stepKeys, *step, std::nullopt, false);
        FAIL();
    } catch (const PocketTTSError& e) {
        EXPECT_EQ(e.message(), "bos_before_voice has 512 floats, expected 1024");
    }
}

TEST_F(ModelStepsTest, TheSplitLayoutStepStartsFromTheBosLatent) {
    testing::writeAneFlowLMStepModel(tmp / "ane.mlmodelc", 2, testing::EosScript::always);
    const auto model = Model::load(tmp / "ane.mlmodelc");
    const auto keys = PocketTtsLayerKeys::aneKeys(2, Kind::flowLM);
    auto state = emptyKVCacheState(2, true);
    std::vector<float> bos(32);
    for (int i = 0; i < 32; ++i) bos[static_cast<std::size_t>(i)] = static_cast<float>(i);
    const auto r = runFlowLMStep(createSequenceFromLatent(bos), createBosEmbedding(bos), state, *model, keys);
    EXPECT_EQ((*r.transformerOut)[31], 31.0);
    EXPECT_EQ(r.eosLogit, 5.0f);
    EXPECT_EQ((*state.positions[1])[0], 1.0);
}

std::string stepErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const PocketTTSError& e) {
        return e.message();
    } catch (const PocketTtsLayerKeys::DiscoveryError& e) {
        return e.what();
    }
    return "";
}

// Inputs that do not fit the model are refused before any prediction, with what is wrong.
TEST_F(ModelStepsTest, InputsThatDoNotFitTheStepAreRefused) {
    // A conditioning token is the `dim` values at its offset, which must lie inside the list.
    std::vector<float> values(2048);
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>(k);
    const auto token = createConditioningToken(values, 1024, 1024);
    EXPECT_EQ(token->shape(), (std::vector<std::int64_t>{1, 1, 1024}));
    EXPECT_EQ((*token)[0], 1024.0);
    EXPECT_EQ((*token)[1023], 2047.0);
    EXPECT_EQ(stepErrorOf([&] { createConditioningToken(values, 1025, 1024); }),
              "conditioning token at 1025 needs 1024 values, the list holds 2048");

    testing::writeCondStepModel(tmp / "step.mlmodelc", 6);
    const auto step = Model::load(tmp / "step.mlmodelc");
    const auto keys = PocketTtsLayerKeys::discover(*step, Kind::conditioner, 6, "cond_step");
    auto fewer = emptyKVCacheState(5, false);
    EXPECT_EQ(stepErrorOf([&] { runCondStep(std::vector<float>(1024, 1.0f), 0, fewer, *step, keys); }),
              "PocketTTS KV cache has 5 layers, the model needs 6");
    EXPECT_EQ(fewer.filledRows, 0);
    auto noValues = emptyKVCacheState(6, true);
    noValues.vCaches->pop_back();
    EXPECT_NE(stepErrorOf([&] { runCondStep(std::vector<float>(1024, 1.0f), 0, noValues, *step, keys); }), "");
    EXPECT_EQ(noValues.filledRows, 0);
    auto state = emptyKVCacheState(6, false);
    EXPECT_EQ(stepErrorOf([&] { runFlowLMStep(createNaNSequence(), createBosEmbedding(std::vector<float>(32, 0.0f)), state,
                                              *step, keys); }),
              "flowlm_step layer keys missing transformer/eos outputs");

    // A cloned voice needs its BOS-before-voice row and all its prompt rows.
    PocketTtsVoiceData voice;
    voice.promptLength = 3;
    voice.audioPrompt.assign(2 * 1024 + 1023, 0.5f);
    EXPECT_EQ(stepErrorOf([&] {
                  prefillKVCache(voice, {}, std::vector<float>(1024, 0.25f), *step, keys, *step, std::nullopt, false);
              }),
              "voice prompt holds 3071 floats, expected 3072");
    EXPECT_EQ(stepErrorOf([&] { prefillKVCache(voice, {}, std::nullopt, *step, keys, *step, std::nullopt, false); }),
              "PocketTTS v1 cloned-voice prefill requires bos_before_voice constant. Re-download the language pack to "
              "get constants_bin/bos_before_voice.bin");
    voice.audioPrompt.push_back(0.5f);
    EXPECT_EQ(stepErrorOf([&] {
                  prefillKVCache(voice, {}, std::vector<float>(1024, 0.25f), *step, keys, *step, std::nullopt, false);
              }),
              "");
}

TEST_F(ModelStepsTest, DiscoveryCountsPositionsAsWellAsCaches) {
    const std::vector<std::int64_t> cache = {2, 1, 512, 16, 64};
    OnnxModelBuilder b;
    b.input("cache0", TensorType::float32, cache).input("cache1", TensorType::float32, cache);
    b.input("position0", TensorType::float32, {1});
    b.node("Identity", {"cache0"}, {"new_cache_1_x"}).node("Identity", {"cache1"}, {"new_cache_3_x"});
    b.node("Identity", {"position0"}, {"var_7"});
    b.output("new_cache_1_x", TensorType::float32, cache).output("new_cache_3_x", TensorType::float32, cache);
    b.output("var_7", TensorType::float32, {1});
    b.saveModelFolder(tmp / "short.mlmodelc");
    const auto model = Model::load(tmp / "short.mlmodelc");
    try {
        PocketTtsLayerKeys::discover(*model, Kind::conditioner, 2, "cond_prefill");
        FAIL();
    } catch (const PocketTtsLayerKeys::DiscoveryError& e) {
        EXPECT_EQ(e.errorCase(), PocketTtsLayerKeys::DiscoveryErrorCase::positionMismatch);
        EXPECT_STREQ(e.what(), "PocketTTS layer-key discovery on cond_prefill: 2 cache outputs but 1 position outputs");
    }
}

// The transformer output is read as its first 1024 values, from any element type or layout.
TEST(PocketTtsTransformerOutput, IsReadAsItsFirst1024Values) {
    std::vector<std::uint16_t> half(1025);
    std::vector<float> full(2048);
    for (std::size_t k = 0; k < half.size(); ++k) half[k] = platform::ml::floatToHalf(0.25f * static_cast<float>(k % 8));
    for (std::size_t k = 0; k < full.size(); ++k) full[k] = static_cast<float>(k);
    platform::ml::MultiArray h(half.data(), {1, 1, 1025}, platform::ml::MultiArrayDataType::float16, {1025, 1025, 1});
    const auto fromHalf = reshapeToFlat(h, 1024);
    EXPECT_EQ(fromHalf->shape(), (std::vector<std::int64_t>{1, 1024}));
    EXPECT_EQ((*fromHalf)[7], 1.75);
    EXPECT_EQ((*fromHalf)[1023], 1.75);
    // Every second value of a strided view.
    platform::ml::MultiArray strided(full.data(), {1, 1024}, platform::ml::MultiArrayDataType::float32, {2048, 2});
    const auto fromStrided = reshapeToFlat(strided, 1024);
    EXPECT_EQ((*fromStrided)[1], 2.0);
    EXPECT_EQ((*fromStrided)[1023], 2046.0);
    platform::ml::MultiArray dense(full.data(), {2048}, platform::ml::MultiArrayDataType::float32, {1});
    EXPECT_EQ((*reshapeToFlat(dense, 1024))[1023], 1023.0);
    platform::ml::MultiArray shortOne(full.data(), {1023}, platform::ml::MultiArrayDataType::float32, {1});
    EXPECT_EQ(stepErrorOf([&] { reshapeToFlat(shortOne, 1024); }),
              "flowlm_step transformer output holds fewer than 1024 values");
}

// A long prefill gives each prediction its own rows; rows the list does not hold are zeros.
TEST_F(ModelStepsTest, EachPrefillPredictionReadsItsOwnRows) {
    testing::writeReadingCondPrefillModel(tmp / "reading.mlmodelc", 6);
    const auto model = Model::load(tmp / "reading.mlmodelc");
    const auto keys = PocketTtsLayerKeys::discover(*model, Kind::conditioner, 6, "cond_prefill");
    std::vector<float> flat(300 * 1024, 1.0f);
    for (std::size_t r = 256; r < 300; ++r) std::fill(flat.begin() + static_cast<std::ptrdiff_t>(r * 1024),
                                                      flat.begin() + static_cast<std::ptrdiff_t>((r + 1) * 1024),
                                                      static_cast<float>(r));
    auto state = emptyKVCacheState(6, false);
    runCondPrefill(flat, 300, state, *model, keys);
    EXPECT_EQ(state.filledRows, 300);
    EXPECT_EQ((*state.positions[3])[0], 300.0);
    const auto& cache = *state.caches[5];
    for (const auto& [row, value] : std::vector<std::pair<std::int64_t, double>>{{0, 1}, {255, 1}, {256, 256}, {257, 257},
                                                                                  {299, 299}, {300, 0}}) {
        EXPECT_EQ(cache[row * 1024 + 3], value) << row;
        EXPECT_EQ(cache[512 * 1024 + row * 1024 + 3], 2 * value) << row;
    }
    // A list of 100 rows for 300 tokens: the rest are zeros, in both predictions.
    auto partial = emptyKVCacheState(6, false);
    runCondPrefill(std::vector<float>(100 * 1024, 4.0f), 300, partial, *model, keys);
    EXPECT_EQ(partial.filledRows, 300);
    EXPECT_EQ((*partial.caches[0])[99 * 1024], 4.0);
    EXPECT_EQ((*partial.caches[0])[100 * 1024], 0.0);
    EXPECT_EQ((*partial.caches[0])[256 * 1024], 0.0);
}

// A flow decoder that answers latent_init + `offsets[k]` in output k.
std::shared_ptr<Model> offsetFlowDecoder(const fs::path& folder, const std::vector<std::pair<std::string, float>>& outputs) {
    OnnxModelBuilder b;
    b.input("transformer_out", TensorType::float32, {1, 1024}).input("latent_init", TensorType::float32, {1, 32});
    for (const auto& [name, offset] : outputs) {
        b.constant(name + "_offset", {1}, {offset});
        b.node("Add", {"latent_init", name + "_offset"}, {name});
        b.output(name, TensorType::float32, {1, 32});
    }
    b.saveModelFolder(folder);
    return Model::load(folder);
}

// The latent is the output "latent_final" where there is one, else the decoder's only output.
TEST_F(ModelStepsTest, TheFlowDecodersLatentIsLatentFinalOrItsOnlyOutput) {
    const auto transformer = platform::ml::MultiArray::make({1, 1, 1024}, platform::ml::MultiArrayDataType::float32);
    SeededRNG rng(5);
    const auto two = offsetFlowDecoder(tmp / "two.mlmodelc", {{"aaa", 2.0f}, {"latent_final", 1.0f}});
    EXPECT_EQ(flowDecode(transformer, 0.0f, *two, rng), std::vector<float>(32, 1.0f));
    const auto other = offsetFlowDecoder(tmp / "other.mlmodelc", {{"zz", 3.0f}});
    EXPECT_EQ(flowDecode(transformer, 0.0f, *other, rng), std::vector<float>(32, 3.0f));
}

}  // namespace
}  // namespace ostrel
