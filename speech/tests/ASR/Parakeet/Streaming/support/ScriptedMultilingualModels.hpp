#pragma once

// Scripted model sets for the multilingual streaming recogniser. The encoder counts chunks in
// its cache length, so encoder frame t of chunk k carries the stream frame number
// g = k * framesPerChunk + t (in every channel of "encoded" and of "encoder_proj"). The
// prediction network counts its emissions in its state (h_out = h_in + 1) and every step
// model looks up the token for (frame number, emissions so far) in a table built from a
// per-frame script; the logits are one-hot. So a test says which tokens each frame emits,
// and every decode path (bare pair, B1, B2, B3, the batched joint) gives the same tokens.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ASR/Parakeet/Streaming/support/ScriptedStreamingModels.hpp"

namespace ostrel::testing {

struct MultilingualModelSetOptions {
    FrameScript script;
    int framesPerChunk = 2;  // encoder frames per chunk; a chunk is framesPerChunk x 1,280 samples
    int encoderDim = 4;
    int melFeatures = 16;
    int preEncodeCache = 4;
    int blankIdx = 12;
    int decoderLayers = 2;
    int decoderHidden = 8;
    std::vector<long long> cacheChannelShape{1, 2, 3, 4};
    std::vector<long long> cacheTimeShape{1, 2, 4, 2};
    // Step models written: any of "decoder", "joint", "decoder_joint", "decoder_joint_argmax",
    // "decoder_joint_noencproj", "joint_noencproj_batched".
    std::set<std::string> models{"decoder", "joint"};
    int batchK = 4;  // rows of the batched joint
    bool stateful = false;        // channel and time caches kept as model state
    bool encoderProj = true;      // the encoder also outputs "encoder_proj" [1, N, 640]
    bool float16 = false;         // "encoder_proj" and every "logits" as float16
    // Frames of a chunk whose mel (cache columns left out) stays below this are shifted out of
    // the script, so quiet chunks decode to blank. Off when unset.
    std::optional<float> loudMelThreshold;
    std::map<int, std::string> vocabulary;  // empty: sampleMultilingualVocabulary()
    std::set<int> langTagTokenIds{3, 9, 11};
    std::map<std::string, int> promptDictionary{{"auto", 101}, {"en", 1}, {"en-US", 2}, {"de", 4}};
    bool writeMetadata = true;
};

// 3 "<de>", 4 "▁hallo", 5 "▁welt", 6 "▁new", 7 "▁york", 8 ",", 9 "<en>", 10 "▁ne", 11 "<fr>".
std::map<int, std::string> sampleMultilingualVocabulary();

void writeMultilingualModelSet(const std::filesystem::path& folder, const MultilingualModelSetOptions& options);
// Samples of one chunk of the set's geometry: zeros, or a 440 Hz tone of amplitude `level`.
std::vector<float> multilingualChunk(const MultilingualModelSetOptions& options, float level = 0.3f);

}  // namespace ostrel::testing
