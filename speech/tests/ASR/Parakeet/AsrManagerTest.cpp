#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "platform/SystemLog.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/Shared/MLArrayCache.hpp"
#include "ASR/Parakeet/support/TinyParakeet.hpp"

namespace ostrel {
namespace {

using testing::EncoderLayout;
using testing::ScriptedStep;

AsrModels tinySet(const std::filesystem::path& folder, AsrModelVersion version,
                  EncoderLayout layout = EncoderLayout::timeThenHidden) {
    testing::TinySetOptions options;
    options.version = version;
    options.layout = layout;
    testing::writeTinyModelSet(folder, options);
    return AsrModels::loadFromFolder(folder, version);
}

const std::vector<ScriptedStep> helloWorld{{2, 5, 1, 0.9f}, {3, 6, 2, 0.8f}, {5, 1024, 3, 1}, {8, 7, 4, 0.7f}};

TEST(AsrManager, TranscribesAScriptedUtteranceWithExactTimings) {
    platform::ml::testing::TempFolder tmp;
    AsrManager asr(ASRConfig::defaults(), tinySet(tmp / "set", AsrModelVersion::v2));
    ASSERT_TRUE(asr.isAvailable());
    TdtDecoderState state = TdtDecoderState::make(asr.decoderLayerCount());
    const auto result = asr.transcribe(testing::scriptedAudio(helloWorld, 1024, 16000), state);
    EXPECT_EQ(result.text, "hello world");
    EXPECT_DOUBLE_EQ(result.duration, 1.0);
    EXPECT_NEAR(result.confidence, 0.8f, 1e-6);
    ASSERT_TRUE(result.tokenTimings);
    const auto& t = *result.tokenTimings;
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].token, " he");
    EXPECT_EQ(t[1].token, "llo");
    EXPECT_EQ(t[2].token, " world");
    // One frame of emission delay: frame 2 starts at 0.08 s.
    EXPECT_DOUBLE_EQ(t[0].startTime, 1 * 0.08);
    EXPECT_DOUBLE_EQ(t[0].endTime, 1 * 0.08 + 0.08);
    EXPECT_DOUBLE_EQ(t[1].startTime, 2 * 0.08);
    EXPECT_DOUBLE_EQ(t[1].endTime, 2 * 0.08 + 2 * 0.08);
    EXPECT_DOUBLE_EQ(t[2].startTime, 7 * 0.08);
    EXPECT_DOUBLE_EQ(t[2].endTime, 7 * 0.08 + 4 * 0.08);
    EXPECT_FLOAT_EQ(t[0].confidence, 0.9f);
    EXPECT_FLOAT_EQ(t[2].confidence, 0.7f);
    EXPECT_EQ(state.lastToken, 7);
    const auto words = buildWordTimings(t);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].word, "hello");
    EXPECT_DOUBLE_EQ(words[0].endTime, 4 * 0.08);
}

TEST(AsrManager, FusedGenerationDecodesFromThePreprocessorWithItsOwnBlankAndWidth) {
    platform::ml::testing::TempFolder tmp;
    // Settings that name another blank and width: the generation's own win.
    ASRConfig config;
    config.tdtConfig.blankId = 8192;
    config.encoderHiddenSize = 1024;
    AsrManager asr(config, tinySet(tmp / "set", AsrModelVersion::tdtCtc110m, EncoderLayout::hiddenThenTime));
    EXPECT_TRUE(asr.isAvailable());
    EXPECT_EQ(asr.decoderLayerCount(), 1);
    TdtDecoderState state(1);
    const auto result = asr.transcribe(testing::scriptedAudio(helloWorld, 1024, 16000), state);
    EXPECT_EQ(result.text, "hello world");
}

TEST(AsrManager, V3DecodesWithBlank8192) {
    platform::ml::testing::TempFolder tmp;
    AsrManager asr(ASRConfig::defaults(), tinySet(tmp / "set", AsrModelVersion::v3));
    EXPECT_FALSE(asr.melChunkContext());
    TdtDecoderState state(2);
    // 1024 is an ordinary token for v3: it has no vocabulary entry and adds nothing to the text.
    const auto result = asr.transcribe(testing::scriptedAudio({{2, 5, 1, 1}, {3, 6, 1, 1}}, 8192, 16000), state);
    EXPECT_EQ(result.text, "hello");
}

// Every generation decodes a short take on the caller's state with its own blank, from the
// window's first frame, as the last window (no time jump handed on); only v3 filters by script,
// the others say at debug level that they ignore the language hint.
TEST(AsrManager, EachGenerationDecodesAShortTakeAndSaysWhenItIgnoresTheLanguage) {
    struct Case {
        AsrModelVersion version;
        int blank;
        int layers;
        const char* ignored;
    };
    const Case cases[] = {
        {AsrModelVersion::v2, 1024, 2,
         "Ignoring `language` hint: script filtering requires the v3 joint decoder; loaded model is v2."},
        {AsrModelVersion::tdtCtc110m, 1024, 1,
         "Ignoring `language` hint: script filtering requires the v3 joint decoder; loaded model is tdtCtc110m."},
        {AsrModelVersion::tdtJa, 3072, 2,
         "Ignoring `language` hint for tdtJa: TokenLanguageFilter currently supports Latin/Cyrillic only; "
         "Japanese output is always kept."},
        {AsrModelVersion::v3, 8192, 2, nullptr},
    };
    platform::ml::testing::TempFolder tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(asrModelVersion::name(c.version));
        AsrManager asr(ASRConfig::defaults(), tinySet(tmp / asrModelVersion::name(c.version), c.version,
                                                      c.version == AsrModelVersion::tdtCtc110m
                                                          ? EncoderLayout::hiddenThenTime
                                                          : EncoderLayout::timeThenHidden));
        for (const bool hint : {false, true}) {
            SCOPED_TRACE(hint);
            TdtDecoderState state(c.layers);
            const auto since = std::chrono::system_clock::now();
            const auto result =
                asr.transcribe(testing::scriptedAudio({{0, 5, 1, 0.9f}, {1, 6, 1, 0.8f}, {6, 7, 2, 0.7f}}, c.blank, 16000),
                               state, hint ? std::optional<Language>(Language::english) : std::nullopt);
            EXPECT_EQ(result.text, "hello world");
            ASSERT_TRUE(result.tokenTimings);
            ASSERT_EQ(result.tokenTimings->size(), 3u);
            EXPECT_DOUBLE_EQ((*result.tokenTimings)[0].startTime, 0.0);
            EXPECT_DOUBLE_EQ((*result.tokenTimings)[2].startTime, 5 * 0.08);
            EXPECT_NEAR((*result.tokenTimings)[2].endTime, 7 * 0.08, 1e-9);
            EXPECT_EQ(state.lastToken, 7);
            EXPECT_FALSE(state.timeJump);
            std::vector<std::string> lines;
            for (const auto& e : platform::SystemLog::shared().entries({}, platform::SystemLog::Level::debug, since))
                if (e.message.rfind("Ignoring `language` hint", 0) == 0) lines.push_back(e.message);
            if (hint && c.ignored)
                EXPECT_EQ(lines, std::vector<std::string>{c.ignored});
            else
                EXPECT_TRUE(lines.empty());
        }
    }
}

// A v3 set whose joint gives its top-K candidates, decoded with a language: the script filter
// and the French blocklist re-pick among them, in a whole take and in a live window alike.
TEST(AsrManager, AV3SetWithTopKCandidatesPicksTheLanguagesToken) {
    platform::ml::testing::TempFolder tmp;
    constexpr int K = 3;
    testing::TinySetOptions options;
    options.version = AsrModelVersion::v3;
    options.topK = K;
    options.vocabulary = {{20, "\u2581\u043f\u0440\u0438"},  // Cyrillic "при"
                          {21, "\u2581pri"},
                          {22, "\u2581por"},
                          {23, "\u2581\u0434\u0430"},  // Cyrillic "да"
                          {506, "\u2581the"},            // in the English blocklist
                          {30, "\u2581le"}};
    testing::writeTinyModelSet(tmp / "set", options);
    AsrManager asr(ASRConfig::defaults(), AsrModels::loadFromFolder(tmp / "set", AsrModelVersion::v3));
    struct Case {
        const char* name;
        int token;
        std::vector<int> ids;
        std::vector<float> logits;
        std::optional<Language> language;
        const char* text;
    };
    const std::vector<int> cyrillicFirst{20, 22, 21};
    const std::vector<float> cyrillicLogits{5, 3, 4};
    // The blocklisted pick, a Cyrillic candidate with the larger logit, then a Latin one.
    const std::vector<int> blocklisted{506, 23, 30};
    const std::vector<float> blocklistedLogits{5, 4, 3};
    const Case cases[] = {
        {"cyrillic under spanish", 20, cyrillicFirst, cyrillicLogits, Language::spanish, "pri"},
        {"cyrillic under russian", 20, cyrillicFirst, cyrillicLogits, Language::russian, "\u043f\u0440\u0438"},
        {"cyrillic without a language", 20, cyrillicFirst, cyrillicLogits, std::nullopt, "\u043f\u0440\u0438"},
        {"blocklisted under french", 506, blocklisted, blocklistedLogits, Language::french, "le"},
        {"blocklisted under english", 506, blocklisted, blocklistedLogits, Language::english, "the"},
        {"blocklisted without a language", 506, blocklisted, blocklistedLogits, std::nullopt, "the"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto audio = testing::scriptedAudio({{3, c.token, 1, 0.9f}}, 8192, 16000);
        for (int k = 0; k < K; ++k) {
            audio[3 * 1280 + 4 + k] = static_cast<float>(c.ids[static_cast<std::size_t>(k)]);
            audio[3 * 1280 + 4 + K + k] = c.logits[static_cast<std::size_t>(k)];
        }
        TdtDecoderState state(2);
        const auto result = asr.transcribe(audio, state, c.language);
        EXPECT_EQ(result.text, c.text);
        TdtDecoderState live(2);
        const auto window = asr.transcribeChunk(audio, live, {}, std::nullopt, 0, true, c.language);
        EXPECT_EQ(asr.convertTokensToText(window.tokens), c.text);
    }
}

TEST(AsrManager, AvailabilityAndDerivedSettings) {
    AsrManager empty;
    EXPECT_FALSE(empty.isAvailable());
    EXPECT_EQ(empty.decoderLayerCount(), 2);
    EXPECT_EQ(empty.makeWorkerClone(), nullptr);
    TdtDecoderState state(2);
    try {
        empty.transcribe(std::vector<float>(16000), state);
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_EQ(e.errorCase(), ASRErrorCase::notInitialized);
        EXPECT_STREQ(e.what(), "AsrManager not initialized. Call initialize() first.");
    }
    ASRConfig config;
    config.parallelChunkConcurrency = -3;
    EXPECT_EQ(AsrManager(config).parallelChunkConcurrency(), 1);
    config.parallelChunkConcurrency = 3;
    EXPECT_EQ(AsrManager(config).parallelChunkConcurrency(), 3);

    platform::ml::testing::TempFolder tmp;
    AsrModels v3 = tinySet(tmp / "v3", AsrModelVersion::v3);
    v3.encoder.reset();
    AsrManager asr;
    asr.loadModels(v3);
    EXPECT_FALSE(asr.isAvailable());
    AsrModels fused = tinySet(tmp / "fused", AsrModelVersion::tdtCtc110m);
    asr.loadModels(fused);
    EXPECT_TRUE(asr.isAvailable());
    EXPECT_EQ(asr.decoderLayerCount(), 1);
    EXPECT_TRUE(asr.melChunkContext());
    asr.cleanup();
    EXPECT_FALSE(asr.isAvailable());
    EXPECT_EQ(asr.convertTokensToText({5, 6}), "hello");
}

// A new recogniser readies the arrays every window borrows: five each of one audio window, its
// length input and one half of a two-layer decoder state; a reset gives them all back.
TEST(AsrManager, ANewRecogniserPrewarmsTheWindowItsLengthAndADecoderStateHalf) {
    using platform::ml::MultiArrayDataType;
    auto& cache = sharedMLArrayCache();
    const MLArrayCache::CacheKey window{{1, 240000}, MultiArrayDataType::float32},
        length{{1}, MultiArrayDataType::int32}, stateHalf{{2, 1, 640}, MultiArrayDataType::float32};
    cache.clear();
    AsrManager asr;
    EXPECT_EQ(cache.spareCount(window), 5u);
    EXPECT_EQ(cache.spareCount(length), 5u);
    EXPECT_EQ(cache.spareCount(stateHalf), 5u);
    EXPECT_EQ(cache.keyCount(), 3u);
    asr.reset();
    EXPECT_EQ(cache.keyCount(), 0u);
}

TEST(AsrManager, ShortestInputIs300Milliseconds) {
    platform::ml::testing::TempFolder tmp;
    AsrManager asr(ASRConfig::defaults(), tinySet(tmp / "set", AsrModelVersion::v2));
    TdtDecoderState state(2);
    try {
        asr.transcribe(std::vector<float>(4799), state);
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_EQ(e.errorCase(), ASRErrorCase::invalidAudioData);
        EXPECT_STREQ(e.what(), "Invalid audio data provided. Must be at least 300ms of 16kHz audio.");
    }
    const auto ok = asr.transcribe(testing::scriptedAudio({}, 1024, 4800), state);
    EXPECT_EQ(ok.text, "");
    EXPECT_FLOAT_EQ(ok.confidence, 0.1f);
}

TEST(AsrManager, OneSampleMoreThanAWindowIsDecodedInChunksAndEndsTheProgressStream) {
    platform::ml::testing::TempFolder tmp;
    AsrManager asr(ASRConfig::defaults(), tinySet(tmp / "set", AsrModelVersion::v2));
    TdtDecoderState state(2);
    // Exactly one window is decoded directly; one sample more goes through the chunked path.
    EXPECT_EQ(asr.transcribe(testing::scriptedAudio({{2, 5, 1, 1}, {3, 6, 1, 1}}, 1024, 240000), state).text, "hello");
    EXPECT_EQ(state.lastToken, 6);  // decoded on the caller's state, which the chunked path leaves alone
    auto stream = asr.transcriptionProgressStream();
    EXPECT_EQ(stream.tryNext(), 0.0);
    EXPECT_EQ(asr.transcribe(testing::scriptedAudio({{2, 5, 1, 1}, {3, 6, 1, 1}, {180, 7, 1, 1}}, 1024, 240001), state)
                  .text,
              "hello world");
    EXPECT_EQ(state.lastToken, 6);
    std::optional<double> last;
    while (auto f = stream.next()) last = f;
    EXPECT_EQ(last, 1.0);
}

TEST(AsrManager, ConvertsTokensToText) {
    platform::ml::testing::TempFolder tmp;
    AsrManager asr(ASRConfig::defaults(), tinySet(tmp / "set", AsrModelVersion::v2));
    EXPECT_EQ(asr.convertTokensToText({}), "");
    EXPECT_EQ(asr.convertTokensToText({999, 1000}), "");
    EXPECT_EQ(asr.convertTokensToText({5, 6, 999, 7, 9}), "hello world.");
    EXPECT_EQ(asr.convertTokensToText({10, 8}), "ok again");
}

TEST(AsrManager, FourClonesDecodeConcurrentlyOnOneLoadedSet) {
    platform::ml::testing::TempFolder tmp;
    AsrManager asr(ASRConfig::defaults(), tinySet(tmp / "set", AsrModelVersion::v2));
    const std::vector<std::pair<std::vector<ScriptedStep>, std::string>> jobs{
        {helloWorld, "hello world"},
        {{{1, 10, 1, 1}, {4, 8, 1, 1}}, "ok again"},
        {{{3, 7, 2, 1}, {6, 9, 1, 1}}, "world."},
        {{{2, 5, 1, 1}, {3, 6, 1, 1}, {9, 10, 1, 1}}, "hello ok"},
    };
    std::vector<std::shared_ptr<AsrManager>> workers;
    for (int i = 0; i < 4; ++i) workers.push_back(asr.makeWorkerClone());
    std::vector<std::future<std::vector<std::string>>> futures;
    for (int i = 0; i < 4; ++i) {
        futures.push_back(std::async(std::launch::async, [&, i] {
            std::vector<std::string> texts;
            for (int round = 0; round < 3; ++round) {
                TdtDecoderState state = TdtDecoderState::make(workers[i]->decoderLayerCount());
                const auto& job = jobs[(i + round) % 4];
                texts.push_back(workers[i]->transcribe(testing::scriptedAudio(job.first, 1024, 16000), state).text);
            }
            return texts;
        }));
    }
    for (int i = 0; i < 4; ++i) {
        const auto texts = futures[i].get();
        for (int round = 0; round < 3; ++round) EXPECT_EQ(texts[round], jobs[(i + round) % 4].second);
    }
}

TEST(AsrManager, MissingEncoderLengthFailsAndGivesTheWindowBack) {
    platform::ml::testing::TempFolder tmp;
    AsrModels set = tinySet(tmp / "set", AsrModelVersion::v2);
    platform::ml::testing::OnnxModelBuilder()
        .input("mel", platform::ml::testing::TensorType::float32, {1, 240000})
        .node("Identity", {"mel"}, {"encoder"})
        .output("encoder", platform::ml::testing::TensorType::float32, {1, 240000})
        .saveModelFolder(tmp / "Broken.mlmodelc");
    set.encoder = platform::ml::Model::load(tmp / "Broken.mlmodelc");
    AsrManager asr(ASRConfig::defaults(), set);
    TdtDecoderState state(2);
    const MLArrayCache::CacheKey key{{1, 240000}, platform::ml::MultiArrayDataType::float32};
    const auto before = sharedMLArrayCache().spareCount(key);
    try {
        asr.transcribe(std::vector<float>(16000), state);
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_STREQ(e.what(), "ASR processing failed: Invalid encoder output length");
    }
    EXPECT_EQ(sharedMLArrayCache().spareCount(key), before);
}

TEST(AsrManager, AnEncoderWhoseInputsCannotBeMetOrWhoseOutputIsMissingFailsWithItsText) {
    using platform::ml::testing::OnnxModelBuilder;
    using platform::ml::testing::TensorType;
    struct Case {
        const char* name;
        std::function<void(OnnxModelBuilder&)> build;
        const char* text;
    };
    const Case cases[] = {
        {"NeedsSpeaker.mlmodelc",
         [](OnnxModelBuilder& b) {
             b.input("mel", TensorType::float32, {1, 240000})
                 .input("mel_length", TensorType::int32, {1})
                 .input("speaker", TensorType::int32, {1})
                 .node("Identity", {"mel"}, {"encoder"})
                 .node("Add", {"mel_length", "speaker"}, {"encoder_length"})
                 .output("encoder", TensorType::float32, {1, 240000})
                 .output("encoder_length", TensorType::int32, {1});
         },
         "ASR processing failed: Missing required encoder input: speaker. Available inputs: mel, mel_length, "
         "fallback inputs: audio_length, audio_signal"},
        {"NoFrames.mlmodelc",
         [](OnnxModelBuilder& b) {
             b.input("mel", TensorType::float32, {1, 240000})
                 .input("mel_length", TensorType::int32, {1})
                 .node("Identity", {"mel"}, {"frames"})
                 .node("Identity", {"mel_length"}, {"encoder_length"})
                 .output("frames", TensorType::float32, {1, 240000})
                 .output("encoder_length", TensorType::int32, {1});
         },
         "ASR processing failed: Invalid encoder output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ml::testing::TempFolder tmp;
        AsrModels set = tinySet(tmp / "set", AsrModelVersion::v2);
        OnnxModelBuilder b;
        c.build(b);
        b.saveModelFolder(tmp / c.name);
        set.encoder = platform::ml::Model::load(tmp / c.name);
        AsrManager asr(ASRConfig::defaults(), set);
        TdtDecoderState state(2);
        try {
            asr.transcribe(std::vector<float>(16000), state);
            ADD_FAILURE() << "no error";
        } catch (const ASRError& e) {
            EXPECT_EQ(e.errorCase(), ASRErrorCase::processingFailed);
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(AsrManager, AnEncoderInputMissingFromThePreprocessorOutputIsTakenFromItsInput) {
    // The encoder reads the preprocessor's frames and the original audio length.
    platform::ml::testing::TempFolder tmp;
    AsrModels set = tinySet(tmp / "set", AsrModelVersion::v2);
    platform::ml::testing::OnnxModelBuilder()
        .input("mel", platform::ml::testing::TensorType::float32, {1, 240000})
        .input("audio_length", platform::ml::testing::TensorType::int32, {1})
        .constantInt64("shape", {3}, {1, 1, 240000})
        .node("Reshape", {"mel", "shape"}, {"encoder"})
        .constant("zero", {1}, {0.0f})
        .node("Cast", {"audio_length"}, {"lengthF"}, {{"to", std::int64_t{1}}})
        .node("Mul", {"lengthF", "zero"}, {"none"})
        .node("Cast", {"none"}, {"encoder_length"}, {{"to", std::int64_t{6}}})
        .output("encoder", platform::ml::testing::TensorType::float32, {1, 1, 240000})
        .output("encoder_length", platform::ml::testing::TensorType::int32, {1})
        .saveModelFolder(tmp / "FromInput.mlmodelc");
    set.encoder = platform::ml::Model::load(tmp / "FromInput.mlmodelc");
    AsrManager asr(ASRConfig::defaults(), set);
    TdtDecoderState state(2);
    // No frames come out (length 0): an empty result rather than a missing-input error.
    EXPECT_EQ(asr.transcribe(std::vector<float>(16000), state).text, "");
}

// The preprocessor's input holds every sample it is given, one or many, in an array of the
// shared cache, and the length given (else the sample count).
TEST(AsrManager, ThePreprocessorInputHoldsEverySampleAndTheLength) {
    platform::ml::testing::TempFolder tmp;
    AsrManager asr(ASRConfig::defaults(), tinySet(tmp / "set", AsrModelVersion::v2));
    const struct {
        std::vector<float> samples;
        std::optional<int> length;
        int expectedLength;
    } cases[] = {{{0.25f}, std::nullopt, 1}, {{0.25f}, 1280, 1280}, {{-0.5f, 0.75f}, std::nullopt, 2},
                 {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples.size());
        const auto input = asr.preparePreprocessorInput(c.samples, c.length);
        const auto audio = input->multiArray("audio_signal");
        ASSERT_TRUE(audio);
        ASSERT_EQ(audio->shape(), (std::vector<std::int64_t>{1, static_cast<std::int64_t>(c.samples.size())}));
        for (std::size_t i = 0; i < c.samples.size(); ++i) EXPECT_FLOAT_EQ(audio->dataAs<float>()[i], c.samples[i]) << i;
        const auto length = input->multiArray("audio_length");
        ASSERT_TRUE(length);
        EXPECT_EQ(length->dataAs<std::int32_t>()[0], c.expectedLength);
        sharedMLArrayCache().returnArray(audio);
    }
}

}  // namespace
}  // namespace ostrel
