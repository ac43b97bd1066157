#pragma once

#include <filesystem>
#include <optional>

#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/TTS/Kestril/KestrilVariant.hpp"

namespace ostrel {

// Brings one Kestril variant's nine compiled models into the synthesis cache, fetching the
// repository when any of them is missing or half-written. Obeys the hub's offline switch.
namespace KestrilResourceDownloader {

// <root>/kestril-v2-coreml/<variant>; root defaults to <synthesis cache>/Models.
std::filesystem::path ensureModels(KestrilVariant variant, const std::optional<std::filesystem::path>& directory = std::nullopt,
                                   DownloadProgressHandler progressHandler = {});

}  // namespace KestrilResourceDownloader
}  // namespace ostrel
