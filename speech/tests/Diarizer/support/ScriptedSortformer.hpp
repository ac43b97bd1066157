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
// Three voices are told apart by their log-mel bands, per model frame (8 mel frames): a low
// tone (bands 0-39, below about 900 Hz), a mid tone (bands 40-79) and a high tone (bands
// 80-127, above about 2.5 kHz).
//
// The streaming model keeps speaker slots the way the real one does, through its memory: it
// writes each chunk frame's slot probabilities into values 0-3 of the frame's embedding and its
// voice activities into values 4-6. A voice that the valid cache and FIFO rows hold is given the
// slot those rows carry it in; a voice the memory has not heard takes the first slot that no
// memory row uses (two new voices in one chunk share it). Fed an empty memory, every voice lands
// in slot 0. Its predictions are, for every valid cache row and every valid FIFO row, 0.9 times
// the row's values 0-3 (a frame seen again is judged anew), then the chunk's frames.
//
// The offline model gives each window's voices slots in the order they are first heard in that
// window (a window that opens on the high tone puts it in slot 0), so windows disagree and must
// be aligned. An active frame's probability fades with its place in the window, 1 - 0.25 t / 384
// for output frame t, so the average of two overlapping windows differs from either.
struct ScriptedSortformerOptions {
    std::int64_t chunkMelFrames = 112;
    std::int64_t fifoLen = 40;
    std::int64_t spkcacheLen = 188;
    std::int64_t spkcacheBatch = 1;  // the speaker cache input's first dimension
    // Written as the model's geometry metadata when set: chunk_len, left, right, fifo_len, spkcache_len.
    std::optional<std::vector<std::string>> metadata = std::vector<std::string>{"6", "1", "7", "40", "188"};
    std::string predsName = "speaker_preds";
    std::string embsName = "chunk_pre_encoder_embs_out";
    bool embsAsFloat16 = true;
    std::string lengthsName = "chunk_pre_encoder_lengths_out";
    // Each frame's levels mix its neighbours' (half its own, a quarter of each), as an encoder's
    // outputs hear the frames around them; frames past chunk_lengths and the chunk's edges are
    // heard as the silence floor (kSilenceLevel).
    bool hearsNeighbours = true;
    // When set, a run whose FIFO holds more rows than this fails inside the model.
    std::optional<std::int64_t> failWhenFifoAbove;
};

std::filesystem::path writeScriptedSortformer(const std::filesystem::path& folder,
                                              const ScriptedSortformerOptions& options = {});
// The offline model: "mel" [1, 128, 3072] and "mel_length" in, "speaker_preds" [1, 384, 4] out.
// A voice is active in a frame whose level is above -5 (the streaming model's sigmoid midpoint).
std::filesystem::path writeScriptedOfflineSortformer(const std::filesystem::path& folder);

// The level of a silent log-mel band: ln 2^-24.
constexpr float kSilenceLevel = -16.635532f;
constexpr float kLowTone = 300.0f;
constexpr float kMidTone = 1500.0f;
constexpr float kHighTone = 4000.0f;
// 16 kHz audio: each (seconds, tone frequency) piece in turn; frequency 0 is silence.
std::vector<float> toneAudio(const std::vector<std::pair<double, float>>& pieces, int sampleRate = 16000);

}  // namespace ostrel::testing
