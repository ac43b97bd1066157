#pragma once

// Scripted model sets for the streaming recognisers. The encoders carry their caches as
// inputs and outputs and count chunks in the cache length, so encoder frame t of chunk k
// holds the stream's frame number g = k * framesPerChunk + t, times (i + 1) in channel i. The
// prediction network counts its emissions in its state (h_out = h_in + 1, c_out = c_in + 2) and
// hands the count on; the joint looks up the token for (frame number, emissions so far) in a
// table built from a per-frame script. So a test says which tokens each frame of the stream emits.
//
// Every model also checks each input the real model reads (StandInChecks.hpp): each cache must
// come back as the encoder handed it out, the mel length must be the mel's frame count, the
// English time cache must match the mel columns put in front of the chunk, the state must be
// the one the last emission left, the token fed the last one emitted, and an encoder step must
// be one whole frame. A wrong input moves the lookup past the script, so the words vanish.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel::testing {

// Frame number -> tokens emitted there in order (the end-of-utterance token stops the chunk).
using FrameScript = std::map<int, std::vector<int>>;

struct EouModelSetOptions {
    FrameScript script;
    int framesPerChunk = 2;  // the chunk size's decoded frames
    int encoderFrames = 0;   // frames in `encoded_output`; 0: ceil(audio_length / 8), above framesPerChunk
    // Windows whose mel peak stays below this are quiet and decode to blank. Off when unset.
    std::optional<float> loudMelThreshold;
    std::map<int, std::string> vocabulary;  // empty: sampleStreamingVocabulary()
    bool fused = false;       // also write decoder_joint_decision_fused.mlmodelc
    bool withEncoderOutput = true;
    bool float16Outputs = false;  // `encoded_output` and the prediction network's `decoder` as float16
    // The mel frames `audio_signal` takes, as an exported encoder fixes them for its chunk size
    // (0: any number).
    int melFrames = 0;
};

// The vocabulary the tests share: 5 "▁he", 6 "llo", 7 "▁world", 8 "▁again", 9 ".", 10 "▁ok".
std::map<int, std::string> sampleStreamingVocabulary();

void writeEouModelSet(const std::filesystem::path& folder, const EouModelSetOptions& options);

struct NemotronModelSetOptions {
    FrameScript script;  // an id above blankIdx makes that step's prediction fail
    int framesPerChunk = 3;  // frames of `encoded`
    int encoderWidth = 4;
    bool zeroEncoder = false;  // `encoded` all zeros (fails the load probe)
    // Chunks whose mel peak (cache columns left out) stays below this decode to blank. Off when unset.
    std::optional<float> loudMelThreshold;
    bool fused = false;        // also write decoder_joint.mlmodelc
    bool float16Outputs = false;  // `encoded` and `decoder_out` as float16
    std::set<std::string> omitEncoderOutputs;
    std::map<int, std::string> vocabulary;  // empty: sampleStreamingVocabulary()
    // Geometry; written to "metadata.json" when writeMetadata.
    int melFeatures = 16;
    int chunkMelFrames = 16;
    int preEncodeCache = 4;
    int chunkMs = 160;
    int blankIdx = 12;
    int decoderLayers = 2;
    int decoderHidden = 8;
    std::vector<long long> cacheChannelShape{1, 2, 3, 4};
    std::vector<long long> cacheTimeShape{1, 2, 4, 2};
    bool writeMetadata = true;
};

void writeNemotronModelSet(const std::filesystem::path& folder, const NemotronModelSetOptions& options);

// Every file below `folder`, as paths relative to it.
std::vector<std::string> filesBelow(const std::filesystem::path& folder);

}  // namespace ostrel::testing
