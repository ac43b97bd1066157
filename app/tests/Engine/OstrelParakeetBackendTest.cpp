// The recogniser adapter over the speech library's real Parakeet recogniser, with the tiny
// model sets of the library's tests: the encoder passes audio frames through, and the joint
// reads its decision from the first three samples of each 1,280-sample frame.

#include "ASR/Parakeet/support/TinyParakeet.hpp"
#include "TestEnvironment.hpp"
#include "app/Engine/OstrelParakeetBackend.hpp"
#include "app/Engine/ParakeetTranscriber.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace wendlow {
namespace {

namespace fs = std::filesystem;
using ostrel::testing::ScriptedStep;

// "▁he" at frame 2, "llo" at frame 3, a blank, "▁world" at frame 8.
const std::vector<ScriptedStep> helloWorld{{2, 5, 1, 0.9f}, {3, 6, 2, 0.8f}, {5, 1024, 3, 1}, {8, 7, 4, 0.7f}};

std::vector<float> helloWorldAudio() { return ostrel::testing::scriptedAudio(helloWorld, 1024, 16000); }

fs::path writeSet(const fs::path& folder) {
    ostrel::testing::writeTinyModelSet(folder, ostrel::testing::TinySetOptions{});
    return folder;
}

void expectHelloWorld(const Transcript& t) {
    EXPECT_EQ(t.text, "hello world");
    ASSERT_EQ(t.tokens.size(), 3u);
    EXPECT_EQ(t.tokens[0].token, " he");
    EXPECT_EQ(t.tokens[1].token, "llo");
    EXPECT_EQ(t.tokens[2].token, " world");
    EXPECT_DOUBLE_EQ(t.tokens[0].start, 0.08);
    EXPECT_DOUBLE_EQ(t.tokens[2].end, 7 * 0.08 + 4 * 0.08);
    EXPECT_FLOAT_EQ(t.tokens[0].confidence, 0.9f);
    EXPECT_FLOAT_EQ(t.tokens[2].confidence, 0.7f);
}

TEST(OstrelParakeetBackend, LocalModelFolderRecognisesEndToEndWithAFreshStateEachCall) {
    test::TestEnvironment env;
    const auto folder = writeSet(env.root() / "models");
    ParakeetTranscriber asr(makeParakeetBackend(folder));
    EXPECT_EQ(asr.cacheDirectory(), folder);
    EXPECT_TRUE(asr.isDownloaded());
    EXPECT_FALSE(asr.isReady());
    EXPECT_THROW(asr.transcribe(helloWorldAudio()), ParakeetTranscriber::TranscriberError);

    std::vector<WarmProgress::Phase> phases;
    asr.warm([&](const WarmProgress& p) { phases.push_back(p.phase); });
    EXPECT_TRUE(asr.isReady());
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.front(), WarmProgress::Phase::checking);
    EXPECT_EQ(phases.back(), WarmProgress::Phase::ready);

    // The decoder state of the first call must not leak into the second.
    expectHelloWorld(asr.transcribe(helloWorldAudio()));
    expectHelloWorld(asr.transcribe(helloWorldAudio()));
}

TEST(OstrelParakeetBackend, RecogniserErrorsPassThroughAndTheAdapterStaysReady) {
    test::TestEnvironment env;
    ParakeetTranscriber asr(makeParakeetBackend(writeSet(env.root() / "models")));
    asr.warm({});
    // Less than 0.3 s of audio is refused by the recogniser itself.
    EXPECT_THROW(asr.transcribe(std::vector<float>(1000, 0.0f)), std::exception);
    EXPECT_TRUE(asr.isReady());
    EXPECT_EQ(asr.transcribe(helloWorldAudio()).text, "hello world");
}

TEST(OstrelParakeetBackend, TakesLongerThanFifteenSecondsAreTranscribedWhole) {
    test::TestEnvironment env;
    ParakeetTranscriber asr(makeParakeetBackend(writeSet(env.root() / "models")));
    asr.warm({});
    // 20 s: two overlapping chunks; "again" lies in the overlap and comes out once.
    const auto t = asr.transcribe(ostrel::testing::scriptedAudio(
        {{2, 5, 1, 1}, {3, 6, 1, 1}, {170, 8, 1, 1}, {240, 7, 1, 1}}, 1024, 320000));
    EXPECT_EQ(t.text, "hello again world");
    ASSERT_EQ(t.tokens.size(), 4u);
    EXPECT_DOUBLE_EQ(t.tokens[3].start, 239 * 0.08);
}

TEST(OstrelParakeetBackend, IncompleteLocalFolderNamesWhatIsMissing) {
    test::TestEnvironment env;
    const auto folder = writeSet(env.root() / "models");
    fs::remove_all(folder / "Decoder.mlmodelc");
    fs::remove(folder / "parakeet_vocab.json");
    ParakeetTranscriber asr(makeParakeetBackend(folder));
    EXPECT_FALSE(asr.isDownloaded());
    try {
        asr.warm({});
        FAIL() << "warm-up over an incomplete folder succeeded";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "No complete Parakeet TDT v2 model set in " + folder.string() +
                                             " (missing Decoder.mlmodelc, parakeet_vocab.json)");
    }
    EXPECT_FALSE(asr.isReady());

    // A folder that does not exist at all is just as incomplete.
    EXPECT_FALSE(makeParakeetBackend(env.root() / "nowhere")->modelsExist(env.root() / "nowhere"));
}

TEST(OstrelParakeetBackend, CachedSetLoadsWithoutTheNetwork) {
    test::TestEnvironment env;
    auto backend = makeParakeetBackend();
    const auto cache = ostrel::MLModelConfigurationUtils::defaultModelsDirectory(ostrel::Repo::parakeetV2);
    EXPECT_EQ(backend->cacheDirectory(), cache);
    ASSERT_EQ(cache.string().rfind((env.root() / "data").string(), 0), 0u) << cache;  // inside the test's XDG folder
    EXPECT_FALSE(backend->modelsExist(cache));

    writeSet(cache);
    // The model cache takes a compiled model folder as complete only with its coremldata.bin.
    for (const auto& entry : fs::directory_iterator(cache))
        if (entry.is_directory()) std::ofstream(entry.path() / "coremldata.bin") << "tiny";
    EXPECT_TRUE(backend->modelsExist(cache));
    fs::rename(cache / "parakeet_vocab.json", cache / "vocab.moved");
    EXPECT_FALSE(backend->modelsExist(cache));
    fs::rename(cache / "vocab.moved", cache / "parakeet_vocab.json");

    ParakeetTranscriber asr(backend);
    EXPECT_TRUE(asr.isDownloaded());
    asr.warm({});
    ASSERT_TRUE(asr.isReady());
    expectHelloWorld(asr.transcribe(helloWorldAudio()));
}

TEST(OstrelParakeetBackend, RecogniserIsBuiltWithTheApplicationSettings) {
    test::TestEnvironment env;
    auto backend = makeParakeetBackend(writeSet(env.root() / "models"));
    auto recogniser = backend->makeRecogniser(ParakeetTranscriber::settings());
    recogniser->loadModels(backend->load(backend->download({}), {}));
    EXPECT_EQ(recogniser->decoderLayerCount(), 2);
    auto state = recogniser->makeDecoderState(recogniser->decoderLayerCount());
    ASSERT_NE(state, nullptr);
    const auto result = recogniser->transcribe(helloWorldAudio(), *state);
    EXPECT_EQ(result.text, "hello world");
    EXPECT_DOUBLE_EQ(result.duration, 1.0);
    EXPECT_NEAR(result.confidence, 0.8f, 1e-6);
    ASSERT_TRUE(result.tokenTimings);
    EXPECT_EQ(result.tokenTimings->size(), 3u);
    EXPECT_GE(result.processingTime, 0.0);

    // A model set that did not come from this backend is refused with a message.
    auto other = backend->makeRecogniser(ParakeetTranscriber::settings());
    EXPECT_THROW(other->loadModels(std::make_shared<LoadedModels>()), platform::Error);
}

}  // namespace
}  // namespace wendlow
