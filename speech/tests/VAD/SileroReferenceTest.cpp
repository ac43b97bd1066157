// The detector's silero adapter pinned against the same real network run directly through
// ONNX Runtime, one 32 ms window after another with the stacked [2, 1, 128] state carried, on
// speech made with espeak-ng: each chunk's probability is the upper median of its eight
// windows, and its state is the network's state after the eighth window, hidden half first.

#include "speech/VAD/VadManager.hpp"

#include <gtest/gtest.h>
#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "VAD/support/VadFixtures.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

const fs::path weights = sileroWeights();

struct ReferenceChunk {
    std::array<float, 8> windows{};
    std::vector<float> state;  // 256 values: [0] hidden, [1] cell
};

// The stream window by window: window w reads samples 512 w - 64 ... 512 w + 511 (zeros before
// the start and after the end), with the state the window before left.
std::vector<ReferenceChunk> runReference(const std::vector<float>& audio) {
    Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "silero-reference");
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    Ort::Session session(env, weights.c_str(), options);
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const char* inputNames[] = {"input", "state", "sr"};
    const char* outputNames[] = {"output", "stateN"};
    std::vector<float> state(256, 0.0f), input(576);
    std::int64_t rate = 16000;
    const std::int64_t inputShape[] = {1, 576}, stateShape[] = {2, 1, 128}, rateShape[] = {1};
    std::vector<ReferenceChunk> chunks((audio.size() + 4095) / 4096);
    for (std::size_t w = 0; w < chunks.size() * 8; ++w) {
        for (std::size_t i = 0; i < input.size(); ++i) {
            const auto at = static_cast<std::int64_t>(w * 512 + i) - 64;
            input[i] = at >= 0 && at < static_cast<std::int64_t>(audio.size()) ? audio[static_cast<std::size_t>(at)] : 0.0f;
        }
        Ort::Value values[] = {
            Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), inputShape, 2),
            Ort::Value::CreateTensor<float>(memory, state.data(), state.size(), stateShape, 3),
            Ort::Value::CreateTensor<std::int64_t>(memory, &rate, 1, rateShape, 0)};
        auto out = session.Run(Ort::RunOptions{nullptr}, inputNames, values, 3, outputNames, 2);
        chunks[w / 8].windows[w % 8] = out[0].GetTensorData<float>()[0];
        const float* next = out[1].GetTensorData<float>();
        std::copy_n(next, 256, state.begin());
        if (w % 8 == 7) chunks[w / 8].state = state;
    }
    return chunks;
}

// The chunk's probability: the highest of its last five windows.
float lastFiveHighest(const std::array<float, 8>& windows) { return *std::max_element(windows.begin() + 3, windows.end()); }

float largestDifference(const std::vector<float>& a, const float* b) {
    float d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

void append(std::vector<float>& to, const std::vector<float>& part) { to.insert(to.end(), part.begin(), part.end()); }

}  // namespace

TEST(SileroReference, TheAdapterMatchesTheNetworkRunWindowByWindowWithItsStateCarried) {
    ASSERT_TRUE(fs::exists(weights)) << weights << " is missing; run scripts/setup";
    platform::ml::testing::TempFolder tmp;
    // Two voices and a pause, off the chunk grid, so speech, silence and both edges are in it.
    std::vector<float> audio = soxSilence(tmp.path(), 0.61);
    append(audio, spokenSentence(tmp.path(), "Please write this down.", "en", 150));
    append(audio, soxSilence(tmp.path(), 0.83));
    append(audio, spokenSentence(tmp.path(), "Bring the blue folder to the meeting.", "en-us+f3", 190));
    append(audio, soxSilence(tmp.path(), 0.4));
    const auto reference = runReference(audio);

    VadManager vad(VadConfig{}, platform::ml::Model::load(linkSileroModel(tmp / "Silero.mlmodelc")));
    VadState state = VadState::initial();
    int speech = 0, silence = 0;
    for (std::size_t c = 0; c < reference.size(); ++c) {
        const auto begin = audio.begin() + static_cast<std::ptrdiff_t>(c * 4096);
        const std::vector<float> chunk(begin, begin + std::min<std::ptrdiff_t>(4096, audio.end() - begin));
        const auto r = vad.processChunk(chunk, state);
        const auto& want = reference[c];
        EXPECT_NEAR(r.probability, lastFiveHighest(want.windows), 1e-4) << "chunk " << c;
        ASSERT_EQ(r.outputState.hiddenState.size(), 128u);
        ASSERT_EQ(r.outputState.cellState.size(), 128u);
        EXPECT_LT(largestDifference(r.outputState.hiddenState, want.state.data()), 1e-4) << "hidden state, chunk " << c;
        EXPECT_LT(largestDifference(r.outputState.cellState, want.state.data() + 128), 1e-4) << "cell state, chunk " << c;
        speech += r.probability >= 0.85f;
        silence += r.probability < 0.1f;
        state = r.outputState;
    }
    // The run holds clear speech and clear silence, so both halves of the state matter.
    EXPECT_GE(speech, 6);
    EXPECT_GE(silence, 4);

    // A whole buffer carries the state the same way.
    const auto whole = vad.processAudioSamples(audio);
    ASSERT_EQ(whole.size(), reference.size());
    for (std::size_t c = 0; c < whole.size(); ++c)
        EXPECT_NEAR(whole[c].probability, lastFiveHighest(reference[c].windows), 1e-4) << "chunk " << c;
}
