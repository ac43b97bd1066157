#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/SystemLog.hpp"
#include "platform/ml/FeatureValue.hpp"
#include "platform/ml/Model.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Error.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2ModelStore.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Noise.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Synthesizer.hpp"
#include "speech/tests/TTS/StyleTTS2/support/StyleTTS2Fixtures.hpp"
#include "speech/tests/support/TestEnvironment.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
namespace ml = platform::ml;
using Ids = std::vector<std::int32_t>;

std::vector<float> floats(const ml::FeatureValue& v) { return v.multiArrayValue()->toFloats(); }
std::vector<std::int64_t> shapeOf(const ml::FeatureValue& v) { return v.multiArrayValue()->shape(); }

class StyleTTS2SynthesizerTest : public ::testing::Test {
protected:
    StyleTTS2SynthesizerTest() {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        platform::SystemLog::shared().clear();
    }
    ~StyleTTS2SynthesizerTest() override { platform::SystemLog::shared().setEcho(nullptr); }

    // A store loaded from a cache that already holds every bundle.
    std::shared_ptr<StyleTTS2ModelStore> store(const testing::StyleTTS2ModelOptions& options = {}) {
        testing::writeStyleTTS2Models(home_.path() / "models" / "styletts2", options);
        auto s = std::make_shared<StyleTTS2ModelStore>(home_.path() / "models", ml::ComputeUnits::cpuOnly);
        s->loadIfNeeded();
        return s;
    }
    StyleTTS2Synthesizer chain(std::shared_ptr<StyleTTS2ModelStore> s) {
        return StyleTTS2Synthesizer(std::move(s), [this](const std::string& stage, const auto& inputs) {
            stages_.push_back(stage);
            seen_[stage] = inputs;
        });
    }
    std::vector<std::string> logged(const std::string& category) const {
        std::vector<std::string> out;
        for (const auto& e : platform::SystemLog::shared().entries())
            if (e.category == category) out.push_back(e.message);
        return out;
    }
    const ml::FeatureValue& input(const std::string& stage, const std::string& name) { return seen_.at(stage).at(name); }

    testing::TempHome home_;
    std::vector<std::string> stages_;
    std::map<std::string, std::map<std::string, ml::FeatureValue>> seen_;
    std::vector<float> mel_ = std::vector<float>(80 * 3, 0.5f);
};

TEST_F(StyleTTS2SynthesizerTest, EveryStageGetsItsInputsAndTheTailIsCut) {
    auto c = chain(store());
    const auto samples = c.synthesize({2, 1, 3}, mel_, 3, 0.3f, 0.7f, 42);
    EXPECT_EQ(stages_, (std::vector<std::string>{"text_encoder", "bert", "ref_encoder", "fused_diffusion_sampler",
                                                 "duration_predictor", "fused_f0n_har_source", "decoder_pre",
                                                 "decoder_upsample"}));
    EXPECT_EQ(floats(input("text_encoder", "tokens")), (std::vector<float>{2, 1, 3}));
    EXPECT_EQ(shapeOf(input("text_encoder", "tokens")), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(floats(input("text_encoder", "input_lengths")), (std::vector<float>{3}));
    EXPECT_EQ(floats(input("text_encoder", "text_mask")), (std::vector<float>{0, 0, 0}));

    std::vector<float> tokens(57, 0.0f), mask(57, 0.0f);
    tokens[0] = 2, tokens[1] = 1, tokens[2] = 3;
    mask[0] = mask[1] = mask[2] = 1;
    EXPECT_EQ(floats(input("bert", "tokens")), tokens);
    EXPECT_EQ(floats(input("bert", "attention_mask")), mask);
    EXPECT_EQ(shapeOf(input("ref_encoder", "mel")), (std::vector<std::int64_t>{1, 1, 80, 3}));

    StyleTTS2NoiseSource noise(42);
    const auto first = noise.nextGaussianArray(256);
    const auto rest = noise.nextGaussianArray(1024);
    EXPECT_EQ(floats(input("fused_diffusion_sampler", "noise_init")), first);
    EXPECT_EQ(floats(input("fused_diffusion_sampler", "noises_aux")), rest);
    EXPECT_EQ(shapeOf(input("fused_diffusion_sampler", "noises_aux")), (std::vector<std::int64_t>{4, 1, 1, 256}));
    EXPECT_EQ(shapeOf(input("fused_diffusion_sampler", "embedding")), (std::vector<std::int64_t>{1, 57, 1}));
    // d_en keeps the real tokens of each channel (the second is the ids + 100 where attended).
    EXPECT_EQ(floats(input("duration_predictor", "d_en")), (std::vector<float>{2, 1, 3, 102, 101, 103}));
    EXPECT_EQ(shapeOf(input("duration_predictor", "d_en")), (std::vector<std::int64_t>{1, 2, 3}));

    // Durations [2, 1, 3]: six frames, each channel of each feature moved one frame later; en from
    // the duration features (d, token by channel, turned channel by token), asr from the text encoding.
    const auto lines = logged("StyleTTS2Synthesizer");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "StyleTTS2 alignment: 3 tokens \u2192 6 frames"), lines.end());
    EXPECT_EQ(floats(input("fused_f0n_har_source", "en")),
              (std::vector<float>{2, 2, 2, 1, 3, 3, 102, 102, 102, 101, 103, 103}));
    EXPECT_EQ(shapeOf(input("fused_f0n_har_source", "en")), (std::vector<std::int64_t>{1, 2, 6}));
    EXPECT_EQ(floats(input("decoder_pre", "asr")), (std::vector<float>{20, 20, 20, 10, 30, 30, 40, 40, 40, 20, 60, 60}));
    EXPECT_EQ(shapeOf(input("decoder_pre", "asr")), (std::vector<std::int64_t>{1, 2, 6}));
    // F0 is the channel sum of en, N half of it, the harmonic source three times it.
    const std::vector<float> f0{104, 104, 104, 102, 106, 106};
    EXPECT_EQ(floats(input("decoder_pre", "f0_pred")), f0);
    EXPECT_EQ(floats(input("decoder_pre", "n_pred")), (std::vector<float>{52, 52, 52, 51, 53, 53}));
    EXPECT_EQ(shapeOf(input("decoder_pre", "f0_pred")), (std::vector<std::int64_t>{1, 6}));
    EXPECT_EQ(shapeOf(input("decoder_upsample", "x_pre")), (std::vector<std::int64_t>{1, 512, 12}));
    const auto xPre = floats(input("decoder_upsample", "x_pre"));
    EXPECT_EQ(std::vector<float>(xPre.begin(), xPre.begin() + 12),
              (std::vector<float>{104, 104, 104, 102, 106, 106, 52, 52, 52, 51, 53, 53}));
    EXPECT_EQ(floats(input("decoder_upsample", "har_source")), (std::vector<float>{312, 312, 312, 306, 318, 318}));
    EXPECT_EQ(shapeOf(input("decoder_upsample", "har_source")), (std::vector<std::int64_t>{1, 1, 6}));
    // 300 samples a frame from the scripted decoder, less the last 50.
    ASSERT_EQ(samples.size(), 1750u);
    EXPECT_FLOAT_EQ(samples[0], 0.104f);
}

TEST_F(StyleTTS2SynthesizerTest, StyleWeightsPickTheHalves) {
    auto c = chain(store());
    c.synthesize({5, 6}, mel_, 3, 0.0f, 0.0f, 7);
    const auto ref = floats(input("fused_diffusion_sampler", "features"));
    const auto sampled = floats(input("fused_diffusion_sampler", "noise_init"));
    EXPECT_EQ(floats(input("decoder_pre", "ref")), std::vector<float>(ref.begin(), ref.begin() + 128));
    EXPECT_EQ(floats(input("decoder_upsample", "ref")), std::vector<float>(ref.begin(), ref.begin() + 128));
    EXPECT_EQ(floats(input("duration_predictor", "s")), std::vector<float>(ref.begin() + 128, ref.end()));
    EXPECT_EQ(floats(input("fused_f0n_har_source", "s")), std::vector<float>(ref.begin() + 128, ref.end()));

    c.synthesize({5, 6}, mel_, 3, 1.0f, 1.0f, 7);
    EXPECT_EQ(floats(input("decoder_pre", "ref")), std::vector<float>(sampled.begin(), sampled.begin() + 128));
    EXPECT_EQ(floats(input("duration_predictor", "s")), std::vector<float>(sampled.begin() + 128, sampled.end()));

    // alpha weighs the timbre half (ref), beta the prosody half (s), each on its own.
    c.synthesize({5, 6}, mel_, 3, 1.0f, 0.0f, 7);
    EXPECT_EQ(floats(input("decoder_pre", "ref")), std::vector<float>(sampled.begin(), sampled.begin() + 128));
    EXPECT_EQ(floats(input("fused_f0n_har_source", "s")), std::vector<float>(ref.begin() + 128, ref.end()));
}

TEST_F(StyleTTS2SynthesizerTest, TokenAxisFollowsTheCountAndOverlongFailsBeforeAnyModel) {
    auto s = store();
    auto c = chain(s);
    const std::vector<std::pair<int, std::int64_t>> axes{{57, 57}, {58, 64}, {64, 64}, {65, 128}, {256, 256}};
    for (const auto& [count, axis] : axes) {
        c.synthesize(Ids(std::size_t(count), 1), mel_, 3, 0.3f, 0.7f, 1);
        EXPECT_EQ(shapeOf(input("bert", "tokens")), (std::vector<std::int64_t>{1, axis})) << count;
        EXPECT_EQ(shapeOf(input("fused_diffusion_sampler", "embedding"))[1], axis) << count;
    }
    stages_.clear();
    try {
        c.synthesize(Ids(257, 1), mel_, 3, 0.3f, 0.7f, 1);
        FAIL();
    } catch (const StyleTTS2Error& e) {
        EXPECT_EQ(e.errorCase(), StyleTTS2ErrorCase::noBucketAvailable);
        EXPECT_STREQ(e.what(), "No StyleTTS2 token-axis bucket fits 257 tokens (max bucket = 256).");
    }
    EXPECT_TRUE(stages_.empty());
    EXPECT_THROW(c.synthesize({}, mel_, 3, 0.3f, 0.7f, 1), StyleTTS2Error);
    EXPECT_TRUE(stages_.empty());
}

TEST_F(StyleTTS2SynthesizerTest, AReferenceMelOfAnotherSizeIsRefusedBeforeAnyModel) {
    auto c = chain(store());
    struct Case {
        std::size_t values;
        int frames;
        const char* error;
    };
    const Case cases[] = {
        {80 * 3 - 1, 3, "StyleTTS2 ref_encoder tensor shape mismatch: expected [80, 3], got 239 values"},
        {80 * 3 + 1, 3, "StyleTTS2 ref_encoder tensor shape mismatch: expected [80, 3], got 241 values"},
        {80 * 3, 2, "StyleTTS2 ref_encoder tensor shape mismatch: expected [80, 2], got 240 values"},
        {80 * 3, 4, "StyleTTS2 ref_encoder tensor shape mismatch: expected [80, 4], got 240 values"},
        {80, -1, "StyleTTS2 ref_encoder tensor shape mismatch: expected [80, -1], got 80 values"},
    };
    for (const auto& k : cases) {
        try {
            c.synthesize(Ids{1, 2, 3}, std::vector<float>(k.values, 0.5f), k.frames, 0.3f, 0.7f, 1);
            ADD_FAILURE() << k.error;
        } catch (const StyleTTS2Error& e) {
            EXPECT_EQ(e.errorCase(), StyleTTS2ErrorCase::invalidTensorShape);
            EXPECT_STREQ(e.what(), k.error);
        }
    }
    EXPECT_TRUE(stages_.empty());
    // One frame of 80 bins is a whole reference.
    EXPECT_FALSE(c.synthesize(Ids{1, 2, 3}, std::vector<float>(80, 0.5f), 1, 0.3f, 0.7f, 1).empty());
    EXPECT_EQ(shapeOf(input("ref_encoder", "mel")), (std::vector<std::int64_t>{1, 1, 80, 1}));
}

TEST_F(StyleTTS2SynthesizerTest, SameSeedSameNoiseAndZeroSeedIsReplaced) {
    auto c = chain(store());
    const auto a = c.synthesize({4, 4}, mel_, 3, 0.3f, 0.7f, 0);
    const auto noiseA = floats(input("fused_diffusion_sampler", "noises_aux"));
    const auto b = c.synthesize({4, 4}, mel_, 3, 0.3f, 0.7f, 0xDEADBEEFCAFEBABEull);
    EXPECT_EQ(floats(input("fused_diffusion_sampler", "noises_aux")), noiseA);
    EXPECT_EQ(a, b);
    c.synthesize({4, 4}, mel_, 3, 0.3f, 0.7f, 9);
    EXPECT_NE(floats(input("fused_diffusion_sampler", "noises_aux")), noiseA);
}

TEST_F(StyleTTS2SynthesizerTest, DecoderOutputsOfFiftySamplesOrFewerBecomeEmpty) {
    for (const auto& [produced, kept] : std::vector<std::pair<int, std::size_t>>{{50, 0}, {51, 1}, {10, 0}}) {
        testing::StyleTTS2ModelOptions options;
        options.fixedSamples = produced;
        EXPECT_EQ(chain(store(options)).synthesize({3}, mel_, 3, 0.3f, 0.7f, 1).size(), kept) << produced;
    }
}

// A decoder whose samples cannot be sound is refused before the tail cut; the stages before it ran.
TEST_F(StyleTTS2SynthesizerTest, DecoderAudioThatIsNotFiniteMissingOrIntegerIsRefused) {
    const std::string advice = "; the model files are damaged or of another version. Download the model again.";
    const struct {
        testing::AudioLie lie;
        std::string error;
    } cases[] = {
        {testing::AudioLie::notFinite,
         "The model StyleTTS2 decoder_upsample returned 900 of 900 audio samples that are not finite numbers" + advice},
        {testing::AudioLie::empty, "The model StyleTTS2 decoder_upsample returned no audio" + advice},
        {testing::AudioLie::integers, "The model StyleTTS2 decoder_upsample returned its output \"waveform\" as int32 "
                                      "values, not audio samples" + advice},
    };
    for (const auto& c : cases) {
        testing::StyleTTS2ModelOptions options;
        options.audioLie = c.lie;
        stages_.clear();
        try {
            chain(store(options)).synthesize({2, 1}, mel_, 3, 0.3f, 0.7f, 1);
            ADD_FAILURE() << "no error for " << c.error;
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.error);
        }
        EXPECT_EQ(stages_.back(), "decoder_upsample");
    }
}

TEST_F(StyleTTS2SynthesizerTest, UnloadedStoreGivesNotInitialized) {
    EXPECT_THROW(StyleTTS2ModelStore(home_.path() / "models", ml::ComputeUnits::cpuOnly).repoDir(), StyleTTS2Error);
    auto s = store();
    EXPECT_EQ(s->repoDir(), home_.path() / "models" / "styletts2");
    auto c = chain(s);
    s->unload();
    try {
        c.synthesize({3}, mel_, 3, 0.3f, 0.7f, 1);
        FAIL();
    } catch (const StyleTTS2Error& e) {
        EXPECT_EQ(e.errorCase(), StyleTTS2ErrorCase::notInitialized);
    }
}

TEST_F(StyleTTS2SynthesizerTest, StoreChoosesBucketsAndComputeUnits) {
    auto s = store();
    const std::vector<std::pair<int, int>> buckets{{0, 64}, {57, 64}, {58, 64}, {64, 64}, {65, 128}, {129, 256}, {256, 256}};
    for (const auto& [count, bucket] : buckets) EXPECT_EQ(s->resolveBucket(count), bucket) << count;
    EXPECT_THROW(s->resolveBucket(257), StyleTTS2Error);
    EXPECT_EQ(s->bertModel(57), s->bert());
    EXPECT_EQ(s->bertModel(0), s->bert());
    const auto b128 = s->bertModel(65);
    EXPECT_EQ(b128->folder().filename(), "bert_fp16_t128.mlmodelc");
    EXPECT_EQ(s->bertModel(100), b128);  // cached
    EXPECT_EQ(s->samplerModel(200)->folder().filename(), "fused_diffusion_sampler_fp16_t256.mlmodelc");
    for (const auto& m : {s->textEncoder(), s->bert(), s->refEncoder(), s->decoderPre(), b128})
        EXPECT_EQ(m->configuration().computeUnits, ml::ComputeUnits::cpuOnly);

    using U = ml::ComputeUnits;
    const std::vector<std::pair<std::string, U>> fixed{
        {"text_encoder_fp16.mlmodelc", U::cpuOnly},       {"bert_fp16.mlmodelc", U::all},
        {"ref_encoder_fp16.mlmodelc", U::cpuAndGPU},      {"fused_diffusion_sampler_fp16.mlmodelc", U::all},
        {"duration_predictor_fp16.mlmodelc", U::cpuOnly}, {"fused_f0n_har_source.mlmodelc", U::cpuOnly},
        {"decoder_pre_fp16.mlmodelc", U::cpuAndNeuralEngine}, {"decoder_upsample_fp16.mlmodelc", U::cpuOnly},
        {"bert_fp16_t64.mlmodelc", U::all}};
    for (U setting : {U::all, U::cpuAndGPU, U::cpuAndNeuralEngine})
        for (const auto& [file, units] : fixed) EXPECT_EQ(StyleTTS2ModelStore::unitsFor(file, setting), units) << file;
    for (const auto& [file, units] : fixed) EXPECT_EQ(StyleTTS2ModelStore::unitsFor(file, U::cpuOnly), U::cpuOnly);

    s->unload();
    EXPECT_THROW(s->textEncoder(), StyleTTS2Error);
    EXPECT_EQ(s->samplerModel(64)->folder().filename(), "fused_diffusion_sampler_fp16_t64.mlmodelc");
}

TEST_F(StyleTTS2SynthesizerTest, MissingAndBrokenBundles) {
    const fs::path folder = home_.path() / "models" / "styletts2";
    testing::writeStyleTTS2Models(folder);
    fs::remove_all(folder / "bert_fp16_t64.mlmodelc");
    testing::writeFile(folder / "bert_fp16_t128.mlmodelc" / "model.onnx", "not a model");
    StyleTTS2ModelStore s(home_.path() / "models", ml::ComputeUnits::all);
    s.loadIfNeeded();
    // The bucket is fetched when missing; offline here, so the download fails.
    try {
        s.bertModel(128);
        FAIL();
    } catch (const StyleTTS2Error& e) {
        EXPECT_EQ(e.errorCase(), StyleTTS2ErrorCase::corruptedModel);
        EXPECT_EQ(std::string(e.what()).rfind("StyleTTS2 model appears corrupted: bert_fp16_t128.mlmodelc (", 0), 0u)
            << e.what();
    }
    fs::remove_all(folder / "decoder_pre_fp16.mlmodelc" / "model.onnx");
    StyleTTS2ModelStore broken(home_.path() / "models", ml::ComputeUnits::all);
    EXPECT_THROW(broken.loadIfNeeded(), StyleTTS2Error);
    EXPECT_THROW(StyleTTS2ModelStore(std::nullopt, ml::ComputeUnits::all).bertModel(60), StyleTTS2Error);
}

}  // namespace
}  // namespace ostrel
