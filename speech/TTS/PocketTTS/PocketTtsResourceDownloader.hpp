#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/TTS/PocketTTS/PocketTtsConfig.hpp"
#include "speech/TTS/PocketTTS/PocketTtsVoiceData.hpp"

namespace ostrel {

// Puts a language pack's files on disk, and single assets (voices, Mimi encoders, backfills) on request.
namespace PocketTtsResourceDownloader {

// The repository folder: <cache root>/Models/pocket-tts.
std::filesystem::path repositoryFolder(const std::optional<std::filesystem::path>& directory);

std::filesystem::path ensureModels(PocketTtsLanguage language, const std::optional<std::filesystem::path>& directory,
                                   PocketTtsPrecision precision, PocketTtsModelPlacement placement,
                                   DownloadProgressHandler progressHandler = {});
PocketTtsVoiceData ensureVoice(const std::string& name, PocketTtsLanguage language,
                               const std::filesystem::path& languageRoot);
std::filesystem::path ensureMimiEncoder(const std::optional<std::filesystem::path>& directory);
std::optional<std::filesystem::path> ensurePackMimiEncoder(PocketTtsLanguage language,
                                                           const std::optional<std::filesystem::path>& directory);
bool shouldSkipAsset(const std::string& path, const std::set<std::string>& required);
void removeUnusedFlowlmVariant(const std::filesystem::path& languageRoot, PocketTtsPrecision keeping);

// One GET of a repository file, written atomically to `destination` unless it exists.
// Refused with the hub's network-disabled error while the offline switch is on.
void fetchSingleFile(const std::string& repositoryPath, const std::filesystem::path& destination,
                     const std::string& description, const std::string& announcement = {});

}  // namespace PocketTtsResourceDownloader

}  // namespace ostrel
