#pragma once

#include "app/Engine/ParakeetBackend.hpp"
#include "app/Engine/Transcriber.hpp"
#include "platform/Clock.hpp"
#include "platform/Error.hpp"

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>

namespace wendlow {

// The application's recogniser: downloads the Parakeet TDT v2 set when it is missing, loads
// it, builds one recogniser on the first warm-up and keeps it for the rest of the process.
// Concurrent warm-ups share one run; only the first caller hears its progress.
class ParakeetTranscriber final : public Transcriber {
public:
    enum class ErrorCase { notReady };
    class TranscriberError : public platform::CaseError<ErrorCase> {
    public:
        static TranscriberError notReady() { return TranscriberError(ErrorCase::notReady, "Speech model is still loading."); }

    private:
        using CaseError::CaseError;
    };

    static constexpr const char* version = "v2";

    explicit ParakeetTranscriber(std::shared_ptr<ParakeetBackend> backend,
                                 std::shared_ptr<platform::Clock> clock = platform::Clock::steady());

    void warm(const Progress& progress) override;
    bool isReady() override;
    Transcript transcribe(const std::vector<float>& samples) override;

    std::filesystem::path cacheDirectory() const;
    bool isDownloaded() const;

    // Callers currently waiting on a warm-up another caller started.
    int joinedWarmUps() const;

    static WarmProgress map(const ostrel::DownloadProgress& p);
    static RecogniserSettings settings() { return RecogniserSettings{}; }

private:
    struct WarmRun {
        bool finished = false;
        std::exception_ptr error;
    };
    void runWarmUp(const Progress& progress);

    std::shared_ptr<ParakeetBackend> backend_;
    std::shared_ptr<platform::Clock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::shared_ptr<Recogniser> manager_;
    std::shared_ptr<WarmRun> warming_;
    int joined_ = 0;
};

}  // namespace wendlow
