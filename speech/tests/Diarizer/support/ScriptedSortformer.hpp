#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::testing {

// Tiny stand-ins for the Sortformer models, built with the shared model builder.
//
// Each model frame (8 mel frames) gets its speaker probabilities from its log-mel bands:
// speaker 0 is active while a low tone sounds (bands 0-39, below about 900 Hz), speaker 1
// while a high tone sounds (bands 80-127, above about 2.5 kHz); speakers 2 and 3 stay silent.
// The streaming model writes those four probabilities into the first values of each chunk
// embedding and returns, as its predictions, the first four values of every valid cache row,
// every valid FIFO row and every chunk row, so the memory's probabilities follow the script too.
struct ScriptedSortformerOptions {
    std::int64_t chunkMelFrames = 112;
    std::int64_t fifoLen = 40;
    std::int64_t spkcacheLen = 188;
    // Written as the model's geometry metadata when set: chunk_len, left, right, fifo_len, spkcache_len.
    std::optional<std::vector<std::string>> metadata = std::vector<std::string>{"6", "1", "7", "40", "188"};
    std::string predsName = "speaker_preds";
    std::string embsName = "chunk_pre_encoder_embs_out";
    bool embsAsFloat16 = true;
    std::string lengthsName = "chunk_pre_encoder_lengths_out";
    // When set, a run whose FIFO holds more rows than this fails inside the model.
    std::optional<std::int64_t> failWhenFifoAbove;
};

std::filesystem::path writeScriptedSortformer(const std::filesystem::path& folder,
                                              const ScriptedSortformerOptions& options = {});
// The offline model: "mel" [1, 128, 3072] and "mel_length" in, "speaker_preds" [1, 384, 4] out,
// with the same script per output frame.
std::filesystem::path writeScriptedOfflineSortformer(const std::filesystem::path& folder);

constexpr float kLowTone = 300.0f;
constexpr float kHighTone = 4000.0f;
// 16 kHz audio: each (seconds, tone frequency) piece in turn; frequency 0 is silence.
std::vector<float> toneAudio(const std::vector<std::pair<double, float>>& pieces, int sampleRate = 16000);

}  // namespace ostrel::testing
