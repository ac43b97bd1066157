#pragma once

#include <filesystem>
#include <string>

namespace ostrel::testing {

struct Supertonic3ModelOptions {
    float seconds = 1.0f;        // the duration predictor's answer, whatever the text
    int vocoderRepeat = 30;      // the vocoder returns the latent, flattened, this many times over
    bool writeIndexer = true;
    std::string ttsJson = R"({"ae":{"sample_rate":44100,"base_chunk_size":512},"ttl":{"chunk_compress_factor":6,"latent_dim":24}})";
};

// A Supertonic-3 repository folder: the three shared models, every vector-estimator variant
// (each returns (latent + step + 1) x mask), tts.json, unicode_indexer.json (identity ids)
// and the ten voice styles.
void writeSupertonic3Repo(const std::filesystem::path& folder, const Supertonic3ModelOptions& options = {});
// One voice-style file with the given dims of style_dp.
void writeVoiceStyle(const std::filesystem::path& file, int dpTokens = 8);

}  // namespace ostrel::testing
