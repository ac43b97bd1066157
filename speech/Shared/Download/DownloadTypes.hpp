#pragma once

#include "platform/Error.hpp"
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform::ml {
class ComputeTeam;
}

namespace ostrel {

enum class DownloadErrorCase {
    rateLimited,
    downloadFailed,
    modelNotFound,
    htmlErrorResponse,
    invalidArtifact,
    stalled,
    networkDisabled,
    modelMissing,
    invalidResponse,
};

// The one error family of all model-hub traffic, each case with its fixed description.
class DownloadError : public platform::CaseError<DownloadErrorCase> {
public:
    using Case = DownloadErrorCase;

    static DownloadError rateLimited(int statusCode, std::string message);
    static DownloadError downloadFailed(std::string path, std::exception_ptr underlying);
    static DownloadError modelNotFound(std::string path);
    static DownloadError htmlErrorResponse(std::string path, std::string snippet);
    static DownloadError invalidArtifact(std::string path, std::string reason);
    static DownloadError stalled(std::string path, double window);
    static DownloadError networkDisabled(std::string operation);
    static DownloadError modelMissing(std::string repo, std::vector<std::string> missing);
    static DownloadError invalidResponse();

    int statusCode() const noexcept { return statusCode_; }
    const std::string& message() const noexcept { return text_; }
    const std::string& path() const noexcept { return path_; }
    const std::exception_ptr& underlying() const noexcept { return underlying_; }
    const std::string& snippet() const noexcept { return text_; }
    const std::string& reason() const noexcept { return text_; }
    double window() const noexcept { return window_; }
    const std::string& operation() const noexcept { return text_; }
    const std::string& repo() const noexcept { return path_; }
    const std::vector<std::string>& missing() const noexcept { return missing_; }

private:
    DownloadError(Case c, std::string description) : CaseError(c, std::move(description)) {}

    int statusCode_ = 0;
    std::string path_;   // path, or the repository of modelMissing
    std::string text_;   // message, snippet, reason or operation
    double window_ = 0;
    std::exception_ptr underlying_;
    std::vector<std::string> missing_;
};

// Download settings.
struct DownloadConfig {
    double timeout = 1800;               // request time-out of each file transfer, seconds
    std::int64_t minStallBytes = 1048576;  // fewer bytes in one window is a stall; <= 0 disables
    double stallWindow = 120;            // watch window, seconds; <= 0 disables
    int maxConcurrentFiles = 4;          // transfers at once in a sub-folder download
    int modelThreads = 0;                // intra-op threads of each model loaded afterwards; 0 = the runtime's choice
    bool modelThreadsSpin = false;       // those models' threads spin while a prediction runs (ModelConfiguration::spinWhilePredicting)
    bool modelSingleRows = false;        // those models run on the row kernels (ModelConfiguration::singleRowProducts)
    std::shared_ptr<platform::ml::ComputeTeam> modelRowTeam;  // and share these threads (ModelConfiguration::rowKernelTeam)
    double maxRetryTime = 180;           // seconds after a file's first attempt past which no retry starts; <= 0 disables

    static DownloadConfig defaults() { return DownloadConfig{}; }
};

// What is happening during a model-set download.
struct DownloadPhase {
    struct Listing {
        bool operator==(const Listing&) const = default;
    };
    struct Downloading {
        int completedFiles = 0;
        int totalFiles = 0;
        bool operator==(const Downloading&) const = default;
    };
    struct Compiling {
        std::string modelName;
        bool operator==(const Compiling&) const = default;
    };

    static DownloadPhase listing() { return {Listing{}}; }
    static DownloadPhase downloading(int completedFiles, int totalFiles) {
        return {Downloading{completedFiles, totalFiles}};
    }
    static DownloadPhase compiling(std::string modelName) { return {Compiling{std::move(modelName)}}; }

    bool operator==(const DownloadPhase&) const = default;

    std::variant<Listing, Downloading, Compiling> value;
};

// The record handed to download progress handlers.
struct DownloadProgress {
    double fractionCompleted = 0;  // 0 to 1
    DownloadPhase phase = DownloadPhase::listing();
};

}  // namespace ostrel
