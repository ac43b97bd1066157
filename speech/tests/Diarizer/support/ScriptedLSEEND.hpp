#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "speech/Diarizer/LS-EEND/LSEENDMetadata.hpp"

namespace ostrel::testing {

// A small LS-EEND geometry: 0.5 s chunks of five 0.1 s frames, 23 mel bands, 4 speakers.
LSEENDMetadata scriptedLSEENDMetadata();

// A stand-in LS-EEND step, built with the shared model builder. Chunk frame i looks at mel
// frame contextSize + i * subsampling of its input: speaker 0 is active while the rise of the
// low bands (0-7) above their running mean exceeds that of the high ones (15-22), speaker 1 the
// other way round; speakers 2 and 3 stay silent. Like the real model, the output lags the input
// by convDelay frames: output frame i of a step is chunk frame i - convDelay, the frames still
// owed carried to the next step in cnn_window. So once the first convDelay output frames of a
// stream are dropped, output frame k is the audio at k frame durations. Every other state
// output is its input plus one, so the number of steps a state has seen can be read off any
// element of it. With failAfterSteps, a step whose state has already seen that many steps
// fails inside the model.
struct ScriptedLSEENDOptions {
    LSEENDMetadata metadata = scriptedLSEENDMetadata();
    bool writeConfig = true;
    bool snakeCaseKeys = true;
    std::optional<std::int64_t> failAfterSteps;
    // Written as the "config" instead of `metadata` (a model that misdescribes itself).
    std::optional<LSEENDMetadata> configOverride;
};
std::filesystem::path writeScriptedLSEEND(const std::filesystem::path& folder, const ScriptedLSEENDOptions& options = {});

// The metadata as JSON with snake-case keys (chunk_size, max_nspks, enc_n_layers, ...).
std::string snakeCaseMetadataJSON(const LSEENDMetadata& metadata);

}  // namespace ostrel::testing
