#include <gtest/gtest.h>

#include <limits>

#include "ASR/Canary/support/TinyCanary.hpp"
#include "platform/Paths.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Canary/CanaryConfig.hpp"
#include "speech/ASR/Canary/CanaryManager.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Shared/TokenStreamMerge.hpp"
#include "support/HubFixture.hpp"

using namespace ostrel;
using namespace ostrel::testing;
using platform::ml::ComputeUnits;
using platform::ml::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

// The English transcription prompt with punctuation.
std::vector<std::int32_t> prompt() { return {16053, 7, 4, 16, 64, 64, 5, 9, 11, 13}; }

CanaryManager manager(const fs::path& folder, const std::string& precision = "fp16", const TinyCanaryOptions& o = {}) {
    writeTinyCanaryModelSet(folder, precision, o);
    return CanaryManager(CanaryModels::load(folder, *canaryPrecisionFromString(precision)), prompt());
}

std::string processingMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const ASRError& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(CanaryPrecisionTest, OnlyTheThreeRawValuesMakeAPrecision) {
    for (const char* bad : {"int16", "INT8", "", "fp32"}) EXPECT_FALSE(canaryPrecisionFromString(bad)) << bad;
    EXPECT_EQ(canaryPrecisionFromString("int4"), CanaryPrecision::int4);
    EXPECT_EQ(canaryPrecisionFromString("fp16"), CanaryPrecision::fp16);
    EXPECT_EQ(canaryPrecisionFromString("int8"), CanaryPrecision::int8);
    EXPECT_EQ(canaryPrecision::allCases(),
              (std::vector<CanaryPrecision>{CanaryPrecision::int4, CanaryPrecision::fp16, CanaryPrecision::int8}));
}

TEST(CanaryModelsTest, EachModelGetsItsComputeUnitsAndInt8StaysOnTheCpu) {
    struct Case {
        const char* precision;
        ComputeUnits encoderDecoder;
    };
    for (const Case c : {Case{"int8", ComputeUnits::cpuOnly}, Case{"int4", ComputeUnits::cpuAndNeuralEngine},
                         Case{"fp16", ComputeUnits::cpuAndNeuralEngine}}) {
        TempFolder tmp;
        writeTinyCanaryModelSet(tmp.path(), c.precision);
        const auto models = CanaryModels::load(tmp.path(), *canaryPrecisionFromString(c.precision));
        EXPECT_EQ(models.preprocessor->configuration().computeUnits, ComputeUnits::cpuOnly) << c.precision;
        EXPECT_EQ(models.encoder->configuration().computeUnits, c.encoderDecoder) << c.precision;
        EXPECT_EQ(models.decoder->configuration().computeUnits, c.encoderDecoder) << c.precision;
        EXPECT_EQ(models.projection->configuration().computeUnits, ComputeUnits::cpuAndNeuralEngine) << c.precision;
        EXPECT_TRUE(CanaryModels::modelsExist(tmp.path(), *canaryPrecisionFromString(c.precision)));
    }
}

TEST(CanaryModelsTest, AMissingProjectionIsNamedAfterTheOtherModelsLoaded) {
    TempFolder tmp;
    TinyCanaryOptions o;
    o.projection = false;
    writeTinyCanaryModelSet(tmp.path(), "int8", o);
    EXPECT_EQ(processingMessage([&] { CanaryModels::load(tmp.path(), CanaryPrecision::int8); }),
              "ASR processing failed: Canary model not found: Projection");
    EXPECT_FALSE(CanaryModels::modelsExist(tmp.path(), CanaryPrecision::int8));
    // Another precision's models do not stand in.
    EXPECT_EQ(processingMessage([&] { CanaryModels::load(tmp.path(), CanaryPrecision::fp16); }),
              "ASR processing failed: Canary model not found: Encoder");
}

TEST(CanaryModelsTest, PackagesLoadButDoNotCountAsPresent) {
    TempFolder tmp;
    TinyCanaryOptions o;
    o.packagesOnly = true;
    writeTinyCanaryModelSet(tmp.path(), "fp16", o);
    EXPECT_FALSE(CanaryModels::modelsExist(tmp.path(), CanaryPrecision::fp16));
    const CanaryManager m(CanaryModels::load(tmp.path(), CanaryPrecision::fp16), prompt());
    EXPECT_EQ(m.transcribe(scriptedWindow({5, 6}, 16000)), "hello world");
}

namespace {
class CanaryDownloadTest : public HubFixture {};
}  // namespace

TEST_F(CanaryDownloadTest, APresentFolderIsNotFetchedAgainAndForceReplacesIt) {
    publishTinyCanaryModelSet(hub, "int8");
    const fs::path expected = platform::dataHome() / "Ostrel" / "Models" / "canary-1b-v2";
    EXPECT_EQ(CanaryModels::download(CanaryPrecision::int8), expected);
    EXPECT_TRUE(CanaryModels::modelsExist(expected, CanaryPrecision::int8));
    EXPECT_TRUE(loggedContains("CanaryModels", "Downloading Canary models (int8) from HuggingFace..."));
    EXPECT_TRUE(loggedContains("CanaryModels", "Successfully downloaded Canary models"));

    // Present: no network, no progress.
    hub.clearRequests();
    int progressCalls = 0;
    EXPECT_EQ(CanaryModels::download(CanaryPrecision::int8, false, [&](const DownloadProgress&) { ++progressCalls; }),
              expected);
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_EQ(progressCalls, 0);
    EXPECT_TRUE(loggedContains("CanaryModels", "Canary models already present at: " + expected.string()));

    // Forced: every published file is fetched again and swapped in; the rest stays.
    writeFile(expected / "stale.txt", "old");
    EXPECT_EQ(CanaryModels::download(CanaryPrecision::int8, true), expected);
    EXPECT_EQ(readFile(expected / "stale.txt"), "old");
    EXPECT_EQ(hub.countRequests("model.onnx"), 4);

    // Another precision is missing here, so it goes to the hub.
    hub.clearRequests();
    publishTinyCanaryModelSet(hub, "fp16");
    const auto models = CanaryModels::downloadAndLoad(CanaryPrecision::fp16);
    EXPECT_GT(hub.countRequests("Encoder.mlmodelc"), 0);
    EXPECT_EQ(CanaryManager(models, prompt()).transcribe(scriptedWindow({6}, 1000)), "world");
    // The recogniser the library loads feeds the English prompt itself.
    hub.clearRequests();
    EXPECT_EQ(CanaryManager::load(CanaryPrecision::fp16).transcribe(scriptedWindow({6, 5}, 1000)), "world hello");
    EXPECT_TRUE(hub.requests().empty());
    (void)CanaryModels::downloadAndLoad(CanaryPrecision::fp16);
    EXPECT_TRUE(hub.requests().empty()) << "present models are loaded as they are";
}

TEST(CanaryWindowsTest, LongAudioIsCutIntoWindowsThatOverlapByThreeSeconds) {
    using W = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(CanaryManager::windows(0), (W{{0, 0}}));
    EXPECT_EQ(CanaryManager::windows(240000), (W{{0, 240000}}));
    EXPECT_EQ(CanaryManager::windows(240001), (W{{0, 240000}, {192000, 240001}}));
    EXPECT_EQ(CanaryManager::windows(480000), (W{{0, 240000}, {192000, 432000}, {384000, 480000}}));
}

class CanaryManagerTest : public ::testing::Test {
protected:
    TempFolder tmp;
};

TEST_F(CanaryManagerTest, TagsAreRemovedAndWordsJoinedBySpaces) {
    const auto m = manager(tmp.path());
    // <|en|> hello world ! <|pnc|>, and an id without a piece (12).
    EXPECT_EQ(m.transcribe(scriptedWindow({7, 5, 12, 6, 9, 8}, 100000)), "hello world!");
    // The end token first: nothing.
    EXPECT_EQ(m.transcribe(scriptedWindow({}, 1000)), "");
    // An empty buffer is one window with nothing in it.
    EXPECT_EQ(m.transcribe(std::vector<float>{}), "");
    // A tag inside the text goes with nothing around it.
    EXPECT_EQ(m.transcribe(scriptedWindow({5, 7, 6}, 1000)), "hello world");
}

TEST_F(CanaryManagerTest, EverySampleOfAShortWindowReachesTheModel) {
    // 100 tokens read the first 110 frames, which this model takes from the first 110 samples
    // of a 1,000-sample window: every one of them must be handed on.
    std::vector<int> tokens;
    for (int i = 0; i < 50; ++i) tokens.insert(tokens.end(), {5, 6});
    const auto m = manager(tmp.path());
    EXPECT_EQ(m.transcribeWindow(scriptedWindow(tokens, 1000)), CanaryManager::Tokens(tokens.begin(), tokens.end()));
}

TEST_F(CanaryManagerTest, TheTokenLimitComesFromTheDecodersInputIds) {
    struct Case {
        int sequenceLength;
        std::size_t tokens;
    };
    for (const Case c : {Case{16, 6}, Case{11, 1}, Case{10, 0}, Case{0, 118}}) {
        TempFolder folder;
        TinyCanaryOptions o;
        o.sequenceLength = c.sequenceLength;
        const auto m = manager(folder.path(), "fp16", o);
        EXPECT_EQ(m.decoderSequenceLength(), c.sequenceLength > 0 ? c.sequenceLength : 128);
        // A decoder that never ends fills the sequence.
        EXPECT_EQ(m.transcribeWindow(scriptedWindow({5, 6}, 1000, 10, false)).size(), c.tokens) << c.sequenceLength;
    }
}

TEST_F(CanaryManagerTest, ADecoderDeclaringNoTokenPositionsGetsTheDefaultLength) {
    // A token axis declared as 0 says nothing about the sequence; it is not a limit of no tokens.
    TempFolder folder;
    TinyCanaryOptions o;
    o.zeroLengthTokenAxis = true;
    EXPECT_EQ(manager(folder.path(), "fp16", o).decoderSequenceLength(), 128);
}

TEST_F(CanaryManagerTest, ADecoderWithoutInputIdsGetsTheDefaultLength) {
    // A decoder that declares no "input_ids" at all (here the projection in its place) says
    // nothing about the sequence either.
    CanaryModels models = manager(tmp.path()).models();
    models.decoder = models.projection;
    EXPECT_EQ(CanaryManager(models, prompt()).decoderSequenceLength(), 128);
}

TEST_F(CanaryManagerTest, ADecoderWithScalarInputIdsGetsTheDefaultLength) {
    // An "input_ids" of no dimensions has no token axis to read a length from.
    using platform::ml::testing::OnnxModelBuilder;
    using platform::ml::testing::TensorType;
    OnnxModelBuilder b;
    b.input("input_ids", TensorType::int32, {}).output("same", TensorType::int32, {}).node("Identity", {"input_ids"}, {"same"});
    CanaryModels models = manager(tmp.path()).models();
    models.decoder = platform::ml::Model::load(b.saveModelFolder(tmp.path() / "scalar", "decoder"));
    EXPECT_EQ(CanaryManager(models, prompt()).decoderSequenceLength(), 128);
}

TEST_F(CanaryManagerTest, AnEncoderOfTheWrongShapeIsAProcessingFailure) {
    // Fewer frames or hidden values than the decoder reads, or a fourth dimension, are refused by
    // name; more frames than 188 are fine.
    struct Case {
        std::vector<std::int64_t> shape;
        const char* message;
    };
    for (const Case& c : {Case{{1, 1024, 187}, "ASR processing failed: Canary encoder produced `encoder` of shape [1, 1024, 187], expected [1, 1024, 188 or more]"},
                          Case{{1, 1023, 188}, "ASR processing failed: Canary encoder produced `encoder` of shape [1, 1023, 188], expected [1, 1024, 188 or more]"},
                          Case{{1, 1024, 188, 1}, "ASR processing failed: Canary encoder produced `encoder` of shape [1, 1024, 188, 1], expected [1, 1024, 188 or more]"},
                          Case{{1, 1024, 188}, "no error"}}) {
        TempFolder folder;
        TinyCanaryOptions o;
        o.encoderShape = c.shape;
        const auto m = manager(folder.path(), "fp16", o);
        EXPECT_EQ(processingMessage([&] { m.transcribe(scriptedWindow({5}, 1000)); }), c.message);
    }
}

TEST_F(CanaryManagerTest, ADecoderMustHoldEveryFilledPositionAndAllHiddenValues) {
    // A decoder of 11 positions in a sequence of 16 holds the prompt and one token: a window that
    // ends after one token decodes, one that needs a twelfth position is refused by name.
    struct Case {
        std::vector<std::int64_t> shape;
        std::vector<int> tokens;
        const char* message;
    };
    for (const Case& c : {Case{{1, 11, 1024}, {5}, "no error"},
                          Case{{1, 11, 1024}, {5, 6}, "ASR processing failed: Canary decoder produced `decoder` of shape [1, 11, 1024], expected [1, 16, 1024]"},
                          Case{{1, 16, 1023}, {5}, "ASR processing failed: Canary decoder produced `decoder` of shape [1, 16, 1023], expected [1, 16, 1024]"},
                          Case{{1, 16, 1024, 1}, {5}, "ASR processing failed: Canary decoder produced `decoder` of shape [1, 16, 1024, 1], expected [1, 16, 1024]"}}) {
        TempFolder folder;
        TinyCanaryOptions o;
        o.sequenceLength = 16;
        o.decoderShape = c.shape;
        const auto m = manager(folder.path(), "fp16", o);
        std::string said;
        EXPECT_EQ(processingMessage([&] { said = m.transcribe(scriptedWindow(c.tokens, 1000)); }), c.message) << c.tokens.size();
        if (std::string(c.message) == "no error") {
            EXPECT_EQ(said, "hello");
        }
    }
}

TEST_F(CanaryManagerTest, HalfPrecisionOutputsGiveTheSameTokens) {
    TinyCanaryOptions o;
    o.halfOutputs = true;
    const auto m = manager(tmp.path(), "int4", o);
    EXPECT_EQ(m.transcribeWindow(scriptedWindow({5, 6, 10, 1000}, 50000)), (CanaryManager::Tokens{5, 6, 10, 1000}));
}

TEST_F(CanaryManagerTest, TheEncoderLengthMarksTheValidFrames) {
    // The decoder counts the frames marked in "encoder_mask": a script made for the count the
    // mask must hold decodes, one made for a count one off does not.
    struct Case {
        const char* name;
        bool encoderLength;
        std::optional<int> encoderLengthValue;
        std::size_t samples;
        int maskedFrames;
    };
    for (const Case& c : {Case{"no encoder_length: all 188", false, std::nullopt, 1000, 188},
                          Case{"1,000 samples: 1 frame", true, std::nullopt, 1000, 1},
                          Case{"100,000 samples: 79 frames", true, std::nullopt, 100000, 79},
                          Case{"a whole window: 188 frames", true, std::nullopt, 240000, 188},
                          Case{"500: at most 188", true, 500, 1000, 188}, Case{"12", true, 12, 1000, 12},
                          Case{"0: at least 1", true, 0, 1000, 1}, Case{"-3: at least 1", true, -3, 1000, 1}}) {
        TempFolder folder;
        TinyCanaryOptions o;
        o.encoderLength = c.encoderLength;
        o.encoderLengthValue = c.encoderLengthValue;
        o.sequenceLength = 20;
        const auto m = manager(folder.path(), "fp16", o);
        EXPECT_EQ(m.transcribe(scriptedWindow({5, 6, 10, 11}, c.samples, 10, true, c.maskedFrames)),
                  "hello world again and")
            << c.name;
        EXPECT_NE(m.transcribe(scriptedWindow({5, 6, 10, 11}, c.samples, 10, true, c.maskedFrames + 1)),
                  "hello world again and")
            << c.name;
    }
}

TEST_F(CanaryManagerTest, OverlappingWindowsSayEachWordOnce) {
    const auto m = manager(tmp.path());
    // 25 s: windows [0, 15 s) and [12 s, 25 s). Both hear "again and hello !" in the overlap:
    // said once. The first window's words stay whole, its last "again" included, and the second
    // goes on after the shared run.
    std::vector<float> audio(400000, 0.0f);
    writeScript(audio, 0, {5, 6, 10, 11, 5, 9, 10});
    writeScript(audio, 192000, {10, 11, 5, 9, 6});
    EXPECT_EQ(m.transcribe(audio), "hello world again and hello! again world");
}

TEST_F(CanaryManagerTest, WindowsWithoutASharedRunKeepEveryWord) {
    const auto m = manager(tmp.path());
    // 25 s of 40 words, 20 heard by each window and no run of 4 tokens in common: every word is
    // kept, none is given up to a guess at where the overlap lies.
    std::vector<int> first, second;
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        first.insert(first.end(), {5, 6});
        second.insert(second.end(), {10, 11});
    }
    for (int i = 0; i < 10; ++i) expected += "hello world ";
    for (int i = 0; i < 10; ++i) expected += i < 9 ? "again and " : "again and";
    std::vector<float> audio(400000, 0.0f);
    writeScript(audio, 0, first);
    writeScript(audio, 192000, second);
    EXPECT_EQ(m.transcribe(audio), expected);
    // Three words in common are no match: both windows say them.
    std::vector<float> three(400000, 0.0f);
    writeScript(three, 0, {5, 6, 10, 11});
    writeScript(three, 192000, {6, 10, 11, 9});
    EXPECT_EQ(m.transcribe(three), "hello world again and world again and!");
}

TEST_F(CanaryManagerTest, TheSharedRunIsLookedForInTheLast32TokensOfTheFirstWindow) {
    const auto m = manager(tmp.path());
    // The run the windows share ends 17 tokens before the first window's end: within the 32
    // tokens searched, so the second window goes on after it.
    std::vector<int> first(10, 10);
    first.insert(first.end(), {6, 10, 11, 9});
    first.insert(first.end(), 16, 10);
    std::vector<float> audio(400000, 0.0f);
    writeScript(audio, 0, first);
    writeScript(audio, 192000, {6, 10, 11, 9, 11, 11, 6});
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += "again ";
    expected += "world again and!";
    for (int i = 0; i < 16; ++i) expected += " again";
    EXPECT_EQ(m.transcribe(audio), expected + " and and world");
}

TEST_F(CanaryManagerTest, TheSharedRunMustStartWithinTheLast32TokensOfTheFirstWindow) {
    const auto m = manager(tmp.path());
    // The first window says 10 "again", the run "world again and!", then `after` more "again";
    // the second window starts with the run. A run whose first token is the 32nd from the end is
    // found and said once; one a token earlier lies partly outside the tokens searched.
    const auto text = [&](int after) {
        std::vector<int> first(10, 10);
        first.insert(first.end(), {6, 10, 11, 9});
        first.insert(first.end(), static_cast<std::size_t>(after), 10);
        std::vector<float> audio(400000, 0.0f);
        writeScript(audio, 0, first);
        writeScript(audio, 192000, {6, 10, 11, 9, 11, 11, 6});
        return m.transcribe(audio);
    };
    const auto agains = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += " again";
        return s;
    };
    EXPECT_EQ(text(28), "again" + agains(9) + " world again and!" + agains(28) + " and and world");
    EXPECT_EQ(text(29), "again" + agains(9) + " world again and!" + agains(29) + " world again and! and and world");
}

TEST_F(CanaryManagerTest, NonFiniteSamplesAreHeardAsSilence) {
    // Every id has a piece, so the text shows each token the decoder chose.
    TinyCanaryOptions o;
    o.vocabulary = tinyCanaryVocabulary();
    for (std::int64_t id = 0; id < 1024; ++id) o.vocabulary.emplace(id, "\u2581t" + std::to_string(id));
    const auto m = manager(tmp.path(), "fp16", o);
    const auto script = scriptedWindow({5, 6, 10}, 1000);
    auto silenced = script;
    auto nonFinite = script;
    for (std::size_t i = 10; i <= 12; ++i) silenced[i] = 0.0f;
    nonFinite[10] = std::numeric_limits<float>::quiet_NaN();
    nonFinite[11] = std::numeric_limits<float>::infinity();
    nonFinite[12] = -std::numeric_limits<float>::infinity();
    nonFinite[500] = std::numeric_limits<float>::quiet_NaN();
    const std::string heard = m.transcribe(silenced);
    EXPECT_EQ(m.transcribe(script), "hello world again");
    EXPECT_NE(heard, "hello world again");
    EXPECT_EQ(heard.rfind("hello t892", 0), 0U) << heard;  // 892: the token a silent frame gives here
    EXPECT_EQ(m.transcribe(nonFinite), heard);
}

TEST_F(CanaryManagerTest, AnEmptyPromptIsRefused) {
    const auto m = manager(tmp.path());
    EXPECT_EQ(processingMessage([&] { CanaryManager(m.models(), {}); }), "ASR processing failed: Canary prompt is empty");
}

TEST(TokenStreamMergeTest, OverlapsAreJoinedOnce) {
    using T = TokenStreamMerge::Tokens;
    struct Case {
        const char* name;
        T prefix, suffix;
        T expected;
    };
    T upTo40, from36, upTo60, zeros32, run4At34;
    for (int i = 1; i <= 40; ++i) upTo40.push_back(i);
    for (int i = 36; i <= 60; ++i) from36.push_back(i);
    for (int i = 1; i <= 60; ++i) upTo60.push_back(i);
    // A run that starts in the suffix's head but ends beyond its first 32 tokens is not seen.
    for (int i = 0; i < 30; ++i) run4At34.push_back(100 + i);
    for (int i = 37; i <= 40; ++i) run4At34.push_back(i);
    T run4At34Joined = upTo40;
    run4At34Joined.insert(run4At34Joined.end(), run4At34.begin(), run4At34.end());
    const Case cases[] = {
        {"empty prefix", {}, {1, 2}, {1, 2}},
        {"empty suffix", {1, 2}, {}, {1, 2}},
        {"both empty", {}, {}, {}},
        {"a run at the end of the prefix", {10, 11, 12, 13, 14}, {11, 12, 13, 14, 15, 16}, {10, 11, 12, 13, 14, 15, 16}},
        {"1 ... 40 and 36 ... 60", upTo40, from36, upTo60},
        {"a run of 3 is no match: both whole", {1, 2, 3}, {2, 3, 4}, {1, 2, 3, 2, 3, 4}},
        {"no common token: both whole", {1, 2, 3, 4, 5, 6, 7, 8}, {20, 21, 22, 23, 24},
         {1, 2, 3, 4, 5, 6, 7, 8, 20, 21, 22, 23, 24}},
        {"one token each: both whole", {1}, {2}, {1, 2}},
        // The prefix is never shortened: what follows the run in its tail stays before the rest
        // of the suffix.
        {"the prefix stays whole after the run", {1, 2, 3, 4, 5, 6, 7, 8}, {3, 4, 5, 6, 9, 8, 10},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 10}},
        {"the run need not start the suffix", {1, 2, 3, 4, 5, 6}, {9, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}},
        {"equal runs: the one ending first in the prefix", {1, 2, 3, 4, 9, 5, 6, 7, 8}, {5, 6, 7, 8, 1, 2, 3, 4, 11},
         {1, 2, 3, 4, 9, 5, 6, 7, 8, 11}},
        {"equal runs in one tail position: the one ending first in the head", {1, 2, 3, 4},
         {1, 2, 3, 4, 7, 1, 2, 3, 4, 8}, {1, 2, 3, 4, 7, 1, 2, 3, 4, 8}},
        {"the longer run wins over an earlier one", {1, 2, 3, 4, 9, 5, 6, 7, 8, 10}, {1, 2, 3, 4, 12, 5, 6, 7, 8, 10, 13},
         {1, 2, 3, 4, 9, 5, 6, 7, 8, 10, 13}},
        {"only the first 32 of the suffix are searched", upTo40, run4At34, run4At34Joined},
    };
    for (const auto& c : cases) EXPECT_EQ(TokenStreamMerge::merge(c.prefix, c.suffix, 32, 4), c.expected) << c.name;
    // Only the last 32 of the prefix are searched: a run before them is no match.
    for (int i = 0; i < 32; ++i) zeros32.push_back(0);
    T head{1, 2, 3, 4, 5};
    T early = head;
    early.insert(early.end(), zeros32.begin(), zeros32.end());
    T joined = early;
    joined.insert(joined.end(), head.begin(), head.end());
    EXPECT_EQ(TokenStreamMerge::merge(early, head, 32, 4), joined);
    // With windowTokens 0 nothing is searched.
    EXPECT_EQ(TokenStreamMerge::merge({1, 2, 3, 4}, {1, 2, 3, 4}, 0, 4), (T{1, 2, 3, 4, 1, 2, 3, 4}));
}
