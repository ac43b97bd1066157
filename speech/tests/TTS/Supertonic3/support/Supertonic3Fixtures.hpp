#pragma once

#include <filesystem>
#include <string>

#include "TTS/Shared/support/AudioLies.hpp"

namespace ostrel::testing {

struct Supertonic3ModelOptions {
    float seconds = 1.0f;        // the duration predictor's answer, whatever the text
    int vocoderRepeat = 30;      // the vocoder returns the latent, flattened, this many times over
    AudioLie vocoderLie = AudioLie::none;  // and then does this to it
    bool noDuration = false;     // the duration predictor returns no value at all
    int vocoderTail = 0;         // the vocoder appends this many samples of 0.25
    bool writeIndexer = true;
    std::string ttsJson = R"({"ae":{"sample_rate":44100,"base_chunk_size":512},"ttl":{"chunk_compress_factor":6,"latent_dim":24}})";
};

// A Supertonic-3 repository folder: the three shared models (the duration predictor gives `seconds`
// and the text encoder 2 x text_mask, both moved when the nonzero text ids are not exactly as many
// as the mask's places set or the style is not a fixture voice's),
// every vector-estimator variant (each returns (latent + (current_step + 1) / total_step) x
// latent_mask, moved further when text_emb is not 2 x text_mask, the style is not a fixture
// voice's or latent_mask does not mark exactly the frames holding a latent), tts.json, unicode_indexer.json (identity ids) and the ten voice styles (0.1 and 0.2
// everywhere).
void writeSupertonic3Repo(const std::filesystem::path& folder, const Supertonic3ModelOptions& options = {});
// One voice-style file with the given dims of style_dp.
void writeVoiceStyle(const std::filesystem::path& file, int dpTokens = 8);

}  // namespace ostrel::testing
