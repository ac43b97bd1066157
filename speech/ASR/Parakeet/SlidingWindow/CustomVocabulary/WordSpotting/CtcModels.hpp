#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "speech/Repo.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel {

class AppLogger;

// The two auxiliary CTC models on the model hub.
enum class CtcModelVariant { ctc110m, ctc06b };

namespace ctcModelVariant {
const std::vector<CtcModelVariant>& allCases();
std::string rawValue(CtcModelVariant v);  // "ctc110m", "ctc06b"
std::optional<CtcModelVariant> fromRawValue(const std::string& raw);
std::string displayName(CtcModelVariant v);
Repo repo(CtcModelVariant v);
}  // namespace ctcModelVariant

// A loaded auxiliary CTC model set: mel front end, encoder with a CTC head, and the
// id-to-token vocabulary of "vocab.json". Copies share the loaded models.
struct CtcModels {
    LoadedModel melSpectrogram;
    LoadedModel encoder;
    ModelConfiguration configuration;
    std::map<std::int64_t, std::string> vocabulary;
    CtcModelVariant variant = CtcModelVariant::ctc110m;

    static const AppLogger& logger();

    // Application Support/Ostrel/Models/<the variant's folder>.
    static std::filesystem::path defaultCacheDirectory(CtcModelVariant variant);
    // CPU and Neural Engine, low-precision accumulation on the GPU allowed.
    static ModelConfiguration defaultConfiguration();
    // Both model bundles and "vocab.json" inside the folder.
    static bool modelsExist(const std::filesystem::path& folder);

    // Makes sure the variant's files are in the folder (default: the cache folder) and returns
    // it. With `force` the files are fetched again; the cached copy is replaced only once the
    // new one is complete, and is left alone in offline mode.
    static std::filesystem::path download(const std::optional<std::filesystem::path>& to, CtcModelVariant variant,
                                          bool force = false);
    // Loads both models through the model hub (with its one purge-and-re-download recovery)
    // and the vocabulary from the folder.
    static CtcModels load(const std::filesystem::path& from, CtcModelVariant variant);
    static CtcModels downloadAndLoad(const std::optional<std::filesystem::path>& to, CtcModelVariant variant);
    // Loads a folder that holds the two bundles and "vocab.json" itself; no hub, no download.
    static CtcModels loadDirect(const std::filesystem::path& from, CtcModelVariant variant);

    // "vocab.json" of a folder: an object of decimal ids to token texts. Keys that are not
    // decimal integers are skipped; any other shape of file fails.
    static std::map<std::int64_t, std::string> loadVocabulary(const std::filesystem::path& folder);
};

}  // namespace ostrel
