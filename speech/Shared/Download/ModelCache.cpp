#include "speech/Shared/Download/ModelCache.hpp"

#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/DomainError.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"

#include <algorithm>

namespace fs = std::filesystem;

namespace ostrel {

namespace {

const AppLogger& logger() {
    static const AppLogger l("DownloadUtils");
    return l;
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

std::vector<std::string> ModelCache::missingModels(const fs::path& folder, const std::set<std::string>& models) {
    std::vector<std::string> out;
    for (const auto& name : models) {
        std::error_code ec;
        if (!fs::exists(folder / name, ec)) out.push_back(name);
    }
    return out;  // a std::set is already sorted
}

std::vector<std::string> ModelCache::incompleteFiles(const fs::path& folder, const std::set<std::string>& requiredFiles) {
    std::vector<std::string> out;
    for (const auto& name : requiredFiles) {
        const fs::path p = folder / name;
        const bool compiled = name.size() >= 9 && name.compare(name.size() - 9, 9, ".mlmodelc") == 0;
        if (!compiled) {
            std::error_code ec;
            if (!fs::exists(p, ec)) out.push_back(name);
            continue;
        }
        try {
            validateCompiledModelLayout(p, name);
        } catch (const std::exception&) {
            out.push_back(name);
            continue;
        }
        std::error_code ec;
        fs::recursive_directory_iterator it(p, fs::directory_options::skip_permission_denied, ec);
        if (ec) continue;
        for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            if (it->path().extension() == ".partial") {
                out.push_back(name);
                break;
            }
        }
    }
    return out;
}

void ModelCache::verifyModelsPresent(const fs::path& folder, const std::set<std::string>& models) {
    const auto missing = missingModels(folder, models);
    if (!missing.empty()) throw DownloadError::modelNotFound(missing.front());
}

void ModelCache::validateCompiledModelLayout(const fs::path& modelFolder, const std::string& name) {
    std::error_code ec;
    const auto status = fs::status(modelFolder, ec);
    if (!fs::exists(status))
        throw DomainError(DomainError::cocoaDomain, DomainError::fileNoSuchFileCode, "Model file not found: " + name,
                          nullptr, modelFolder.string());
    if (!fs::is_directory(status))
        throw DomainError(DomainError::cocoaDomain, DomainError::fileReadCorruptFileCode,
                          "Model path is not a directory: " + name, nullptr, modelFolder.string());
    if (holdsModelFile(modelFolder)) return;
    logger().error("Missing model.onnx in " + name);
    throw DomainError(DomainError::cocoaDomain, DomainError::fileReadCorruptFileCode,
                      "Missing model.onnx in model: " + name, nullptr, (modelFolder / "model.onnx").string());
}

bool ModelCache::holdsModelFile(const fs::path& modelFolder) {
    std::error_code ec;
    if (fs::is_regular_file(modelFolder / "model.onnx", ec) || fs::is_regular_file(modelFolder / "coremldata.bin", ec))
        return true;
    for (fs::directory_iterator it(modelFolder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".onnx" && it->is_regular_file(ec)) return true;
    return false;
}

std::vector<std::string> ModelCache::undersizedFiles(const std::vector<RemoteFile>& remote,
                                                     const fs::path& repositoryFolder,
                                                     const std::optional<std::string>& subPath) {
    std::vector<std::string> out;
    for (const auto& file : remote) {
        if (file.size <= 0) continue;
        std::string relative = file.path;
        if (subPath && relative.rfind(*subPath + "/", 0) == 0) relative = relative.substr(subPath->size() + 1);
        std::int64_t local = 0;
        if (auto p = containedPath(repositoryFolder, relative)) {
            std::error_code ec;
            const auto size = fs::file_size(*p, ec);
            if (!ec) local = static_cast<std::int64_t>(size);
        }
        if (local < file.size)
            out.push_back(relative + " (" + std::to_string(local) + "/" + std::to_string(file.size) + " bytes)");
    }
    std::sort(out.begin(), out.end());
    return out;
}

void ModelCache::createDirectoryRobustly(const fs::path& folder, const fs::path& ownedRoot) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return;
    const fs::path target = folder.lexically_normal();
    fs::path reached = "/";
    for (const auto& component : target.relative_path()) {
        if (component.empty()) continue;
        reached /= component;
        const auto status = fs::symlink_status(reached, ec);
        if (!fs::exists(status)) {
            fs::create_directories(target);
            return;
        }
        if (fs::is_directory(fs::status(reached, ec))) continue;
        if (!isStrictlyInside(reached, ownedRoot)) {
            // Never repair anything outside the cache this folder belongs to.
            throw fs::filesystem_error("a file blocks the folder outside the cache it owns", reached,
                                       std::make_error_code(std::errc::not_a_directory));
        }
        logger().warning("Removing file blocking directory creation: " + reached.string());
        fs::remove(reached);
        fs::create_directory(reached);
    }
}

void ModelCache::purgeCorruptedCache(const fs::path& folder, const fs::path& cacheRoot) {
    if (!isStrictlyInside(folder, cacheRoot)) {
        logger().warning("Failed to delete cache: " + folder.string() + " is not inside " + cacheRoot.string());
        logger().info("Will attempt to overwrite during re-download");
        return;
    }
    std::error_code ec;
    if (!present(folder)) return;
    fs::remove_all(folder, ec);
    if (!ec) {
        logger().info("Successfully deleted corrupted cache at " + folder.string());
        return;
    }
    if (ec == std::errc::no_such_file_or_directory) return;
    logger().warning("Failed to delete cache: " + ec.message());
    logger().info("Will attempt to overwrite during re-download");
}

bool ModelCache::isStrictlyInside(const fs::path& path, const fs::path& root) {
    const fs::path p = fs::absolute(path).lexically_normal();
    fs::path r = fs::absolute(root).lexically_normal();
    if (r.has_filename() == false && r != r.root_path()) r = r.parent_path();
    auto pi = p.begin(), ri = r.begin();
    for (; ri != r.end(); ++ri, ++pi) {
        if (ri->empty()) continue;
        if (pi == p.end() || *pi != *ri) return false;
    }
    for (; pi != p.end(); ++pi)
        if (!pi->empty()) return true;
    return false;
}

std::optional<fs::path> ModelCache::containedPath(const fs::path& root, const std::string& relative) {
    if (relative.empty() || relative.front() == '/' || relative.find('\\') != std::string::npos ||
        relative.find('\0') != std::string::npos)
        return std::nullopt;
    fs::path result = root;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const auto slash = relative.find('/', start);
        const std::string segment = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        result /= segment;
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(result, ec))) return std::nullopt;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return result;
}

}  // namespace ostrel
