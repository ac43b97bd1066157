#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/TTS/KokoroAne/KokoroAneConstants.hpp"

namespace ostrel {

// Makes sure the files the Kokoro engine reads are in the local model cache, fetching only
// what is missing. Every fetched single file is written atomically: an interrupted or refused
// download never leaves a partial file under its final name.
namespace KokoroAneResourceDownloader {
using OptionalFolder = std::optional<std::filesystem::path>;
inline constexpr const char* modelsSubdirectory = "Models";

// The models folder M: `directory`, or the synthesis cache root + "Models".
std::filesystem::path modelsFolder(const OptionalFolder& directory);

// The variant's repository folder R, after repairing stale bundles and downloading what lacks.
std::filesystem::path ensureModels(KokoroAneVariant variant, const OptionalFolder& directory,
                                   DownloadProgressHandler progressHandler = {});
// The local binary voice pack; English voices fall back to the repository's JSON form.
std::filesystem::path ensureVoicePack(const std::string& voice, const std::filesystem::path& repoDirectory,
                                      KokoroAneVariant variant);
// The shared English grapheme-to-phoneme model files in M/"kokoro".
void ensureG2PAssets(const OptionalFolder& directory, DownloadProgressHandler progressHandler = {});
// M/"kokoro" holding "us_lexicon_cache.json", or none (after a warning). Never throws.
OptionalFolder ensureEnglishLexicon(const OptionalFolder& directory) noexcept;
// R/"g2p" with the two pinyin dictionaries; failures are thrown.
std::filesystem::path ensureMandarinG2P(const std::filesystem::path& repoDirectory,
                                        DownloadProgressHandler progressHandler = {});
// R/"g2p" with the three segmenter tables, or none (after a warning). Never throws.
OptionalFolder ensureMandarinJiebaHmm(const std::filesystem::path& repoDirectory) noexcept;
// R/"g2pw" with the polyphone model's files and bundle, or none (after an info line). Never throws.
OptionalFolder ensureMandarinG2pw(const std::filesystem::path& repoDirectory) noexcept;

// Writes `bytes` to `file` through a temporary file and a rename; throws
// std::filesystem::filesystem_error with the target unchanged when that fails.
void writeAtomically(const std::filesystem::path& file, const std::string& bytes);
}  // namespace KokoroAneResourceDownloader

}  // namespace ostrel
