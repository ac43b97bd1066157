#include "speech/VAD/VadModelStep.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <optional>
#include <string>

#include "platform/ml/Model.hpp"
#include "speech/Shared/ANEMemoryOptimizer.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/VAD/VadError.hpp"

namespace ostrel {

namespace ml = platform::ml;

namespace {

constexpr int chunkSize = 4096;
constexpr int audioLength = chunkSize + VadState::contextLength;  // 4,160

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// An output by exact name first; then, candidate by candidate, the first output whose name
// contains the candidate in any letter case (when that one holds no array, the next candidate).
std::shared_ptr<ml::MultiArray> featureValue(const ml::FeatureProvider& output,
                                             const std::vector<std::string>& candidates) {
    for (const auto& name : candidates)
        if (auto v = output.featureValue(name); v && v->multiArrayValue()) return v->multiArrayValue();
    const auto names = output.featureNames();
    for (const auto& candidate : candidates) {
        const std::string wanted = lowered(candidate);
        for (const auto& name : names) {
            if (lowered(name).find(wanted) == std::string::npos) continue;
            if (auto v = output.featureValue(name); v && v->multiArrayValue()) return v->multiArrayValue();
            break;
        }
    }
    return nullptr;
}

std::vector<float> firstValues(const ml::MultiArray& array, std::int64_t n, const char* what) {
    if (array.count() < n)
        throw VadError::modelProcessingFailed(std::string(what) + " has " + std::to_string(array.count()) +
                                              " values, fewer than " + std::to_string(n));
    std::vector<float> out(static_cast<std::size_t>(n));
    if (array.dataType() == ml::MultiArrayDataType::float32 && array.isContiguous())
        std::copy_n(array.dataAs<float>(), n, out.begin());
    else
        for (std::int64_t i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = static_cast<float>(array[i]);
    return out;
}

std::shared_ptr<ml::MultiArray> required(const ml::FeatureProvider& output, const std::string& name,
                                         const char* logText, const char* errorText, const AppLogger& logger) {
    auto array = featureValue(output, {name});
    if (!array) {
        logger.error(logText);
        throw VadError::modelProcessingFailed(errorText);
    }
    return array;
}

void copyClipped(std::span<const float> from, std::size_t limit, float* to) {
    std::copy_n(from.begin(), std::min(limit, from.size()), to);
}

}  // namespace

namespace detail {

bool isSileroInterface(const ml::Model& model) {
    const auto& d = model.description();
    return d.input("input") && d.input("state") && d.input("sr") && !d.input("audio_input");
}

// The silero network looks at 512 new samples plus the 64 before them, and keeps its two
// recurrent vectors stacked in one [2, 1, 128] tensor (hidden first, then cell). A 4,160-value
// chunk input is eight such windows overlapping by 64, and the state after the eighth window is
// the chunk's new state.
//
// The chunk's probability is the highest of its last five window probabilities (the first
// three windows are left out). Segmentation starts a segment at the first chunk at or above
// the speech threshold and ends one at the first of four chunks below the silence threshold,
// with 100 ms of padding: a chunk must count as speech when speech fills its last 132 ms, or
// the segment starts more than 32 ms after the speech, and the chunk after a word that ended
// in its first 80 ms must count as silence, or a 1.2 s pause, which holds only three whole
// chunks at some offsets of the grid, never splits. A word's onset shows only in the windows
// after it begins, while the network's response to a finished word lingers in the windows just
// after it: the last five windows see every onset and little of that tail. Measured on the
// real weights over 202 recordings (espeak-ng, Festival and Flite voices, pauses of 0.3 to 3 s
// and pairs of sentences 1.2 or 1.25 s apart at every 32 ms offset of the grid, levels down to
// -25 dBFS, noise), this rule started 5 of 413 segments more than 32 ms late (four of them
// under -25 dBFS, one where no window of the onset chunk reached the threshold), ended one
// 45 ms early and left 2 of 204 pauses of 1.2 s or more whole (both 1.2 s at -25 dBFS). The
// fourth highest of all eight windows started 67 late, the third highest 31, the highest
// left 38 pauses whole; the highest of the last four windows split every pause but cut the
// onset of a word whose first syllable sits in the chunk's first half.
constexpr int sileroFirstCountedWindow = 3;
VadStepOutput runSileroStep(const ml::Model& model, ANEMemoryOptimizer& pool, const float* audio4160,
                            const float* hidden, const float* cell, const AppLogger& logger) {
    constexpr int window = 512, windows = chunkSize / window, length = VadState::stateLength;
    auto input = pool.getPooledBuffer("vad_silero_window", {1, window + VadState::contextLength},
                                      ml::MultiArrayDataType::float32);
    auto state = pool.getPooledBuffer("vad_silero_state", {2, 1, length}, ml::MultiArrayDataType::float32);
    float* s = state->dataAs<float>();
    std::copy_n(hidden, length, s);
    std::copy_n(cell, length, s + length);
    ml::DictionaryFeatureProvider features(
        {{"input", input}, {"state", state}, {"sr", ml::FeatureValue::fromInt64(16000)}});
    std::array<float, windows> probabilities{};
    for (int k = 0; k < windows; ++k) {
        std::copy_n(audio4160 + k * window, window + VadState::contextLength, input->dataAs<float>());
        const auto output = model.prediction(features);
        const auto probability = required(output, "output", "No vad output found", "No VAD output", logger);
        const auto next = required(output, "stateN", "No new hidden state output found", "No new hidden state output",
                                   logger);
        if (probability->count() < 1) throw VadError::modelProcessingFailed("No VAD output");
        probabilities[static_cast<std::size_t>(k)] = static_cast<float>((*probability)[0]);
        const auto values = firstValues(*next, 2 * length, "The new state output");
        std::copy(values.begin(), values.end(), s);
    }
    VadStepOutput out;
    out.probability = *std::max_element(probabilities.begin() + sileroFirstCountedWindow, probabilities.end());
    out.hiddenState.assign(s, s + length);
    out.cellState.assign(s + length, s + 2 * length);
    return out;
}

}  // namespace detail

VadStepOutput runVadModelStep(const ml::Model& model, ANEMemoryOptimizer& pool, std::span<const float> chunk,
                              const VadState& state, const AppLogger& logger) {
    try {
        auto audio = pool.getPooledBuffer("vad_audio_input", {1, audioLength}, ml::MultiArrayDataType::float32);
        auto hidden = pool.getPooledBuffer("vad_hidden_state", {1, VadState::stateLength}, ml::MultiArrayDataType::float32);
        auto cell = pool.getPooledBuffer("vad_cell_state", {1, VadState::stateLength}, ml::MultiArrayDataType::float32);
        float* a = audio->dataAs<float>();
        std::fill_n(a, audioLength, 0.0f);
        copyClipped(state.context, VadState::contextLength, a);
        copyClipped(chunk, chunkSize, a + VadState::contextLength);
        std::fill_n(hidden->dataAs<float>(), VadState::stateLength, 0.0f);
        copyClipped(state.hiddenState, VadState::stateLength, hidden->dataAs<float>());
        std::fill_n(cell->dataAs<float>(), VadState::stateLength, 0.0f);
        copyClipped(state.cellState, VadState::stateLength, cell->dataAs<float>());

        if (detail::isSileroInterface(model))
            return detail::runSileroStep(model, pool, a, hidden->dataAs<float>(), cell->dataAs<float>(), logger);

        ml::DictionaryFeatureProvider features({{"audio_input", audio}, {"hidden_state", hidden}, {"cell_state", cell}});
        const auto output = model.prediction(features);
        const auto probability = required(output, "vad_output", "No vad output found", "No VAD output", logger);
        const auto newHidden = required(output, "new_hidden_state", "No new hidden state output found",
                                        "No new hidden state output", logger);
        const auto newCell = required(output, "new_cell_state", "No new cell state output found",
                                      "No new cell state output", logger);
        VadStepOutput out;
        out.probability = firstValues(*probability, 1, "The VAD output")[0];
        out.hiddenState = firstValues(*newHidden, VadState::stateLength, "The new hidden state output");
        out.cellState = firstValues(*newCell, VadState::stateLength, "The new cell state output");
        return out;
    } catch (const std::exception& e) {
        logger.error(std::string("Model processing failed: ") + e.what());
        throw VadError::modelProcessingFailed(e.what());
    }
}

}  // namespace ostrel
