#pragma once
// Geometry, vocabulary and language tables of one multilingual streaming variant, read from
// its "metadata.json". A plain value; every key that is missing or of the wrong type takes
// its default.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

struct NemotronMultilingualStreamingConfig {
    std::int64_t sampleRate = 16000;
    std::int64_t melFeatures = 128;
    std::int64_t chunkMelFrames = 112;
    std::int64_t chunkMs = 1120;
    std::int64_t preEncodeCache = 9;
    std::int64_t totalMelFrames = 121;
    std::int64_t vocabSize = 13087;
    std::int64_t blankIdx = 13087;
    std::int64_t encoderDim = 1024;
    std::int64_t decoderHidden = 640;
    std::int64_t decoderLayers = 2;
    std::vector<std::int64_t> cacheChannelShape{1, 24, 56, 1024};
    std::vector<std::int64_t> cacheTimeShape{1, 24, 1024, 8};
    std::int64_t numPrompts = 128;
    std::int64_t defaultPromptId = 101;
    std::map<std::string, std::int64_t> promptDictionary{{"auto", 101}};
    std::set<std::int64_t> langTagTokenIds;

    NemotronMultilingualStreamingConfig() = default;
    // Throws the file's read error, the JSON parser's error, or ASRError::processingFailed
    // ("Invalid multilingual metadata.json format") for a top level that is not an object.
    static NemotronMultilingualStreamingConfig fromFile(const std::filesystem::path& url);

    // New samples per chunk: chunkMelFrames x 160.
    std::int64_t chunkSamples() const;
    // The prompt of a language code: as given, with "_" as "-", as xx-YY, as xx; else the default.
    std::int64_t promptId(const std::optional<std::string>& language) const;
};

}  // namespace ostrel
