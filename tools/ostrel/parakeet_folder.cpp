#include "parakeet_folder.hpp"

#include <algorithm>
#include <system_error>

namespace ostrel::tool {

namespace fs = std::filesystem;

std::vector<std::string> missingParakeetFiles(const fs::path& folder, AsrModelVersion version) {
    const auto models = asrModelVersion::requiredModels(version, ParakeetEncoderPrecision::int8);
    std::vector<std::string> names(models.begin(), models.end());
    names.push_back(asrModelVersion::vocabularyFile(version));
    std::sort(names.begin(), names.end());
    std::vector<std::string> missing;
    for (const auto& name : names) {
        std::error_code ec;
        if (!fs::exists(folder / name, ec)) missing.push_back(name);
    }
    return missing;
}

AsrModels loadParakeetFolder(const fs::path& folder, AsrModelVersion expected) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw IncompleteParakeetFolder("no such folder: " + folder.string());
    const AsrModelVersion version = AsrModels::detectVersion(folder).value_or(expected);
    const auto missing = missingParakeetFiles(folder, version);
    if (!missing.empty()) {
        std::string list;
        for (const auto& name : missing) list += (list.empty() ? "" : ", ") + name;
        throw IncompleteParakeetFolder("No complete Parakeet TDT " + asrModelVersion::name(version) + " model set in " +
                                       folder.string() + " (missing " + list + ")");
    }
    return AsrModels::loadFromFolder(folder, version);
}

}  // namespace ostrel::tool
