#pragma once

#include "speech/Shared/Download/DownloadProgressAggregation.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ml {
class Model;
}

namespace ostrel {

class NeuTtsBpeTokenizer;

// The loaded NeuTTS model set: prefill and stateful decode language models, the codec decoder,
// the tokenizer and the repository folder holding the speaker references. Copies share the
// loaded objects.
struct NeuTtsModels {
    std::shared_ptr<platform::ml::Model> prefill;
    std::shared_ptr<platform::ml::Model> decode;
    std::shared_ptr<platform::ml::Model> codec;
    std::shared_ptr<NeuTtsBpeTokenizer> tokenizer;
    std::filesystem::path repoDir;

    // Finds the files under `directory` (default: the synthesis cache's "Models") + "neutts-2e",
    // downloads what is missing or incomplete, fetches missing speaker references, then loads.
    static NeuTtsModels load(const std::optional<std::filesystem::path>& directory = std::nullopt,
                             DownloadProgressHandler progressHandler = {});

    // Every file the set needs, relative to the repository folder, in checking order.
    static std::vector<std::string> requiredPaths();
    // The required paths that are absent or incomplete (a compiled model that fails the
    // layout check or holds a partial download; an empty tokenizer or speaker file).
    static std::vector<std::string> incompletePaths(const std::filesystem::path& repoDir);
    // Fetches each missing speaker reference in speaker order; refuses in offline mode.
    static void ensureSpeakerReferences(const std::filesystem::path& repoDir);
};

}  // namespace ostrel
