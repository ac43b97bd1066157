#include "speech/Shared/Download/StreamingDownloadDelegate.hpp"

#include "speech/Shared/Download/DomainError.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace ostrel {

namespace {

std::exception_ptr fileError(const std::filesystem::path& p, const char* what) {
    return std::make_exception_ptr(
        std::filesystem::filesystem_error(what, p, std::error_code(errno, std::generic_category())));
}

// "Content-Range: bytes a-b/total": the total when it is a signed decimal integer.
std::optional<std::int64_t> contentRangeTotal(const std::string& value) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= value.size()) {
        const auto slash = value.find('/', start);
        std::string piece = value.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (pieces.empty()) return std::nullopt;
    const std::string& last = pieces.back();
    std::size_t i = 0;
    if (i < last.size() && (last[i] == '+' || last[i] == '-')) ++i;
    if (i == last.size()) return std::nullopt;
    for (std::size_t k = i; k < last.size(); ++k)
        if (last[k] < '0' || last[k] > '9') return std::nullopt;
    try {
        return std::stoll(last);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

StreamingDownloadDelegate::StreamingDownloadDelegate(std::filesystem::path destination, std::int64_t resumeOffset,
                                                     std::string path, std::int64_t minStallBytes, double stallWindow,
                                                     ByteProgress onProgress,
                                                     std::function<void(const HttpResponse&)> onResponse,
                                                     std::shared_ptr<platform::Clock> clock)
    : destination_(std::move(destination)),
      resumeOffset_(resumeOffset),
      path_(std::move(path)),
      minStallBytes_(minStallBytes),
      stallWindow_(stallWindow),
      onProgress_(std::move(onProgress)),
      onResponse_(std::move(onResponse)),
      clock_(clock ? std::move(clock) : platform::Clock::steady()) {}

StreamingDownloadDelegate::~StreamingDownloadDelegate() {
    std::lock_guard lock(mutex_);
    if (state_.watchdog) state_.watchdog->cancel();
    if (state_.handle >= 0) ::close(state_.handle);
}

bool StreamingDownloadDelegate::attach(TransferControl* task) {
    {
        std::unique_lock lock(mutex_);
        if (state_.cancelled) {
            state_.finished = true;
            lock.unlock();
            if (task) task->cancel();
            return false;
        }
        state_.task = task;
    }
    if (minStallBytes_ >= 1 && stallWindow_ > 0) scheduleWatchdog();
    return true;
}

void StreamingDownloadDelegate::scheduleWatchdog() {
    std::weak_ptr<StreamingDownloadDelegate> weak = weak_from_this();
    auto timer = clock_->schedule(platform::seconds(stallWindow_), [weak] {
        if (auto self = weak.lock()) {
            self->checkStall();
            bool again;
            {
                std::lock_guard lock(self->mutex_);
                again = !self->state_.finished && !self->state_.stalled;
            }
            if (again) self->scheduleWatchdog();
        }
    });
    std::lock_guard lock(mutex_);
    if (state_.finished) timer.cancel();
    else state_.watchdog = timer;
}

void StreamingDownloadDelegate::limitSize(std::int64_t listedSize) { listedSize_ = listedSize; }

void StreamingDownloadDelegate::cancel() {
    TransferControl* task;
    {
        std::lock_guard lock(mutex_);
        state_.cancelled = true;
        task = state_.task;
    }
    if (task) task->cancel();
}

void StreamingDownloadDelegate::checkStall() {
    TransferControl* task;
    {
        std::lock_guard lock(mutex_);
        if (state_.finished || state_.stalled || !state_.task) return;
        const std::int64_t progress = state_.bytesWritten - state_.bytesAtWindowStart;
        state_.bytesAtWindowStart = state_.bytesWritten;
        if (progress >= minStallBytes_) return;
        state_.stalled = true;
        task = state_.task;
    }
    logger_.warning("Download of " + path_ + " stalled (<" + std::to_string(minStallBytes_) + " bytes in " +
                    std::to_string(static_cast<long long>(stallWindow_)) + "s); cancelling for retry.");
    task->cancel();
}

bool StreamingDownloadDelegate::didReceiveResponse(const HttpResponse& response) {
    if (!response.isHTTP) return false;
    if (onResponse_) onResponse_(response);
    if (response.statusCode < 200 || response.statusCode > 299) return true;

    int fd = ::open(destination_.c_str(), O_WRONLY | O_CREAT, 0644);
    std::exception_ptr failure;
    std::int64_t base = 0;
    if (fd < 0) {
        failure = fileError(destination_, "cannot open partial file");
    } else if (response.statusCode == 206) {
        if (::lseek(fd, 0, SEEK_END) < 0) failure = fileError(destination_, "cannot seek partial file");
        base = resumeOffset_;
    } else {
        if (::ftruncate(fd, 0) != 0) failure = fileError(destination_, "cannot truncate partial file");
        else if (::lseek(fd, 0, SEEK_SET) < 0) failure = fileError(destination_, "cannot seek partial file");
    }
    if (failure) {
        if (fd >= 0) ::close(fd);
        std::lock_guard lock(mutex_);
        state_.writeError = failure;
        return false;
    }
    std::int64_t total = -1;
    if (auto range = response.value("Content-Range"); range && contentRangeTotal(*range)) {
        total = *contentRangeTotal(*range);
    } else if (response.expectedContentLength >= 0) {
        total = base + response.expectedContentLength;
    }
    std::lock_guard lock(mutex_);
    state_.handle = fd;
    state_.bytesWritten = base;
    state_.expectedTotal = total;
    return true;
}

bool StreamingDownloadDelegate::didReceiveData(const char* data, std::size_t size) {
    std::optional<std::pair<std::int64_t, std::int64_t>> pair;
    bool failed = false;
    bool cut = false;
    {
        std::lock_guard lock(mutex_);
        if (state_.handle < 0 || state_.writeError) return true;  // a dropped body
        const std::int64_t limit = listedSize_ >= 1 ? listedSize_ : state_.expectedTotal;
        if (limit >= 0 && static_cast<std::int64_t>(size) > limit - state_.bytesWritten) {
            // Nothing past the limit reaches the disk: an endless body stops here.
            size = static_cast<std::size_t>(std::max<std::int64_t>(0, limit - state_.bytesWritten));
            state_.oversized = cut = true;
        }
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(state_.handle, data + done, size - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                state_.writeError = fileError(destination_, "cannot write partial file");
                failed = true;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (!failed) {
            state_.bytesWritten += static_cast<std::int64_t>(size);
            pair = {state_.bytesWritten, state_.expectedTotal};
        }
    }
    if (pair && onProgress_) onProgress_(pair->first, pair->second);
    if (failed || cut) {
        cancel();
        return false;
    }
    return true;
}

HttpResponse StreamingDownloadDelegate::didComplete(const TransferResult& result) {
    std::exception_ptr writeError;
    bool stalled, oversized;
    std::int64_t written;
    {
        std::lock_guard lock(mutex_);
        if (state_.watchdog) {
            state_.watchdog->cancel();
            state_.watchdog.reset();
        }
        if (state_.finished) throw DomainError::url(DomainError::cancelledCode, "cancelled");
        state_.finished = true;
        state_.task = nullptr;
        if (state_.handle >= 0) {
            ::close(state_.handle);
            state_.handle = -1;
        }
        writeError = state_.writeError;
        stalled = state_.stalled;
        oversized = state_.oversized;
        written = state_.bytesWritten;
    }
    if (stalled) throw DownloadError::stalled(path_, stallWindow_);
    if (writeError) std::rethrow_exception(writeError);
    if (oversized)
        throw DownloadError::invalidArtifact(path_, "size mismatch (expected " + std::to_string(written) +
                                                        " bytes, got more)");
    if (result.error) std::rethrow_exception(result.error);
    if (result.response && result.response->isHTTP) return *result.response;
    throw DownloadError::invalidResponse();
}

std::int64_t StreamingDownloadDelegate::bytesWritten() const {
    std::lock_guard lock(mutex_);
    return state_.bytesWritten;
}

std::int64_t StreamingDownloadDelegate::expectedTotal() const {
    std::lock_guard lock(mutex_);
    return state_.expectedTotal;
}

}  // namespace ostrel
