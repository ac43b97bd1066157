#pragma once

#include <filesystem>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include <string>
#include <vector>

namespace ostrel::testing {

// Output names of a scripted voice activity model.
struct ScriptedVadOutputs {
    std::string probability = "vad_output";
    std::string hidden = "new_hidden_state";
    std::string cell = "new_cell_state";
};

// A model folder with the detector's own interface whose answers can be predicted:
//   probability = the chunk's first sample (audio_input[0, 64]),
//   new hidden  = hidden + audio_input[0, 0..127] (the context and the first 64 samples),
//   new cell    = cell + audio_input[0, 4032..4159] (the chunk's last 128 samples).
// `extraOutputs` adds outputs that always give 0.125, under more names.
std::filesystem::path writeScriptedVadModel(const std::filesystem::path& folder, const ScriptedVadOutputs& names = {},
                                            const std::vector<std::string>& extraOutputs = {});
// The same model's bytes ("model.onnx").
std::string scriptedVadModelBytes(const ScriptedVadOutputs& names = {});

// Where scripts/setup unpacked the real silero weights (the 16 kHz ONNX file).
std::filesystem::path sileroWeights();
// A model folder that links those weights as its model.
std::filesystem::path linkSileroModel(const std::filesystem::path& folder);

// Speech made with espeak-ng, cut to its voiced part and resampled by sox to 16 kHz float.
std::vector<float> spokenSentence(const std::filesystem::path& scratch, const std::string& text);
// The same in an espeak-ng voice ("en", "en-us+f3", ...) at `wordsPerMinute`.
std::vector<float> spokenSentence(const std::filesystem::path& scratch, const std::string& text,
                                  const std::string& voice, int wordsPerMinute);
// A synthetic voice: the engine ("espeak-ng", "flite" or "festival"), its voice and, for
// espeak-ng, words per minute (the others speak at their own pace).
struct SyntheticVoice {
    std::string engine;
    std::string voice;
    int wordsPerMinute = 0;
};
// `text` spoken by that voice at 16 kHz, cut to its first and last sample above 300/32768.
std::vector<float> synthesisedSpeech(const std::filesystem::path& scratch, const SyntheticVoice& voice,
                                     const std::string& text);
// Silence made by sox: `seconds` of 16 kHz float zeros.
std::vector<float> soxSilence(const std::filesystem::path& scratch, double seconds);
// Reads raw 32-bit float samples.
std::vector<float> readFloats(const std::filesystem::path& file);

// FSMN models whose answers can be predicted: the preprocessor makes one frame per whole
// 160 samples from the start of its chunk, every value of frame i being the frame's first
// (scaled) sample; the scorer's silence probability of a frame is its first feature / 32,768,
// so audio whose frame j holds the value q_j scores q_j. The scorer takes only whole blocks of
// 512 frames, and gives [1, frames, 2] (silence, speech) or, `silenceOnly`, [1, frames, 1].
// Each names its output as given, so a test can append a node (a cast) that gives the real name.
platform::ml::testing::OnnxModelBuilder scriptedFsmnPreprocessor(const std::string& outputName = "features");
platform::ml::testing::OnnxModelBuilder scriptedFsmnScorer(const std::string& outputName = "scores",
                                                           bool silenceOnly = false);
// A preprocessor that, like the real one's 25 ms windows, looks past its frame: frame i carries
// the first sample of frame i + 1, and the chunk's last frame, having nothing after it in the
// chunk, its own. Where a chunk ends therefore shows in the frames next to its end.
platform::ml::testing::OnnxModelBuilder lookAheadFsmnPreprocessor();
// Both as "FsmnVadPreprocessor.mlmodelc" and "FsmnVad.mlmodelc" in the folder.
void writeScriptedFsmnModels(const std::filesystem::path& folder);

}  // namespace ostrel::testing
