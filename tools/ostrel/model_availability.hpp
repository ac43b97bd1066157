// The one line a command prints when a model set is neither cached nor downloadable: which
// set, the folder it looked in, and how to give a local copy instead.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "speech/ModelNames.hpp"
#include "speech/Repo.hpp"
#include "speech/Shared/Download/ModelAvailability.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel::tool {

// What a command fetches from the model hub.
struct ModelNeed {
    std::string what;        // "the Parakeet TDT 0.6B v2 model set"
    std::string repository;  // the hub repository
    std::filesystem::path folder;  // the cache folder it is looked for in
    std::string supply;      // how to give a local copy: "--model-dir DIR"
};

// A catalogue repository under a models root (root / the repository's folder).
ModelNeed modelNeed(Repo repo, const std::filesystem::path& root, std::string supply = "--model-dir DIR");
// A synthesiser's repository under `modelDir` or the synthesisers' cache (~/.cache/ostrel/Models).
ModelNeed ttsNeed(Repo repo, const std::optional<std::filesystem::path>& modelDir);
// The recogniser the dictation application uses, whose bundled demo model can stand in.
ModelNeed parakeetV2Need();
// The recogniser of live sliding windows, the v3 set (a named folder of any generation also serves).
ModelNeed parakeetV3Need();
// "--model-dir DIR (the bundled demo model: --model-dir <its folder>)".
std::string demoModelSupply();

// The folder a command loads a diarizer's models from, given --model-dir DIR: DIR itself when it
// holds any of the `required` models or is named "speaker-diarization", else the folder
// "speaker-diarization" inside it. None when neither exists yet (the models are then fetched
// into DIR/speaker-diarization). A folder found is loaded as it stands, so a missing model is
// named in the error instead of being fetched into a folder nobody looked in.
std::optional<std::filesystem::path> diarizerModelFolder(const std::filesystem::path& dir, const NameSet& required);

// A model set that cannot be had; what() is the whole line, without the "ostrel: " prefix.
class ModelUnavailable : public std::runtime_error {
public:
    ModelUnavailable(const ModelNeed& need, const std::exception_ptr& error);
};

// Runs `load`; a failure that means the model hub could not be reached becomes
// ModelUnavailable for `need`, every other failure passes unchanged.
template <class F>
auto fetching(const ModelNeed& need, F&& load) -> decltype(load()) {
    try {
        return load();
    } catch (const ModelUnavailable&) {
        throw;
    } catch (...) {
        const auto error = std::current_exception();
        if (isModelHubUnreachable(error)) throw ModelUnavailable(need, error);
        throw;
    }
}

}  // namespace ostrel::tool
