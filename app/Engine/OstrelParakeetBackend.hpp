#pragma once

#include "app/Engine/ParakeetBackend.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace wendlow {

// The speech library's Parakeet TDT v2 recogniser behind the adapter's backend seam. With
// `modelDir` the model set is taken from that folder and never downloaded.
std::shared_ptr<ParakeetBackend> makeParakeetBackend(std::optional<std::filesystem::path> modelDir = std::nullopt);

}  // namespace wendlow
