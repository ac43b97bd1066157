#pragma once
// The streaming variant catalogue as the commands use it: listing it, and building and loading
// a variant's recogniser from a model folder or the model cache.

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "model_availability.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingModelVariant.hpp"

namespace ostrel {
class StreamingAsrManager;
}

namespace ostrel::tool {

// One line per variant: its id and display name.
void printStreamingVariants(std::ostream& out);
// The ids, comma-separated, for error messages.
std::string streamingVariantIds();
// A new recogniser for the variant, loaded from `modelDir` (the folder that holds the variant's
// files) or, without one, from the model cache (fetched when missing).
std::unique_ptr<StreamingAsrManager> loadStreamingVariant(StreamingModelVariant variant,
                                                          const std::optional<std::filesystem::path>& modelDir);
// The variant's model set and the cache folder its recogniser reads it from.
ModelNeed streamingVariantNeed(StreamingModelVariant variant);

}  // namespace ostrel::tool
