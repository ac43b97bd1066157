#pragma once

#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/StreamingDownloadDelegate.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace ostrel {

using DownloadProgressHandler = std::function<void(const DownloadProgress&)>;

// Turns per-file byte counts into progress records, scaled by the share of the whole
// operation that the download phase takes.
struct ProgressReporter {
    DownloadProgressHandler handler;
    double downloadPhaseWeight = 1.0;

    // The fraction rule: 1 without files; bytes when there are any, else files; at most 1.
    static double fraction(std::int64_t bytesDone, int filesDone, std::int64_t totalBytes, int totalFiles);

    void reportDownload(int completedFiles, int totalFiles, std::int64_t completedBytes, std::int64_t totalBytes) const;
    // None without a handler.
    ByteProgress liveBytesCallback(std::int64_t baseBytes, std::int64_t totalBytes, int fileIndex, int totalFiles) const;
};

// Progress of files downloaded concurrently: sums the bytes in flight under one lock and
// never lets the reported fraction go backwards.
class ConcurrentProgress {
public:
    ConcurrentProgress(ProgressReporter reporter, std::int64_t totalBytes, int totalFiles);

    ByteProgress liveBytesCallback(int fileIndex);
    void fileCompleted(int fileIndex, std::int64_t bytes);

private:
    void emit(int filesDone);  // lock held

    struct Counters {
        std::map<int, std::int64_t> inFlightBytes;
        std::int64_t completedBytes = 0;
        int completedFiles = 0;
        double maxFraction = 0;
    };

    std::mutex mutex_;
    Counters state_;
    const ProgressReporter reporter_;
    const std::int64_t totalBytes_;
    const int totalFiles_;
};

}  // namespace ostrel
