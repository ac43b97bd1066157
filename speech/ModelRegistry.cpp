#include "speech/ModelRegistry.hpp"

#include "speech/Shared/AppLogger.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <vector>

namespace ostrel {

namespace {

struct RegistryState {
    std::mutex mutex;
    std::optional<std::string> customBaseURL;
    std::map<std::string, std::string> repoOverrides;
};

RegistryState& state() {
    static RegistryState s;
    return s;
}

const AppLogger& logger() {
    static const AppLogger l("ModelRegistry");
    return l;
}

std::string checked(const std::string& text) {
    if (!isParsableURL(text)) throw ModelRegistry::Error(text);
    return text;
}

}  // namespace

std::string ModelRegistry::baseURL() {
    {
        std::lock_guard lock(state().mutex);
        if (state().customBaseURL) return *state().customBaseURL;
    }
    if (const char* v = std::getenv("REGISTRY_URL")) return v;
    if (const char* v = std::getenv("MODEL_REGISTRY_URL")) return v;
    return defaultBaseURL;
}

void ModelRegistry::setBaseURL(std::optional<std::string> base) {
    std::lock_guard lock(state().mutex);
    state().customBaseURL = std::move(base);
}

std::map<std::string, std::string> ModelRegistry::repoOverrides() {
    std::lock_guard lock(state().mutex);
    return state().repoOverrides;
}

void ModelRegistry::setRepoOverrides(std::map<std::string, std::string> overrides) {
    std::lock_guard lock(state().mutex);
    state().repoOverrides = std::move(overrides);
}

std::string ModelRegistry::mapRepoPath(const std::string& repo) {
    const auto overrides = repoOverrides();
    if (overrides.empty()) return repo;
    std::vector<std::pair<std::string, std::string>> keys(overrides.begin(), overrides.end());
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [key, value] : keys) {
        if (repo == key) return value;
        if (repo.size() > key.size() && repo.compare(0, key.size(), key) == 0 && repo[key.size()] == '/')
            return value + repo.substr(key.size());
    }
    return repo;
}

std::string ModelRegistry::resolveModel(const std::string& repo, const std::string& path) {
    return checked(baseURL() + "/" + mapRepoPath(repo) + "/resolve/main/" + path);
}

std::string ModelRegistry::apiModels(const std::string& repo, const std::string& path) {
    return checked(baseURL() + "/api/models/" + mapRepoPath(repo) + "/" + path);
}

std::string ModelRegistry::apiDatasets(const std::string& dataset, const std::string& path) {
    return checked(baseURL() + "/api/datasets/" + dataset + "/" + path);
}

std::string ModelRegistry::resolveDataset(const std::string& dataset, const std::string& path) {
    return checked(baseURL() + "/datasets/" + dataset + "/resolve/main/" + path);
}

std::string ModelRegistry::resolveDatasetBase(const std::string& dataset) {
    return baseURL() + "/datasets/" + dataset + "/resolve/main";
}

std::string ModelRegistry::redactedProxyURL(const std::string& text) {
    const auto at = text.rfind('@');
    if (at == std::string::npos) return text;
    const auto schemeEnd = text.find("://");
    const std::size_t start = (schemeEnd != std::string::npos && schemeEnd < at) ? schemeEnd + 3 : 0;
    return text.substr(0, start) + "***" + text.substr(at);
}

std::optional<ProxyDictionary> ModelRegistry::parseProxyURL(const std::string& text, const std::string& type) {
    // scheme://[user[:password]@]host:port[/...]
    static const std::regex shape(R"(^([A-Za-z][A-Za-z0-9+.-]*)://(?:[^@/]*@)?(\[[^\]]+\]|[^:/?#\[\]@]+):([0-9]+)(?:[/?#].*)?$)");
    std::smatch m;
    if (!std::regex_match(text, m, shape)) {
        logger().warning("Invalid " + type + " proxy URL: " + redactedProxyURL(text));
        return std::nullopt;
    }
    const std::string host = m[2].str();
    long port = 0;
    try {
        port = std::stol(m[3].str());
    } catch (...) {
        logger().warning("Invalid " + type + " proxy URL: " + redactedProxyURL(text));
        return std::nullopt;
    }
    if (type != "HTTPS" && type != "HTTP") return std::nullopt;
    logger().info("Configured " + type + " proxy: " + host + ":" + std::to_string(port));
    return ProxyDictionary{{type + "Enable", "1"}, {type + "Proxy", host}, {type + "Port", std::to_string(port)}};
}

std::optional<ProxyDictionary> ModelRegistry::configureProxySettings() {
    ProxyDictionary dict;
    if (const char* v = std::getenv("https_proxy"))
        if (auto d = parseProxyURL(v, "HTTPS")) dict.insert(d->begin(), d->end());
    if (const char* v = std::getenv("http_proxy"))
        if (auto d = parseProxyURL(v, "HTTP")) dict.insert(d->begin(), d->end());
    if (dict.empty()) return std::nullopt;
    return dict;
}

}  // namespace ostrel
