#pragma once

#include "speech/Shared/Download/RemoteFile.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// Checks on the local model cache: one folder per repository, compiled models as
// ".mlmodelc" folders, downloads in progress as ".partial".
//
// The one rule for a complete compiled model, whatever engine reads it: the folder holds
// a model file the runtime loads ("model.onnx", or one "<function>.onnx" per function of
// a multifunction model) or the compiled-model marker "coremldata.bin" that published
// repositories carry, and no ".partial" file.
class ModelCache {
public:
    // Names with nothing at folder/name, sorted.
    static std::vector<std::string> missingModels(const std::filesystem::path& folder,
                                                  const std::set<std::string>& models);
    // Names missing, or compiled models that fail the layout check or still hold a
    // ".partial" file, sorted.
    static std::vector<std::string> incompleteFiles(const std::filesystem::path& folder,
                                                    const std::set<std::string>& requiredFiles);
    // Throws DownloadError::modelNotFound naming the first missing name.
    static void verifyModelsPresent(const std::filesystem::path& folder, const std::set<std::string>& models);
    // Throws a Cocoa-domain DomainError unless the folder is a compiled model.
    static void validateCompiledModelLayout(const std::filesystem::path& modelFolder, const std::string& name);
    // True when the folder holds a model file of the rule above (partial files aside).
    static bool holdsModelFile(const std::filesystem::path& modelFolder);
    // "<relative path> (<local>/<listed> bytes)" for each listed file longer than its local copy.
    static std::vector<std::string> undersizedFiles(const std::vector<RemoteFile>& remote,
                                                    const std::filesystem::path& repositoryFolder,
                                                    const std::optional<std::string>& subPath);
    // Creates `folder`, replacing plain files that stand where its folders must be. Only
    // paths strictly inside `ownedRoot` are ever removed; a blocking file outside it
    // fails the creation with the file-system error.
    static void createDirectoryRobustly(const std::filesystem::path& folder, const std::filesystem::path& ownedRoot);
    // Removes a corrupted repository folder; never fails. Refuses (with a warning) any
    // folder that is not strictly inside `cacheRoot`.
    static void purgeCorruptedCache(const std::filesystem::path& folder, const std::filesystem::path& cacheRoot);

    // `root` joined with a repository-relative path from the hub, or none when the path
    // would leave `root`: absolute, a ".." or "." segment, a backslash or NUL, or an
    // existing symbolic link on the way.
    static std::optional<std::filesystem::path> containedPath(const std::filesystem::path& root,
                                                              const std::string& relative);
    // True when `path` lies strictly inside `root` (lexically, after normalisation).
    static bool isStrictlyInside(const std::filesystem::path& path, const std::filesystem::path& root);
};

}  // namespace ostrel
