#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Types.hpp"

namespace ostrel {

// Brings the Supertonic-3 models of one vector-estimator variant and the preset voice styles into
// the synthesis cache, fetching only what is missing or half-written. Obeys the hub's offline switch.
namespace Supertonic3ResourceDownloader {

// <root>/supertonic-3 with every file of the variant complete; root defaults to <synthesis cache>/Models.
std::filesystem::path ensureModels(const std::optional<std::filesystem::path>& directory,
                                   const std::optional<std::string>& veVariant, DownloadProgressHandler progressHandler = {});
// The voice's style file, fetched alone when absent.
std::filesystem::path downloadVoiceStyle(Supertonic3Voice voice, const std::optional<std::filesystem::path>& directory,
                                         DownloadProgressHandler progressHandler = {});
Supertonic3VoiceStyle loadVoiceStyle(Supertonic3Voice voice, const std::optional<std::filesystem::path>& directory,
                                     DownloadProgressHandler progressHandler = {});

}  // namespace Supertonic3ResourceDownloader
}  // namespace ostrel
