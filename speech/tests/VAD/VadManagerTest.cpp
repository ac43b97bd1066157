#include "speech/VAD/VadError.hpp"
#include "speech/VAD/VadManager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/Paths.hpp"

#include "VAD/support/VadFixtures.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "support/HubFixture.hpp"
#include "support/NonFiniteSamples.hpp"

using namespace ostrel;
using namespace ostrel::testing;
using platform::ml::Model;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TempFolder;
using platform::ml::testing::TensorType;
namespace fs = std::filesystem;

namespace {

std::vector<float> ramp(std::size_t n, float scale = 1e-4f) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) * scale;
    return v;
}

class VadManagerTest : public ::testing::Test {
protected:
    VadManager detector(const ScriptedVadOutputs& names = {}, const std::vector<std::string>& extra = {},
                        VadConfig config = {}) {
        return VadManager(config, Model::load(writeScriptedVadModel(tmp / ("m" + std::to_string(++n_)), names, extra)));
    }
    TempFolder tmp;
    int n_ = 0;
};

}  // namespace

TEST_F(VadManagerTest, TenThousandSamplesGiveThreeChunksTheLastExtendedByItsFinalSample) {
    auto vad = detector();
    const auto samples = ramp(10000, 1.0f / 16384);  // sums of these stay exact
    const auto results = vad.processAudioSamples(samples);
    ASSERT_EQ(results.size(), 3u);
    // The probability is each chunk's first sample.
    EXPECT_EQ(results[0].probability, samples[0]);
    EXPECT_EQ(results[1].probability, samples[4096]);
    EXPECT_EQ(results[2].probability, samples[8192]);
    // The third chunk holds 1,808 samples and 2,288 copies of sample 9,999: its last 64 and
    // last 128 values fed to the model are all that sample, not zeros.
    EXPECT_EQ(results[2].outputState.context, std::vector<float>(64, samples[9999]));
    std::vector<float> cellAdded(128);
    for (int i = 0; i < 128; ++i) cellAdded[i] = results[2].outputState.cellState[i] - results[1].outputState.cellState[i];
    EXPECT_EQ(cellAdded, std::vector<float>(128, samples[9999]));
    // Context carried: the second chunk saw the first chunk's last 64 samples in front of it.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(results[1].outputState.hiddenState[i] - results[0].outputState.hiddenState[i], samples[4032 + i]);
    EXPECT_TRUE(vad.processAudioSamples({}).empty());
}

TEST_F(VadManagerTest, AClipOfAtMostOneChunkGivesOneResult) {
    auto vad = detector();
    const auto samples = ramp(4097, 1.0f / 16384);
    for (const std::size_t n : {std::size_t(1), std::size_t(1000), std::size_t(4095), std::size_t(4096), std::size_t(4097)}) {
        const auto clip = std::span<const float>(samples).first(n);
        const auto results = vad.processAudioSamples(clip);
        ASSERT_EQ(results.size(), n <= 4096 ? 1u : 2u) << n;
        const auto alone = vad.processChunk(clip.first(std::min<std::size_t>(n, 4096)));
        EXPECT_EQ(results[0].probability, alone.probability) << n;
        EXPECT_EQ(results[0].outputState.cellState, alone.outputState.cellState) << n;
    }
}

TEST_F(VadManagerTest, ChunksAreCutOrExtendedToExactlyOneModelWindow) {
    auto vad = detector();
    const auto empty = vad.processChunk({});
    EXPECT_EQ(empty.probability, 0.0f);
    EXPECT_EQ(empty.outputState.context, std::vector<float>(64, 0.0f));
    EXPECT_EQ(empty.outputState.hiddenState, std::vector<float>(128, 0.0f));
    const auto long5000 = ramp(5000);
    const auto cut = vad.processChunk(long5000);
    EXPECT_EQ(cut.outputState.context, std::vector<float>(long5000.begin() + 4032, long5000.begin() + 4096));
    // Without a state the hidden input is zeros: new hidden = zero context + the first 64 samples.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(cut.outputState.hiddenState[i], 0.0f);
    for (int i = 64; i < 128; ++i) EXPECT_EQ(cut.outputState.hiddenState[i], long5000[i - 64]);
    // A short state leaves zeros behind its values, in the hidden and in the cell state (the
    // chunk is silent, so new cell = the cell given).
    VadState shortState{{1.0f, 2.0f}, {3.0f}, {}};
    const auto r = vad.processChunk(std::vector<float>(4096, 0.0f), shortState);
    EXPECT_EQ(r.outputState.hiddenState[0], 1.0f);
    EXPECT_EQ(r.outputState.hiddenState[1], 2.0f);
    EXPECT_EQ(r.outputState.hiddenState[2], 0.0f);
    std::vector<float> cellAfter(128, 0.0f);
    cellAfter[0] = 3.0f;
    EXPECT_EQ(r.outputState.cellState, cellAfter);
    // An empty cell state is all zeros.
    const auto bare = vad.processChunk(std::vector<float>(4096, 0.0f), VadState{{}, {}, {}});
    EXPECT_EQ(bare.outputState.cellState, std::vector<float>(128, 0.0f));
}

TEST_F(VadManagerTest, CarryingEachOutputStateMatchesTheWholeBufferRun) {
    auto vad = detector();
    const auto samples = ramp(3 * 4096 + 100, 3e-5f);
    const auto whole = vad.processAudioSamples(samples);
    std::optional<VadState> state;
    for (std::size_t i = 0, start = 0; start < samples.size(); ++i, start += 4096) {
        const auto n = std::min<std::size_t>(4096, samples.size() - start);
        const auto r = vad.processChunk(std::span<const float>(samples).subspan(start, n), state);
        EXPECT_EQ(r.probability, whole[i].probability);
        EXPECT_EQ(r.outputState.hiddenState, whole[i].outputState.hiddenState);
        EXPECT_EQ(r.outputState.cellState, whole[i].outputState.cellState);
        EXPECT_EQ(r.outputState.context, whole[i].outputState.context);
        state = r.outputState;
    }
}

TEST_F(VadManagerTest, VoiceActiveAtTheThresholdItself) {
    auto vad = detector();
    EXPECT_TRUE(vad.processChunk(std::vector<float>(4096, 0.85f)).isVoiceActive);
    EXPECT_FALSE(vad.processChunk(std::vector<float>(4096, std::nextafter(0.85f, 0.0f))).isVoiceActive);
    auto strict = detector({}, {}, VadConfig{.defaultThreshold = 0.5f});
    EXPECT_TRUE(strict.processChunk(std::vector<float>(4096, 0.5f)).isVoiceActive);
}

TEST_F(VadManagerTest, OutputsAreFoundByExactNameFirstThenByCaseInsensitiveSubstring) {
    // Only longer names in another case: the substring rule finds them.
    auto loose = detector({"Model_VAD_OUTPUT_prob", "x_New_Hidden_State", "x_NEW_cell_state"});
    const auto r = loose.processChunk(std::vector<float>(4096, 0.25f));
    EXPECT_EQ(r.probability, 0.25f);
    EXPECT_EQ(r.outputState.cellState, std::vector<float>(128, 0.25f));
    // An exactly named output wins over a name that merely contains it and comes first.
    auto exact = detector({}, {"a_vad_output_decoy"});
    EXPECT_EQ(exact.processChunk(std::vector<float>(4096, 0.5f)).probability, 0.5f);
    // Without the exact name the first containing name (in name order) is taken.
    auto decoyFirst = detector({"z_vad_output"}, {"a_vad_output_decoy"});
    EXPECT_EQ(decoyFirst.processChunk(std::vector<float>(4096, 0.5f)).probability, 0.125f);
}

TEST_F(VadManagerTest, MissingOutputsFailWithTheInnerErrorWrappedTwice) {
    // A model whose outputs carry none of the three names.
    const auto folder = OnnxModelBuilder()
                            .input("audio_input", TensorType::float32, {1, 4160})
                            .input("hidden_state", TensorType::float32, {1, 128})
                            .input("cell_state", TensorType::float32, {1, 128})
                            .node("Identity", {"hidden_state"}, {"h"})
                            .output("h", TensorType::float32, {1, 128})
                            .saveModelFolder(tmp / "NoOutputs.mlmodelc");
    VadManager vad(VadConfig{}, Model::load(folder));
    try {
        vad.processChunk(std::vector<float>(4096, 0.1f));
        FAIL() << "no error";
    } catch (const VadError& e) {
        EXPECT_EQ(e.errorCase(), VadErrorCase::modelProcessingFailed);
        EXPECT_STREQ(e.what(), "Model processing failed: Model processing failed: No VAD output");
    }
    // Only the cell state missing.
    auto noCell = detector({"vad_output", "new_hidden_state", "unrelated"});
    try {
        noCell.processChunk(std::vector<float>(4096, 0.1f));
        FAIL() << "no error";
    } catch (const VadError& e) {
        EXPECT_STREQ(e.what(), "Model processing failed: Model processing failed: No new cell state output");
    }
}

TEST_F(VadManagerTest, ADetectorWithoutAModelIsNotInitialized) {
    VadManager vad(VadConfig{}, LoadedModel{});
    EXPECT_FALSE(vad.isAvailable());
    try {
        vad.processChunk(std::vector<float>(4096, 0.0f));
        FAIL();
    } catch (const VadError& e) {
        EXPECT_EQ(e.errorCase(), VadErrorCase::notInitialized);
        EXPECT_STREQ(e.what(), "VAD system not initialized");
    }
}

TEST_F(VadManagerTest, FilesAreConvertedTo16kHzFirst) {
    auto vad = detector();
    // One second of a constant at 8 kHz becomes 16,000 samples: four chunks.
    const std::vector<float> constant(8000, 0.5f);
    const fs::path wav = tmp / "half.wav";
    const auto bytes = AudioWAV::data(constant, 8000, false);
    writeFile(wav, std::string(bytes.begin(), bytes.end()));
    const auto results = vad.process(wav);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_NEAR(results[1].probability, 0.5f, 1e-3);
    EXPECT_THROW(vad.process(tmp / "missing.wav"), std::exception);
}

TEST_F(VadManagerTest, PcmBuffersAreConvertedTo16kHzFirst) {
    auto vad = detector();
    // Half a second of a constant at 32 kHz: 8,000 samples at 16 kHz, two chunks.
    platform::AudioPCMBuffer buffer(platform::AudioFormat::monoFloat(32000), 16000);
    buffer.setFrameLength(16000);
    std::fill_n(buffer.floatChannelData(0), 16000, 0.25f);
    const auto results = vad.process(buffer);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_NEAR(results[0].probability, 0.25f, 1e-3);
}

// Every 97th sample lies, the first of them (NaN) where the scripted model reads the chunk's
// probability. Through each entry the model hears the silent twin: the same probabilities and
// the same carried states, all finite.
TEST_F(VadManagerTest, NonFiniteSamplesAreHeardAsSilenceAtEveryEntry) {
    auto vad = detector();
    const auto [lying, silent] = withNonFiniteSamples(ramp(2 * 4096 + 100, 3e-5f));
    auto finite = [](const std::vector<float>& v) { return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); }); };
    auto same = [&](const VadResult& lied, const VadResult& twin) {
        EXPECT_EQ(lied.probability, twin.probability);
        EXPECT_EQ(lied.outputState.hiddenState, twin.outputState.hiddenState);
        EXPECT_EQ(lied.outputState.cellState, twin.outputState.cellState);
        EXPECT_EQ(lied.outputState.context, twin.outputState.context);
        EXPECT_TRUE(finite(lied.outputState.hiddenState) && finite(lied.outputState.cellState) &&
                    finite(lied.outputState.context));
    };
    same(vad.processChunk(lying), vad.processChunk(silent));
    const auto lied = vad.processAudioSamples(lying), twin = vad.processAudioSamples(silent);
    ASSERT_EQ(lied.size(), 3u);
    ASSERT_EQ(twin.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) same(lied[i], twin[i]);
    const auto streamed = vad.processStreamingChunk(lying, vad.makeStreamState());
    const auto streamedTwin = vad.processStreamingChunk(silent, vad.makeStreamState());
    same(VadResult{streamed.probability, false, 0, streamed.state.modelState},
         VadResult{streamedTwin.probability, false, 0, streamedTwin.state.modelState});
    auto buffer = [](const std::vector<float>& a) { return captureBufferOf(a, 32000, 2, 2); };
    const auto fromBuffer = vad.process(buffer(lying)), fromTwin = vad.process(buffer(silent));
    ASSERT_EQ(fromBuffer.size(), fromTwin.size());
    for (std::size_t i = 0; i < fromTwin.size(); ++i) same(fromBuffer[i], fromTwin[i]);
}

namespace {
class VadManagerHubTest : public HubFixture {};
const std::string kRepo = "Brenvale/silero-vad-coreml";
const std::string kModel = "silero-vad-unified-256ms-v6.2.1.mlmodelc";
}  // namespace

TEST_F(VadManagerHubTest, LoadsTheModelThroughTheHubIntoModelsSileroVad) {
    hub.addFile(kRepo, kModel + "/coremldata.bin", "core");
    hub.addFile(kRepo, kModel + "/model.onnx", scriptedVadModelBytes());
    const fs::path base = home.path() / "base";
    VadManager vad(VadConfig{.computeUnits = platform::ml::ComputeUnits::cpuOnly}, base);
    EXPECT_TRUE(vad.isAvailable());
    EXPECT_TRUE(fs::exists(base / "Models" / "silero-vad" / kModel / "model.onnx"));
    EXPECT_EQ(vad.processChunk(std::vector<float>(4096, 0.9f)).probability, 0.9f);
    EXPECT_TRUE(loggedContains("VadManager", "VAD model loaded successfully"));
    EXPECT_TRUE(loggedContains("VadManager", "VAD system initialized in "));

    // A second detector finds it in the cache: no more transfers.
    const int before = hub.countRequests("model.onnx");
    VadManager again(VadConfig{}, base);
    EXPECT_EQ(hub.countRequests("model.onnx"), before);
}

TEST_F(VadManagerHubTest, TheDefaultBaseIsOstrelInTheUserDataFolder) {
    hub.addFile(kRepo, kModel + "/coremldata.bin", "core");
    hub.addFile(kRepo, kModel + "/model.onnx", scriptedVadModelBytes());
    VadManager vad{VadConfig{}};
    EXPECT_TRUE(fs::exists(platform::dataHome() / "Ostrel" / "Models" / "silero-vad" / kModel / "model.onnx"));
}

TEST_F(VadManagerHubTest, AGivenModelTouchesNeitherTheNetworkNorTheCache) {
    TempFolder tmp;
    VadManager vad(VadConfig{}, Model::load(writeScriptedVadModel(tmp / "Vad.mlmodelc")));
    EXPECT_EQ(vad.processAudioSamples(std::vector<float>(9000, 0.5f)).size(), 3u);
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_FALSE(fs::exists(platform::dataHome() / "Ostrel"));
    EXPECT_TRUE(loggedContains("VadManager", "VAD initialized with provided model"));
}

TEST_F(VadManagerHubTest, ALoadThatYieldsNoModelIsAModelLoadingFailure) {
    hub.addFile(kRepo, kModel + "/coremldata.bin", "core");
    hub.addFile(kRepo, kModel + "/model.onnx", scriptedVadModelBytes());
    ModelHub::setDefaultModelLoader([](const fs::path&, const ModelConfiguration&) { return LoadedModel{}; });
    try {
        VadManager vad(VadConfig{}, home.path() / "base");
        ADD_FAILURE() << "no error";
    } catch (const VadError& e) {
        EXPECT_EQ(e.errorCase(), VadErrorCase::modelLoadingFailed);
        EXPECT_STREQ(e.what(), "Failed to load VAD model");
    }
    ModelHub::setDefaultModelLoader({});
    EXPECT_TRUE(loggedContains("VadManager", "Failed to load VAD model from downloaded models"));
}

TEST_F(VadManagerHubTest, AHubFailurePropagatesOutOfTheConstructor) {
    // The repository is empty: nothing to download.
    EXPECT_THROW(VadManager(VadConfig{}, home.path() / "base"), std::exception);
}
