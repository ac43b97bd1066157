#pragma once

#include "platform/Error.hpp"
#include "speech/Shared/Download/Http.hpp"

#include <map>
#include <optional>
#include <string>

namespace ostrel {

// Where the model hub is: base address, per-repository path overrides, the address
// shapes of downloads and listings, and proxy settings from the environment.
class ModelRegistry {
public:
    // The public hub's origin, used when nothing else names a base.
    static constexpr const char* defaultBaseURL = "https://huggingface.co";

    enum class ErrorCase { invalidURL };
    class Error : public platform::CaseError<ErrorCase> {
    public:
        explicit Error(std::string text)
            : CaseError(ErrorCase::invalidURL, "Invalid URL construction: " + text), text_(std::move(text)) {}
        const std::string& text() const noexcept { return text_; }

    private:
        std::string text_;
    };

    // The base: the custom base when set, else "REGISTRY_URL", else "MODEL_REGISTRY_URL"
    // (present counts, even empty), else the public origin. Read on every call.
    static std::string baseURL();
    static void setBaseURL(std::optional<std::string> base);

    static std::map<std::string, std::string> repoOverrides();
    static void setRepoOverrides(std::map<std::string, std::string> overrides);

    static std::string mapRepoPath(const std::string& repo);

    // base + "/" + repo + "/resolve/main/" + path
    static std::string resolveModel(const std::string& repo, const std::string& path);
    // base + "/api/models/" + repo + "/" + path
    static std::string apiModels(const std::string& repo, const std::string& path);
    static std::string apiDatasets(const std::string& dataset, const std::string& path);
    static std::string resolveDataset(const std::string& dataset, const std::string& path);
    static std::string resolveDatasetBase(const std::string& dataset);

    // Proxies from "https_proxy" and "http_proxy"; none when neither gives one.
    static std::optional<ProxyDictionary> configureProxySettings();
    // `type` is "HTTPS" or "HTTP".
    static std::optional<ProxyDictionary> parseProxyURL(const std::string& text, const std::string& type);

    // A proxy address fit for a log line: credentials are replaced by "***".
    static std::string redactedProxyURL(const std::string& text);
};

}  // namespace ostrel
