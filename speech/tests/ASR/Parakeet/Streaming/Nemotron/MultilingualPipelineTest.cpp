#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <thread>

#include "ASR/Parakeet/Streaming/Nemotron/MultilingualTestSupport.hpp"
#include "platform/Audio/AudioBuffer.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "support/NonFiniteSamples.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using Manager = StreamingNemotronMultilingualAsrManager;

std::vector<std::int64_t> idsOf(const std::vector<TokenTiming>& timings) {
    std::vector<std::int64_t> out;
    for (const auto& t : timings) out.push_back(t.tokenId);
    return out;
}

class MultilingualPipeline : public MultilingualFixture {
protected:
    std::unique_ptr<Manager> loaded(const MultilingualModelSetOptions& o, const std::string& name = "variant",
                                    const NemotronMultilingualSettings& settings = quietSettings()) {
        if (!fs::exists(temp / name / "metadata.json")) writeMultilingualModelSet(temp / name, o);
        auto m = makeManager(settings);
        m->loadModels(temp / name);
        return m;
    }
    // `chunks` chunks of a steady tone, decoded in one call, then finished.
    static Manager::FinishResult run(Manager& m, const MultilingualModelSetOptions& o, int chunks) {
        std::vector<float> audio;
        for (int i = 0; i < chunks; ++i) {
            const auto c = multilingualChunk(o);
            audio.insert(audio.end(), c.begin(), c.end());
        }
        m.process(audio);
        return m.finishWithTokenTimings();
    }
};

TEST_F(MultilingualPipeline, TokensCarryTimesOnTheStreamClockAndTheCallbackGetsTheWholeText) {
    MultilingualModelSetOptions o;
    o.script = {{0, {3, 4}}, {3, {5}}};
    auto m = loaded(o);
    std::vector<std::string> partials;
    m->setPartialCallback([&](const std::string& text) { partials.push_back(text); });
    const auto r = run(*m, o, 3);
    EXPECT_EQ(r.text, "hallo welt");
    ASSERT_EQ(r.timings.size(), 2u) << "the language tag gets no timing";
    EXPECT_EQ(r.timings[0].token, "\u2581hallo");
    EXPECT_DOUBLE_EQ(r.timings[0].startTime, 0.0);
    EXPECT_DOUBLE_EQ(r.timings[1].startTime, 3 * 0.08);
    EXPECT_DOUBLE_EQ(r.timings[1].endTime, 4 * 0.08);
    EXPECT_FLOAT_EQ(r.timings[1].confidence, 1.0f);
    EXPECT_EQ(partials, (std::vector<std::string>{"hallo", "hallo welt"}));
    EXPECT_EQ(m->detectedLanguage(), "de");
    EXPECT_EQ(m->lastDecodeStats(), (Manager::DecodeStats{3, "de", 3}));
    EXPECT_EQ(m->finish(), "");
    EXPECT_EQ(m->lastDecodeStats().tokenCount, 0);
}

TEST_F(MultilingualPipeline, TheEnergyGateSkipsLowChunksAfterTheHangoverWhileTheClockRunsOn) {
    MultilingualModelSetOptions o;
    o.script = {{4, {6}}};  // the third chunk that runs the encoder
    NemotronMultilingualSettings s = quietSettings();
    s.vadRmsThreshold = 0.01f;
    s.vadHangoverChunks = 2;
    auto m = loaded(o, "variant", s);
    const std::size_t n = 2560;
    std::vector<float> audio;
    for (const float level : {0.5f, 0.001f, 0.001f, 0.001f, 0.5f}) audio.insert(audio.end(), n, level);
    m->process(audio);
    EXPECT_EQ(m->vadSkipCount(), 2);
    EXPECT_EQ(m->chunkCount(), 5);
    EXPECT_EQ(m->stream().processedChunks, 3);
    EXPECT_EQ(m->stream().absoluteFrameBase, 10);
    EXPECT_EQ(m->stream().cacheLen->dataAs<std::int32_t>()[0], 4) << "dropped chunks leave the encoder caches";
    const auto timings = m->getTokenTimings();
    ASSERT_EQ(timings.size(), 1u);
    EXPECT_DOUBLE_EQ(timings[0].startTime, 8 * 0.08);

    // A chunk exactly at the threshold is not low; hangover 1 drops even the first low chunk.
    s.vadHangoverChunks = 1;
    auto h = loaded(o, "variant", s);
    audio.clear();
    for (const float level : {0.01f, 0.001f}) audio.insert(audio.end(), n, level);
    h->process(audio);
    EXPECT_EQ(h->vadSkipCount(), 1);
    EXPECT_EQ(h->stream().processedChunks, 1);
}

TEST_F(MultilingualPipeline, TheDecodePathFollowsTheLoadedModelsAndTheVocabulary) {
    struct Case {
        std::set<std::string> models;
        bool encoderProj;
        bool vocabulary;
        std::string role;
    };
    const std::vector<Case> table{
        {{"decoder_joint_noencproj"}, true, false, "decoderJointNoEncProj"},
        {{"decoder_joint_noencproj", "decoder", "joint"}, false, false, "joint"},
        {{"decoder_joint_argmax"}, true, false, "decoderJointArgmax"},
        {{"decoder_joint_argmax", "decoder_joint"}, true, true, "decoderJoint"},
        {{"decoder_joint_argmax", "decoder", "joint"}, true, true, "joint"},
        {{"decoder_joint_argmax"}, true, true, "decoderJointArgmax"},
        {{"decoder_joint"}, true, false, "decoderJoint"},
        {{"decoder", "joint"}, true, false, "joint"},
    };
    int n = 0;
    for (const auto& c : table) {
        MultilingualModelSetOptions o;
        o.script = {{1, {6, 7}}};
        o.models = c.models;
        o.encoderProj = c.encoderProj;
        const std::string name = "v" + std::to_string(n++);
        writeMultilingualModelSet(temp / name, o);
        auto m = makeManager();
        // A term no vocabulary piece spells: the bias is in force but never changes a choice.
        if (c.vocabulary) m->setCustomVocabulary({CustomVocabularyTerm("qqq")});
        m->loadModels(temp / name);
        const auto r = run(*m, o, 1);
        EXPECT_EQ(r.text, "new york") << name;
        EXPECT_GT(m->predictionCounts()[c.role], 0) << name << " should decode with " << c.role;
        for (const auto& [role, count] : m->predictionCounts())
            if (role != c.role && role != "encoder" && role != "decoder" && role != "encoderPrefetch") {
                EXPECT_EQ(count, 0) << name << " used " << role;
            }
    }
}

TEST_F(MultilingualPipeline, SpeculativeDecodingGivesTheGreedyTokensWithFewerPredictions) {
    for (const bool half : {false, true}) {
        MultilingualModelSetOptions o;
        o.framesPerChunk = 10;
        o.float16 = half;
        o.models = {"decoder", "joint", "decoder_joint_noencproj", "joint_noencproj_batched"};
        o.script = {{1, {0, 1, 2, 4, 5, 6, 7, 8, 10, 12, 13, 14}}, {6, {4, 5}}, {9, {9, 15}}};
        const std::string name = half ? "half" : "full";
        writeMultilingualModelSet(temp / name, o);
        auto speculative = makeManager();
        speculative->loadModels(temp / name);
        env.set("OSTREL_ENABLE_SMART_SPECULATIVE", "False");
        auto greedy = makeManager();
        greedy->loadModels(temp / name);
        const auto g = run(*greedy, o, 1);
        env.unset("OSTREL_ENABLE_SMART_SPECULATIVE");
        const auto s = run(*speculative, o, 1);
        EXPECT_EQ(s.text, g.text) << name;
        EXPECT_EQ(s.timings, g.timings) << name;
        EXPECT_EQ(speculative->detectedLanguage(), "en");
        const auto ids = idsOf(g.timings);
        EXPECT_EQ(std::count_if(g.timings.begin(), g.timings.end(), [](const TokenTiming& t) { return t.startTime < 0.1 && t.startTime > 0.07; }),
                  10) << "ten tokens at frame 1, then the cap";
        EXPECT_EQ(greedy->specWindowsTotal(), 0);
        EXPECT_GT(speculative->specWindowsTotal(), 0);
        EXPECT_EQ(speculative->predictionCounts()["joint"], 0) << name;
    }
}

TEST_F(MultilingualPipeline, UnderAVocabularyBiasBothPathsMakeTheSameBiasedChoices) {
    MultilingualModelSetOptions o;
    o.framesPerChunk = 6;
    o.models = {"decoder", "joint", "decoder_joint_noencproj", "joint_noencproj_batched"};
    o.script = {{2, {4}}};
    writeMultilingualModelSet(temp / "v", o);
    // One-hot logits: "▁ne" and "▁new" at 0 + 4.5 beat every blank's 1, so the bias takes over frames.
    auto speculative = makeManager();
    speculative->loadModels(temp / "v");
    speculative->setCustomVocabulary({CustomVocabularyTerm("New York")});
    env.set("OSTREL_ENABLE_SMART_SPECULATIVE", "0");
    auto greedy = makeManager();
    greedy->loadModels(temp / "v");
    greedy->setCustomVocabulary({CustomVocabularyTerm("New York")});
    const auto g = run(*greedy, o, 1);
    env.unset("OSTREL_ENABLE_SMART_SPECULATIVE");
    const auto s = run(*speculative, o, 1);
    EXPECT_EQ(s.timings, g.timings);
    EXPECT_GT(s.timings.size(), 6u) << "a biased row counts as non-blank and the drain goes on to the cap";
    EXPECT_EQ(speculative->specWindowsHitNonBlank(), speculative->specWindowsTotal());
}

TEST_F(MultilingualPipeline, VocabularyTermsSetBeforeASharedSetArrivesBiasTheDecoding) {
    MultilingualModelSetOptions o;
    o.framesPerChunk = 6;
    o.models = {"decoder_joint"};
    o.script = {{2, {4}}};
    writeMultilingualModelSet(temp / "v", o);
    const auto set = Manager::preloadShared(temp / "v");
    auto plain = makeManager();
    plain->loadFromShared(set);
    const auto unbiased = run(*plain, o, 1);
    // Terms given after loading: the reference for what the bias does.
    auto after = makeManager();
    after->loadFromShared(set);
    after->setCustomVocabulary({CustomVocabularyTerm("New York")});
    const auto reference = run(*after, o, 1);
    ASSERT_NE(reference.timings, unbiased.timings);
    auto before = makeManager();
    before->setCustomVocabulary({CustomVocabularyTerm("New York")});
    before->loadFromShared(set);
    EXPECT_TRUE(before->hasVocabularyBias());
    EXPECT_EQ(run(*before, o, 1).timings, reference.timings);

    // A set whose only decoder gives no logits cannot bias, and says so.
    MultilingualModelSetOptions argmax = o;
    argmax.models = {"decoder_joint_argmax"};
    writeMultilingualModelSet(temp / "a", argmax);
    const auto argmaxSet = Manager::preloadShared(temp / "a");
    auto lean = makeManager();
    lean->setCustomVocabulary({CustomVocabularyTerm("New York")});
    clearLog();
    lean->loadFromShared(argmaxSet);
    EXPECT_FALSE(lean->hasVocabularyBias());
    EXPECT_TRUE(logged("Vocabulary biasing is DISABLED"));
}

TEST_F(MultilingualPipeline, TheSpeculativeDrainRunsThroughEachStepModelInItsTurn) {
    // Frame 1 emits three tokens, frame 6 two: the batched joint finds the first of each, the
    // drain the rest, through B3, else B2 (not under a bias, which wants logits), else B1, else the
    // bare pair. A term no vocabulary piece spells puts a bias in force without changing a choice.
    struct Case {
        std::set<std::string> stepModels;
        bool bias;
        std::string drain;
    };
    const std::vector<Case> cases{
        {{"decoder_joint_noencproj"}, false, "decoderJointNoEncProj"},
        {{"decoder_joint_argmax"}, false, "decoderJointArgmax"},
        {{"decoder_joint_argmax"}, true, "joint"},
        {{"decoder_joint"}, false, "decoderJoint"},
        {{}, false, "joint"},
    };
    const std::vector<std::string> drains{"decoderJointNoEncProj", "decoderJointArgmax", "decoderJoint", "joint"};
    int n = 0;
    for (const Case& c : cases) {
        MultilingualModelSetOptions o;
        o.framesPerChunk = 10;
        o.models = {"decoder", "joint", "joint_noencproj_batched"};
        o.models.insert(c.stepModels.begin(), c.stepModels.end());
        o.script = {{1, {0, 1, 2}}, {6, {4, 5}}};
        const std::string name = "drain" + std::to_string(n++);
        writeMultilingualModelSet(temp / name, o);
        auto speculative = makeManager();
        auto greedy = makeManager();
        if (c.bias) {
            speculative->setCustomVocabulary({CustomVocabularyTerm("qqq")});
            greedy->setCustomVocabulary({CustomVocabularyTerm("qqq")});
        }
        speculative->loadModels(temp / name);
        env.set("OSTREL_ENABLE_SMART_SPECULATIVE", "no");
        greedy->loadModels(temp / name);
        const auto g = run(*greedy, o, 1);
        env.unset("OSTREL_ENABLE_SMART_SPECULATIVE");
        const auto s = run(*speculative, o, 1);
        EXPECT_EQ(s.timings, g.timings) << c.drain;
        EXPECT_EQ(s.text, "a b n hallo welt") << c.drain;
        EXPECT_EQ(idsOf(s.timings), (std::vector<std::int64_t>{0, 1, 2, 4, 5})) << c.drain;
        ASSERT_EQ(s.timings.size(), 5u);
        EXPECT_DOUBLE_EQ(s.timings[2].startTime, 1 * 0.08) << "drained tokens keep their frame";
        EXPECT_DOUBLE_EQ(s.timings[4].startTime, 6 * 0.08);
        EXPECT_GT(speculative->specWindowsHitNonBlank(), 0) << c.drain;
        auto counts = speculative->predictionCounts();
        EXPECT_GT(counts[c.drain], 0) << c.drain;
        for (const auto& other : drains)
            if (other != c.drain) EXPECT_EQ(counts[other], 0) << c.drain << " ran " << other;
    }
}

TEST_F(MultilingualPipeline, EveryChunkIsEncodedWithTheLanguagePrompt) {
    MultilingualModelSetOptions o;
    o.expectedPromptId = 4;  // the German prompt
    o.script = {{0, {4}}, {3, {5}}, {4, {8}}};
    auto plain = loaded(o);
    EXPECT_EQ(run(*plain, o, 3).text, "") << "the default prompt (101) is not the German one";
    auto german = loaded(o);
    german->setLanguage("de");
    EXPECT_EQ(run(*german, o, 3).text, "hallo welt,") << "chunks encoded ahead carry the prompt too";
    EXPECT_GT(german->predictionCounts()["encoderPrefetch"], 0);
}

TEST_F(MultilingualPipeline, EachChunkMeetsTheMelColumnsOfTheChunkBeforeIt) {
    // Chunks that differ (a tone, silence, a louder tone, a soft one) give every encoder run a
    // different mel cache in front, so a cache kept from the wrong chunk is noticed, encoded
    // ahead or not.
    MultilingualModelSetOptions o;
    o.script = {{0, {4}}, {3, {5}}, {4, {8}}, {6, {6}}, {7, {7}}};
    writeMultilingualModelSet(temp / "v", o);
    for (const bool ahead : {true, false}) {
        if (!ahead) env.set("OSTREL_DISABLE_TRIPLE_STAGE", "1");
        auto m = makeManager();
        m->loadModels(temp / "v");
        m->process(join({multilingualChunk(o, 0.3f), multilingualChunk(o, 0.0f), multilingualChunk(o, 0.6f),
                         multilingualChunk(o, 0.05f)}));
        EXPECT_EQ(m->finish(), "hallo welt, new york") << ahead;
        EXPECT_EQ(m->predictionCounts()["encoderPrefetch"] > 0, ahead);
        env.unset("OSTREL_DISABLE_TRIPLE_STAGE");
    }
}

TEST_F(MultilingualPipeline, SpeculativeWindowsAndPredictionCountsOfOneNonBlankFrame) {
    MultilingualModelSetOptions o;
    o.framesPerChunk = 10;
    o.models = {"decoder", "joint", "decoder_joint_noencproj", "joint_noencproj_batched"};
    o.script = {{6, {4}}};
    writeMultilingualModelSet(temp / "v", o);
    auto m = makeManager();
    m->loadModels(temp / "v");
    m->process(multilingualChunk(o));
    EXPECT_EQ(m->specWindowsTotal(), 3);
    EXPECT_EQ(m->specWindowsAllBlank(), 2);
    EXPECT_EQ(m->specWindowsHitNonBlank(), 1);
    auto counts = m->predictionCounts();
    EXPECT_EQ(counts["decoder"], 3) << "one prediction-network step per window";
    EXPECT_EQ(counts["jointNoEncProjBatched"], 3);
    EXPECT_EQ(counts["decoderJointNoEncProj"], 1) << "the drain of frame 6 ends at its first blank";
    const auto timings = m->getTokenTimings();
    ASSERT_EQ(timings.size(), 1u);
    EXPECT_DOUBLE_EQ(timings[0].startTime, 6 * 0.08);

    // All blank: windows of 4, 4 and 2 frames, two predictions each.
    MultilingualModelSetOptions blank = o;
    blank.script = {};
    writeMultilingualModelSet(temp / "blank", blank);
    auto b = makeManager();
    b->loadModels(temp / "blank");
    b->process(multilingualChunk(blank));
    EXPECT_EQ(b->specWindowsTotal(), 3);
    EXPECT_EQ(b->specWindowsAllBlank(), 3);
    counts = b->predictionCounts();
    EXPECT_EQ(counts["decoder"] + counts["jointNoEncProjBatched"], 6);
}

TEST_F(MultilingualPipeline, OverlappedEncodingOnASecondThreadEqualsARunWithoutIt) {
    MultilingualModelSetOptions o;
    o.script = {{0, {4}}, {3, {5, 8}}, {6, {6}}, {9, {7}}};
    writeMultilingualModelSet(temp / "v", o);
    auto overlapped = makeManager();
    overlapped->loadModels(temp / "v");
    const auto a = run(*overlapped, o, 5);
    env.set("OSTREL_DISABLE_TRIPLE_STAGE", "");
    auto plain = makeManager();
    plain->loadModels(temp / "v");
    const auto b = run(*plain, o, 5);
    EXPECT_EQ(a.text, "hallo welt, new york");
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.timings, b.timings);
    EXPECT_EQ(overlapped->predictionCounts()["encoderPrefetch"], 4);
    EXPECT_EQ(overlapped->predictionCounts()["encoder"], 1) << "only the first chunk encodes itself";
    EXPECT_EQ(plain->predictionCounts()["encoderPrefetch"], 0);
    EXPECT_EQ(plain->predictionCounts()["encoder"], 5);

    // A stateful encoder advances in chunk order and is never run ahead.
    o.stateful = true;
    writeMultilingualModelSet(temp / "stateful", o);
    env.unset("OSTREL_DISABLE_TRIPLE_STAGE");
    auto stateful = makeManager();
    stateful->loadModels(temp / "stateful");
    const auto c = run(*stateful, o, 5);
    EXPECT_EQ(c.timings, a.timings);
    EXPECT_EQ(stateful->predictionCounts()["encoderPrefetch"], 0);
}

TEST_F(MultilingualPipeline, AForcedGermanPrefixSeedsTheDecoderAfterReset) {
    MultilingualModelSetOptions o;
    auto m = loaded(o);
    m->setForcedPrefix(true);
    m->setLanguage("de");
    EXPECT_EQ(m->promptId(), 4);
    EXPECT_TRUE(logged("Prompt id set to 4 for language de"));
    EXPECT_TRUE(logged("Forced prefix: seeded decoder with lang-tag token id 3 for de"));
    m->reset();
    const auto s = m->stream();
    EXPECT_EQ(s.lastToken, 3);
    for (std::int64_t i = 0; i < s.hState->count(); ++i) ASSERT_EQ((*s.hState)[i], 1.0) << "the decoder's output for the tag";
    for (std::int64_t i = 0; i < s.cState->count(); ++i) ASSERT_EQ((*s.cState)[i], 2.0) << "twice the steps taken";
    EXPECT_EQ(m->detectedLanguage(), "de");
    EXPECT_EQ(m->currentLanguageCode(), "de");

    clearLog();
    m->setLanguage("xx");
    EXPECT_EQ(m->promptId(), 101);
    EXPECT_TRUE(logged("Forced prefix: no lang-tag token for xx; skipping seed"));
    m->setPromptId(7);
    EXPECT_EQ(m->promptId(), 7);
    EXPECT_EQ(m->currentLanguageCode(), "xx");

    // Only fused decoders: nothing to seed, nothing logged.
    MultilingualModelSetOptions fused;
    fused.models = {"decoder_joint"};
    auto f = loaded(fused, "fused");
    clearLog();
    f->setForcedPrefix(true);
    f->setLanguage("de");
    f->reset();
    EXPECT_FALSE(logged("Forced prefix:"));
    EXPECT_EQ(f->stream().lastToken, 16);
}

TEST_F(MultilingualPipeline, ANewRecogniserAndItsResetAndCleanup) {
    auto fresh = makeManager();
    EXPECT_EQ(fresh->promptId(), 101);
    EXPECT_FALSE(fresh->forcedPrefixEnabled());
    EXPECT_EQ(fresh->detectedLanguage(), std::nullopt);
    EXPECT_EQ(fresh->lastDecodeStats(), (Manager::DecodeStats{0, std::nullopt, 0}));
    EXPECT_EQ(fresh->getPartialTranscript(), "");
    EXPECT_THROW(fresh->process(std::vector<float>(10)), ASRError);
    fresh->setLanguage(std::nullopt);
    EXPECT_TRUE(logged("Prompt id set to 101 for language auto"));

    MultilingualModelSetOptions o;
    o.script = {{0, {4}}};
    auto m = loaded(o);
    run(*m, o, 2);
    const auto chunks = m->chunkCount();
    const auto prep = m->prepNanos();
    m->reset();
    const auto s = m->stream();
    EXPECT_EQ(s.cacheLen->dataAs<std::int32_t>()[0], 1);
    EXPECT_EQ(s.lastToken, 16);
    EXPECT_EQ(s.absoluteFrameBase, 0);
    EXPECT_EQ(m->chunkCount(), chunks);
    EXPECT_EQ(m->prepNanos(), prep);
    m->cleanup();
    EXPECT_TRUE(logged("StreamingNemotronMultilingualAsrManager resources cleaned up"));
    try {
        m->process(std::vector<float>(10));
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_EQ(e.errorCase(), ASRError::Case::notInitialized);
    }
}

TEST_F(MultilingualPipeline, IntakeCutsChunksWithLookAheadCompactsAndFinishDecodesEverythingBuffered) {
    MultilingualModelSetOptions o;
    o.script = {{0, {4}}, {4, {5}}, {6, {6}}};
    auto m = loaded(o);
    const std::size_t n = 2560;
    m->process(std::vector<float>(n - 1, 0.1f));
    EXPECT_EQ(m->stream().processedChunks, 0);
    EXPECT_EQ(m->stream().bufferedSamples, n - 1);

    // Three chunks and 1,000 samples appended without decoding, then finished: all of it is heard.
    auto f = loaded(o);
    platform::AudioPCMBuffer buffer(platform::AudioFormat::monoFloat(16000), static_cast<std::uint32_t>(3 * n + 1000));
    buffer.setFrameLength(static_cast<std::uint32_t>(3 * n + 1000));
    for (std::uint32_t i = 0; i < buffer.frameLength(); ++i) buffer.floatChannelData(0)[i] = 0.2f;
    f->appendAudio(buffer);
    EXPECT_EQ(f->stream().processedChunks, 0);
    EXPECT_EQ(f->finish(), "hallo welt new");
    EXPECT_EQ(f->lastDecodeStats().processedChunks, 4);
    EXPECT_EQ(f->stream().bufferedSamples, 0u);

    // More than 16 chunks consumed: the buffer keeps only the unconsumed tail.
    auto c = loaded(o);
    c->process(std::vector<float>(16 * n + 10, 0.1f));
    EXPECT_EQ(c->stream().audioBufferOffset, 16 * n);
    c->process(std::vector<float>(n, 0.1f));
    EXPECT_EQ(c->stream().audioBufferOffset, 0u);
    EXPECT_EQ(c->stream().bufferedSamples, 10u);

    EXPECT_EQ(Manager::tidyTerminalPunctuation("  hello world  ", std::nullopt), "Hello world.");
    EXPECT_EQ(Manager::tidyTerminalPunctuation("\u4f60\u597d", "zh-Hans"), "\u4f60\u597d\u3002");
    EXPECT_EQ(Manager::tidyTerminalPunctuation("\u4f60\u597d\uff1f", "ja"), "\u4f60\u597d\uff1f");
    EXPECT_EQ(Manager::tidyTerminalPunctuation("\u4f60\u597d", "ZH"), "\u4f60\u597d.");
    EXPECT_EQ(Manager::tidyTerminalPunctuation("  \n ", std::nullopt), "  \n ");
    EXPECT_EQ(Manager::tidyTerminalPunctuation("wait\u2026", std::nullopt), "Wait\u2026");
    auto t = loaded(o);
    t->setAppendTerminalPunctuation(true);
    t->process(std::vector<float>(n, 0.1f));
    EXPECT_EQ(t->finish(), "Hallo.");
}

TEST_F(MultilingualPipeline, ADecodeErrorMidChunkLeavesTheStreamAsBeforeTheChunk) {
    MultilingualModelSetOptions o;
    o.script = {{0, {4}}, {2, {5}}, {3, {50}}};  // 50 is outside the vocabulary: that step fails
    auto m = loaded(o);
    const std::size_t n = 2560;
    m->setCustomVocabulary({CustomVocabularyTerm("hallo welt")});
    m->process(std::vector<float>(n, 0.1f));
    const auto before = m->stream();
    const auto timingsBefore = m->getTokenTimings();
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_ANY_THROW(m->process(attempt == 0 ? std::vector<float>(n, 0.1f) : std::vector<float>{}));
        const auto after = m->stream();
        EXPECT_EQ(after.accumulatedTokenIds, before.accumulatedTokenIds) << "no token of the failed chunk stays";
        EXPECT_EQ(m->getTokenTimings(), timingsBefore);
        EXPECT_EQ(after.absoluteFrameBase, before.absoluteFrameBase);
        EXPECT_EQ(after.processedChunks, before.processedChunks);
        EXPECT_EQ(after.cacheLen, before.cacheLen) << "the encoder caches stay before the chunk";
        EXPECT_EQ(after.melCache, before.melCache);
        EXPECT_EQ(after.hState, before.hState);
        EXPECT_EQ(after.lastToken, before.lastToken);
        EXPECT_EQ(after.audioBufferOffset, n) << "the failed chunk stays unconsumed";
    }
}

TEST_F(MultilingualPipeline, AFailedEncodingAheadOnlyMeansTheNextChunkEncodesItself) {
    MultilingualModelSetOptions o;
    o.script = {{0, {4}}};
    o.loudMelThreshold = -5.0f;
    o.failOnQuiet = true;
    auto m = loaded(o);
    std::vector<float> audio = multilingualChunk(o);
    audio.resize(audio.size() * 2, 0.0f);  // a loud chunk, then a quiet one the encoder refuses
    EXPECT_ANY_THROW(m->process(audio));
    auto s = m->stream();
    EXPECT_EQ(s.accumulatedTokenIds, (std::vector<std::int64_t>{4})) << "the first chunk is committed once";
    EXPECT_EQ(s.processedChunks, 1);
    EXPECT_EQ(s.absoluteFrameBase, 2);
    EXPECT_FALSE(s.prefetchedEncoded);
    EXPECT_ANY_THROW(m->process(std::vector<float>{}));
    s = m->stream();
    EXPECT_EQ(s.accumulatedTokenIds, (std::vector<std::int64_t>{4}));
    EXPECT_EQ(s.absoluteFrameBase, 2);
    EXPECT_EQ(m->getTokenTimings().size(), 1u);
}

TEST_F(MultilingualPipeline, ConcurrentStreamsOnOneSharedSetGiveTheTextsOfSeparateRuns) {
    MultilingualModelSetOptions o;
    o.models = {"decoder", "joint", "decoder_joint_noencproj", "joint_noencproj_batched"};
    o.script = {{0, {4}}, {3, {5}}, {5, {6, 7}}, {8, {8}}};
    o.loudMelThreshold = -5.0f;
    writeMultilingualModelSet(temp / "v", o);
    const auto set = Manager::preloadShared(temp / "v");
    const auto loud = multilingualChunk(o), quiet = multilingualChunk(o, 0.0f);
    const std::vector<std::vector<float>> streams{join({loud, loud, loud, loud, loud}), join({quiet, loud, quiet, loud, loud}),
                                                  join({loud, quiet, loud, quiet, loud})};
    std::vector<std::string> separate;
    for (const auto& audio : streams) {
        auto m = makeManager();
        m->loadFromShared(set);
        m->process(audio);
        separate.push_back(m->finish());
    }
    EXPECT_EQ(separate[0], "hallo welt new york,");
    EXPECT_NE(separate[1], separate[0]);
    std::vector<std::string> together(streams.size());
    std::vector<std::unique_ptr<Manager>> managers;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        managers.push_back(makeManager());
        managers.back()->loadFromShared(set);
    }
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < streams.size(); ++i)
            threads.emplace_back([&, i] {
                for (std::size_t at = 0; at < streams[i].size(); at += 1000)
                    managers[i]->process(std::span<const float>(streams[i]).subspan(at, std::min<std::size_t>(1000, streams[i].size() - at)));
                together[i] = managers[i]->finish();
                managers[i]->reset();
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(together, separate) << "round " << round;
    }
}

// Two loud chunks and a quiet one, every 97th sample lying; a lie the recogniser kept would make
// the quiet chunk's mel NaN and loud, and its script word (frame 5, after the others so that it
// moves no other lookup) would come out. Through the sample and buffer entries the lying stream
// is heard as its silent twin.
TEST_F(MultilingualPipeline, NonFiniteSamplesAreHeardAsSilenceAtEveryEntry) {
    MultilingualModelSetOptions o;
    o.script = {{0, {4}}, {3, {5}}, {5, {6}}};
    o.loudMelThreshold = -5.0f;
    const auto loud = multilingualChunk(o), quiet = multilingualChunk(o, 0.0f);
    std::vector<float> audio;
    for (const auto* c : {&loud, &loud, &quiet}) audio.insert(audio.end(), c->begin(), c->end());
    const auto [lying, silent] = withNonFiniteSamples(audio);
    const std::vector<std::pair<const char*, std::function<void(Manager&, const std::vector<float>&)>>> entries{
        {"samples", [](Manager& m, const std::vector<float>& a) { m.process(std::span<const float>(a)); }},
        {"16 kHz buffer", [](Manager& m, const std::vector<float>& a) { m.process(captureBufferOf(a)); }},
        {"48 kHz stereo buffer", [](Manager& m, const std::vector<float>& a) {
             m.appendAudio(captureBufferOf(a, 48000, 2, 3));
             m.process(std::span<const float>());
         }},
    };
    for (const auto& [name, feed] : entries) {
        SCOPED_TRACE(name);
        auto heard = [&, feed = feed](const std::vector<float>& a) {
            auto m = loaded(o);
            feed(*m, a);
            const auto r = m->finishWithTokenTimings();
            return std::make_pair(r.text, idsOf(r.timings));
        };
        const auto twin = heard(silent);
        EXPECT_EQ(twin.second, (std::vector<std::int64_t>{4, 5}));
        EXPECT_EQ(heard(lying), twin);
    }
}

}  // namespace
}  // namespace ostrel::testing
