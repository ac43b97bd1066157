#include "speech/Shared/Download/DownloadProgressAggregation.hpp"

#include <algorithm>

namespace ostrel {

double ProgressReporter::fraction(std::int64_t bytesDone, int filesDone, std::int64_t totalBytes, int totalFiles) {
    if (totalFiles < 1) return 1.0;
    double f = totalBytes >= 1 ? static_cast<double>(bytesDone) / static_cast<double>(totalBytes)
                               : static_cast<double>(filesDone) / static_cast<double>(totalFiles);
    return std::min(1.0, f);
}

void ProgressReporter::reportDownload(int completedFiles, int totalFiles, std::int64_t completedBytes,
                                      std::int64_t totalBytes) const {
    if (!handler) return;
    handler({downloadPhaseWeight * fraction(completedBytes, completedFiles, totalBytes, totalFiles),
             DownloadPhase::downloading(completedFiles, totalFiles)});
}

ByteProgress ProgressReporter::liveBytesCallback(std::int64_t baseBytes, std::int64_t totalBytes, int fileIndex,
                                                 int totalFiles) const {
    if (!handler) return {};
    const auto h = handler;
    const double weight = downloadPhaseWeight;
    return [h, weight, baseBytes, totalBytes, fileIndex, totalFiles](std::int64_t written, std::int64_t) {
        if (totalBytes < 1) return;
        const int files = std::max(1, totalFiles);
        h({weight * fraction(baseBytes + written, fileIndex, totalBytes, files),
           DownloadPhase::downloading(fileIndex, totalFiles)});
    };
}

ConcurrentProgress::ConcurrentProgress(ProgressReporter reporter, std::int64_t totalBytes, int totalFiles)
    : reporter_(std::move(reporter)), totalBytes_(totalBytes), totalFiles_(totalFiles) {}

ByteProgress ConcurrentProgress::liveBytesCallback(int fileIndex) {
    if (!reporter_.handler) return {};
    return [this, fileIndex](std::int64_t written, std::int64_t) {
        if (totalBytes_ < 1) return;
        std::lock_guard lock(mutex_);
        state_.inFlightBytes[fileIndex] = written;
        emit(state_.completedFiles);
    };
}

void ConcurrentProgress::fileCompleted(int fileIndex, std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    state_.inFlightBytes.erase(fileIndex);
    state_.completedBytes += std::max<std::int64_t>(0, bytes);
    state_.completedFiles += 1;
    emit(state_.completedFiles);
}

void ConcurrentProgress::emit(int filesDone) {
    std::int64_t done = state_.completedBytes;
    for (const auto& [index, bytes] : state_.inFlightBytes) done += bytes;
    const double value = reporter_.downloadPhaseWeight * ProgressReporter::fraction(done, filesDone, totalBytes_, totalFiles_);
    state_.maxFraction = std::max(state_.maxFraction, value);
    if (reporter_.handler) reporter_.handler({state_.maxFraction, DownloadPhase::downloading(filesDone, totalFiles_)});
}

}  // namespace ostrel
