#pragma once

#include <filesystem>
#include <optional>

#include "speech/Shared/Download/DownloadProgressAggregation.hpp"

namespace ostrel {

// Brings the StyleTTS2 model bundles, the English grapheme-to-phoneme files and the English
// lexicon into the synthesis cache, fetching only what is missing or half-written. Every
// network path obeys the hub's offline switch.
namespace StyleTTS2ResourceDownloader {

// <root>/styletts2 with the eight default bundles complete; root defaults to
// <synthesis cache>/Models.
std::filesystem::path ensureDefaultModels(const std::optional<std::filesystem::path>& directory = std::nullopt,
                                          DownloadProgressHandler progressHandler = {});
// The two bundles of bucket t (64, 128 or 256) in the StyleTTS2 folder.
void ensureBucket(int t, const std::filesystem::path& styleTTS2Folder);
// <root>/kokoro with the G2P encoder, decoder and vocabulary.
void ensureG2PAssets(const std::optional<std::filesystem::path>& directory = std::nullopt,
                     DownloadProgressHandler progressHandler = {});
// The folder holding "us_lexicon_cache.json", always <synthesis cache>/Models/kokoro.
std::filesystem::path ensureLexiconCache();

}  // namespace StyleTTS2ResourceDownloader
}  // namespace ostrel
