#pragma once

#include "platform/Clock.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/Http.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ostrel {

using ByteProgress = std::function<void(std::int64_t bytesWritten, std::int64_t expectedTotal)>;

// One transfer attempt into a partial file: opens and positions the file on the response
// head, appends body chunks, watches for stalls and decides how the attempt ends.
// Every field of State is touched only under its lock; callbacks, logging, cancelling
// the task and starting timers happen outside it.
class StreamingDownloadDelegate : public std::enable_shared_from_this<StreamingDownloadDelegate> {
public:
    StreamingDownloadDelegate(std::filesystem::path destination, std::int64_t resumeOffset, std::string path,
                              std::int64_t minStallBytes, double stallWindow, ByteProgress onProgress,
                              std::function<void(const HttpResponse&)> onResponse,
                              std::shared_ptr<platform::Clock> clock);
    StreamingDownloadDelegate(const StreamingDownloadDelegate&) = delete;
    StreamingDownloadDelegate& operator=(const StreamingDownloadDelegate&) = delete;
    ~StreamingDownloadDelegate();

    // Stores the task and starts the stall watchdog. Returns false (and cancels the task)
    // when the caller was cancelled before.
    bool attach(TransferControl* task);
    // A body longer than this many bytes is cut off where it passes them and reported
    // as a size mismatch (the listed size of the file; < 1 falls back to the length
    // the response head announces). Set before the transfer starts.
    void limitSize(std::int64_t listedSize);
    // The caller's cancellation.
    void cancel();
    // One watchdog tick.
    void checkStall();

    // Session events. Each returns false to cancel the transfer.
    bool didReceiveResponse(const HttpResponse& response);
    bool didReceiveData(const char* data, std::size_t size);
    // The task ended: returns the HTTP response or throws, in the order stalled, write
    // error, oversized body, transport error, response, invalid response. Runs once.
    HttpResponse didComplete(const TransferResult& result);

    std::int64_t bytesWritten() const;
    std::int64_t expectedTotal() const;

private:
    void scheduleWatchdog();

    struct State {
        TransferControl* task = nullptr;
        int handle = -1;
        std::int64_t bytesWritten = 0;
        std::int64_t expectedTotal = -1;
        std::exception_ptr writeError;
        bool finished = false;
        std::optional<platform::Timer> watchdog;
        std::int64_t bytesAtWindowStart = 0;
        bool stalled = false;
        bool cancelled = false;
        bool oversized = false;
    };

    const std::filesystem::path destination_;
    const std::int64_t resumeOffset_;
    const std::string path_;
    const std::int64_t minStallBytes_;
    const double stallWindow_;
    const ByteProgress onProgress_;
    const std::function<void(const HttpResponse&)> onResponse_;
    const std::shared_ptr<platform::Clock> clock_;
    const AppLogger logger_{"DownloadUtils"};
    std::int64_t listedSize_ = -1;

    mutable std::mutex mutex_;
    State state_;
};

}  // namespace ostrel
