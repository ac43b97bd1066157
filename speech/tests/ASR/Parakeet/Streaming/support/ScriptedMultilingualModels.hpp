#pragma once

// Scripted model sets for the multilingual streaming recogniser. The encoder counts chunks in
// its cache length, so encoder frame t of chunk k carries the stream frame number
// g = k * framesPerChunk + t (in every channel of "encoded" and of "encoder_proj"). Every step
// model looks up the next token from (frame number, last token fed) in a table built from a
// per-frame script: at frame g with the list L, a last token L[i] gives L[i + 1] (the blank
// after the last one) and any other last token gives L[0]; the prediction network hands the
// last token on in "decoder_out" and keeps h_out = h_in + 1, c_out = c_in + 2. The
// logits are one-hot. So a test says which tokens each frame emits, and every decode path
// (bare pair, B1, B2, B3, the batched joint) gives the same tokens. A scripted id at or above
// the vocabulary size makes that step's prediction fail (where logits are made).
//
// The models also check the inputs the real ones read (StandInChecks.hpp): the caches as the
// encoder handed them out (the time cache with the mean of the mel columns put in front of the
// next chunk), the mel length, the prompt id, a state whose h and c agree, a whole encoder step.
// A wrong one moves the lookup past the script, so that frame decodes to blank.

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
    int blankIdx = 16;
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
    float quietFrameShift = 100000;  // frame numbers of quiet chunks move by this much
    bool failOnQuiet = false;        // the encoder fails on a quiet chunk
    std::map<int, std::string> vocabulary;  // empty: sampleMultilingualVocabulary()
    std::set<int> langTagTokenIds{3, 9, 11};
    std::map<std::string, int> promptDictionary{{"auto", 101}, {"en", 1}, {"en-US", 2}, {"de", 4}};
    int expectedPromptId = 101;  // the encoder's "prompt_id" must be this, or every frame decodes to blank
    bool writeMetadata = true;
};

// 0 "▁a", 1 "▁b", 2 "▁n", 3 "<de>", 4 "▁hallo", 5 "▁welt", 6 "▁new", 7 "▁york", 8 ",", 9 "<en>",
// 10 "▁ne", 11 "<fr>", 12 "▁c", 13 "▁d", 14 "▁e", 15 "▁f"; the blank (16) is "<blank>".
std::map<int, std::string> sampleMultilingualVocabulary();

void writeMultilingualModelSet(const std::filesystem::path& folder, const MultilingualModelSetOptions& options);
// Samples of one chunk of the set's geometry: zeros, or a 440 Hz tone of amplitude `level`.
std::vector<float> multilingualChunk(const MultilingualModelSetOptions& options, float level = 0.3f);

}  // namespace ostrel::testing
