#include "speech/TTS/NeuTts/NeuTtsSynthesizer.hpp"

#include "platform/ml/Float16.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/NeuTts/Tokenizer/NeuTtsBpeTokenizer.hpp"
#include "support/TinyNeuTts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
namespace tiny = testing::neutts;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

float firstU(std::uint64_t seed) {
    SplitMix64 g{seed};
    return static_cast<float>(static_cast<double>(g.next() >> 11) * 0x1.0p-53);
}

TEST(NeuTtsSampler, SplitMix64MatchesThePublishedSequence) {
    SplitMix64 g{0};
    EXPECT_EQ(g.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(g.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_FLOAT_EQ(firstU(0), 0.8833108f);
    EXPECT_NEAR(firstU(3), 0.1134503f, 1e-6);
}

TEST(NeuTtsSampler, SlotsKeepReplacementOrder) {
    const std::vector<float> logits{1.0f, 3.0f, 2.0f, 0.5f};
    SplitMix64 seed0{0}, seed3{3};
    EXPECT_EQ(NeuTtsSynthesizer::sampleTopK(logits, 2, 1.0f, std::nullopt, seed0), 1);
    EXPECT_EQ(NeuTtsSynthesizer::sampleTopK(logits, 2, 1.0f, std::nullopt, seed3), 2);
    EXPECT_EQ(seed0.state, 0x9E3779B97F4A7C15ull);  // one draw
    // Among equal values the lowest slot is the weakest: 2 replaces index 0 in slot 0, and the
    // slots hold {2, 1} in that order (seed 0 draws u 0.88, seed 3 u 0.11).
    SplitMix64 tie0{0}, tie3{3};
    EXPECT_EQ(NeuTtsSynthesizer::sampleTopK({1.0f, 1.0f, 2.0f}, 2, 1.0f, std::nullopt, tie0), 1);
    EXPECT_EQ(NeuTtsSynthesizer::sampleTopK({1.0f, 1.0f, 2.0f}, 2, 1.0f, std::nullopt, tie3), 2);
    // The weights are e^((value - top) / T): at T = 1 the first of {0, 1.9} holds 0.130 of the
    // weight, above seed 3's u of 0.113; at T = 0.8 only 0.085.
    SplitMix64 warm{3}, cool{3};
    EXPECT_EQ(NeuTtsSynthesizer::sampleTopK({0.0f, 1.9f}, 2, 1.0f, std::nullopt, warm), 0);
    EXPECT_EQ(NeuTtsSynthesizer::sampleTopK({0.0f, 1.9f}, 2, 0.8f, std::nullopt, cool), 1);
}

TEST(NeuTtsSampler, TopOneTemperatureAndExclusion) {
    SplitMix64 g{5};
    EXPECT_EQ(NeuTtsSynthesizer::sampleTopK({0.0f, 4.0f, 1.0f, 4.0f}, 1, 1.0f, std::nullopt, g), 1);
    EXPECT_EQ(NeuTtsSynthesizer::sampleTopK({9.0f, 4.0f, 1.0f}, 1, 1.0f, 0, g), 1);
    // Temperature 0 keeps practically only the best slot.
    for (std::uint64_t s = 0; s < 20; ++s) {
        SplitMix64 r{s};
        EXPECT_EQ(NeuTtsSynthesizer::sampleTopK({1.0f, 1.5f, 0.2f}, 3, 0.0f, std::nullopt, r), 1);
    }
    // Two equal best slots split the weight evenly: seed 0 (u 0.88) takes the second, seed 3 (u 0.11) the first.
    SplitMix64 a{0}, b{3};
    EXPECT_EQ(NeuTtsSynthesizer::sampleTopK({2.0f, 2.0f}, 2, -1.0f, std::nullopt, a), 1);
    EXPECT_EQ(NeuTtsSynthesizer::sampleTopK({2.0f, 2.0f}, 2, -1.0f, std::nullopt, b), 0);
}

TEST(NeuTtsSampler, TopKBeyondTheCandidatesNeverYieldsMinusOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::uint64_t s = 0; s < 50; ++s) {
        SplitMix64 g{s};
        const int t = NeuTtsSynthesizer::sampleTopK({0.1f, 0.2f, 0.3f}, 50, 1.0f, 2, g);
        EXPECT_TRUE(t == 0 || t == 1) << t;
    }
    SplitMix64 g{1};
    EXPECT_EQ(NeuTtsSynthesizer::sampleTopK({1.0f}, 0, 1.0f, std::nullopt, g), -1);
    EXPECT_EQ(NeuTtsSynthesizer::sampleTopK({nan, nan}, 2, 1.0f, std::nullopt, g), -1);
    EXPECT_EQ(NeuTtsSynthesizer::sampleTopK({}, 2, 1.0f, std::nullopt, g), -1);
    EXPECT_EQ(NeuTtsSynthesizer::sampleTopK({1.0f}, 2, 1.0f, 0, g), -1);
}

TEST(NeuTtsSampler, FloatBufferWidensHalfAndRefusesIntegers) {
    auto half = MultiArray::make({2}, MultiArrayDataType::float16);
    half->dataAs<std::uint16_t>()[0] = platform::ml::floatToHalf(1.5f);
    half->dataAs<std::uint16_t>()[1] = platform::ml::floatToHalf(-2.0f);
    EXPECT_EQ(NeuTtsSynthesizer::floatBuffer(*half), (std::vector<float>{1.5f, -2.0f}));
    auto ints = MultiArray::make({2}, MultiArrayDataType::int32);
    try {
        NeuTtsSynthesizer::floatBuffer(*ints);
        ADD_FAILURE();
    } catch (const NeuTtsSynthesizer::SynthesisError& e) {
        EXPECT_STREQ(e.what(), "Model output 'unexpected dataType 131104' missing or has unexpected type");
    }
}

class NeuTtsSynthesisTest : public ::testing::Test {
protected:
    NeuTtsModels loadFrom(const fs::path& repo) {
        NeuTtsModels m;
        m.prefill = platform::ml::Model::load(repo / "LM-Prefill-T768-M2048-fp16.mlmodelc");
        m.decode = platform::ml::Model::load(repo / "LM-Decode-M2048-fp16-stateful.mlmodelc");
        m.codec = platform::ml::Model::load(repo / "NeuCodec-Decoder-fp16.mlmodelc");
        m.tokenizer = std::make_shared<NeuTtsBpeTokenizer>(repo / "tokenizer.json");
        m.repoDir = repo;
        return m;
    }
    // A repository whose "emily" reference makes a prompt of exactly `promptLength` tokens.
    NeuTtsModels withPromptLength(int promptLength, const tiny::Options& options = {}) {
        const fs::path repo = folder / ("repo" + std::to_string(count++));
        tiny::writeRepo(repo, options);
        const auto tokenizer = NeuTtsBpeTokenizer::fromJsonText(tiny::tokenizerJson());
        const int fixed = 3 + static_cast<int>(tokenizer->encode("Hi. Hello").size());
        std::ofstream(repo / "samples" / "emily.json") << tiny::speakerJson(promptLength - fixed);
        return loadFrom(repo);
    }
    NeuTtsSynthesizer::Result run(const NeuTtsModels& m, int topK = 1, std::uint64_t seed = 0,
                                  const std::string& emotion = "neutral") {
        return NeuTtsSynthesizer(m).synthesize("Hello", "emily", emotion, 1.0f, topK, seed);
    }
    std::string errorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    platform::ml::testing::TempFolder folder;
    int count = 0;
};

TEST_F(NeuTtsSynthesisTest, NeverEndingPromptStopsAtTheContextLimit) {
    const auto r = run(withPromptLength(300));
    EXPECT_EQ(r.generatedTokenCount, 1747);
    EXPECT_EQ(r.codeCount, 1747);
    ASSERT_EQ(r.samples.size(), 1747u);
    EXPECT_EQ(r.samples[0], 1300.0f);  // from the prefill logits
    EXPECT_EQ(r.samples[1], 300.0f);   // first decode call: cur_len = prompt length
    EXPECT_EQ(r.samples.back(), 2045.0f);  // the call at 2046 is made, its logits unused
}

TEST_F(NeuTtsSynthesisTest, FullPrefillWindowRuns) {
    const auto r = run(withPromptLength(768));
    ASSERT_GE(r.samples.size(), 2u);
    EXPECT_EQ(r.samples[1], 768.0f);
    EXPECT_EQ(r.generatedTokenCount, 2047 - 768);
}

TEST_F(NeuTtsSynthesisTest, EndTokenWaitsForFiftyTokens) {
    tiny::Options o;
    o.endFromPosition = 0;  // the end token is the best choice at every decode step
    const auto r = run(withPromptLength(40, o));
    EXPECT_EQ(r.generatedTokenCount, 51);
    EXPECT_EQ(r.codeCount, 50);
    EXPECT_EQ(r.samples.size(), 50u);
}

TEST_F(NeuTtsSynthesisTest, CodecTakesAtMostTwoThousandCodes) {
    const auto r = run(withPromptLength(20));
    EXPECT_EQ(r.codeCount, 2027);
    EXPECT_EQ(r.samples.size(), 2000u);
}

TEST_F(NeuTtsSynthesisTest, OnlyTextTokensMeansNoSpeech) {
    tiny::Options o;
    o.textTokenInsteadOfSpeech = 30;
    o.endFromPosition = 0;
    EXPECT_EQ(errorOf([&] { run(withPromptLength(40, o)); }), "The language model produced no speech tokens");
}

TEST_F(NeuTtsSynthesisTest, HalfPrecisionLogitsAreWidened) {
    tiny::Options o;
    o.halfLogits = true;
    o.endFromPosition = 0;
    const auto r = run(withPromptLength(40, o));
    EXPECT_EQ(r.samples.front(), 1040.0f);
    EXPECT_EQ(r.codeCount, 50);
}

// The codec's samples are the result: ones that cannot be sound are refused naming it.
TEST_F(NeuTtsSynthesisTest, CodecAudioThatIsNotFiniteMissingOrIntegerIsRefused) {
    const std::string advice = "; the model files are damaged or of another version. Download the model again.";
    const struct {
        tiny::AudioLie lie;
        std::string error;
    } cases[] = {
        {tiny::AudioLie::notFinite,
         "The model NeuTTS codec returned 50 of 50 audio samples that are not finite numbers" + advice},
        {tiny::AudioLie::empty, "The model NeuTTS codec returned no audio" + advice},
        {tiny::AudioLie::integers, "Model output 'unexpected dataType 131104' missing or has unexpected type"},
    };
    for (const auto& c : cases) {
        tiny::Options o;
        o.endFromPosition = 0;  // 50 codes
        o.codecLie = c.lie;
        EXPECT_EQ(errorOf([&] { run(withPromptLength(40, o)); }), c.error);
    }
}

TEST_F(NeuTtsSynthesisTest, SameSeedSameAudio) {
    const auto m = withPromptLength(700);
    const auto a = run(m, 50, 7), b = run(m, 50, 7), c = run(m, 50, 8);
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_NE(a.samples, c.samples);
}

TEST_F(NeuTtsSynthesisTest, ErrorsOfTheLoop) {
    const auto m = withPromptLength(100);
    const NeuTtsSynthesizer s(m);
    EXPECT_EQ(errorOf([&] { s.synthesize("x", "Emily", "neutral", 1.0f, 50, 0); }),
              "Unknown speaker 'Emily'. Available: emily, paul, sophie, steven");
    EXPECT_EQ(errorOf([&] { s.synthesize("x", "emily", "neutral", 1.0f, 0, 0); }), "Top-k must be at least 1 (got 0)");

    tiny::Options ints;
    ints.logitsAsInt32 = true;
    EXPECT_EQ(errorOf([&] { run(withPromptLength(100, ints)); }),
              "Model output 'unexpected dataType 131104' missing or has unexpected type");

    tiny::Options small;
    small.kvElementsPerLayer = 3;  // the prefill cache is shorter than 28 layers of the decode state
    EXPECT_EQ(errorOf([&] { run(withPromptLength(100, small)); }), "Model output 'kv_k' missing or has unexpected type");
}

TEST(NeuTtsSeedState, CopiesLayerBlocksAsHalfPrecision) {
    platform::ml::testing::TempFolder folder;
    tiny::writeModels(folder.path());
    const auto decode = platform::ml::Model::load(folder / "LM-Decode-M2048-fp16-stateful.mlmodelc");
    const auto state = decode->makeState();
    std::vector<float> k(28 * 4), v(28 * 4);
    for (std::size_t i = 0; i < k.size(); ++i) {
        k[i] = static_cast<float>(i);
        v[i] = -static_cast<float>(i) / 4.0f;
    }
    const auto kk = MultiArray::fromFloats({static_cast<std::int64_t>(k.size())}, k);
    const auto vv = MultiArray::fromFloats({static_cast<std::int64_t>(v.size())}, v);
    NeuTtsSynthesizer::seedState(*state, *kk, *vv);
    state->withMultiArray("kv_k_27", [](MultiArray& a) {
        EXPECT_EQ(platform::ml::halfToFloat(a.dataAs<std::uint16_t>()[0]), 108.0f);
        EXPECT_EQ(platform::ml::halfToFloat(a.dataAs<std::uint16_t>()[3]), 111.0f);
    });
    state->withMultiArray("kv_v_1", [](MultiArray& a) {
        EXPECT_EQ(platform::ml::halfToFloat(a.dataAs<std::uint16_t>()[0]), -1.0f);
    });
    // A prefill cache shorter than 28 layers of the state, or of another type, is refused.
    const auto shortCache = MultiArray::make({28 * 4 - 1}, MultiArrayDataType::float32);
    EXPECT_THROW(NeuTtsSynthesizer::seedState(*state, *shortCache, *vv), NeuTtsSynthesizer::SynthesisError);
    const auto halfCache = MultiArray::make({28 * 4}, MultiArrayDataType::float16);
    EXPECT_THROW(NeuTtsSynthesizer::seedState(*state, *kk, *halfCache), NeuTtsSynthesizer::SynthesisError);
}

}  // namespace
}  // namespace ostrel
