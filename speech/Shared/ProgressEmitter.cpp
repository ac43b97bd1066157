#include "speech/Shared/ProgressEmitter.hpp"

#include <algorithm>

namespace ostrel {

std::optional<double> ProgressStream::next(std::stop_token stop) {
    if (auto v = shared_->channel.receive(std::move(stop))) return v;
    std::lock_guard lock(shared_->mutex);
    if (shared_->error) std::rethrow_exception(shared_->error);
    return std::nullopt;
}

std::optional<double> ProgressStream::tryNext() { return shared_->channel.tryReceive(); }

ProgressStream ProgressEmitter::ensureSession() {
    std::lock_guard lock(mutex_);
    if (!current_) {
        current_ = std::make_shared<ProgressStream::Shared>();
        isActive_ = true;
        current_->channel.send(0.0);
    }
    ProgressStream stream;
    stream.shared_ = current_;
    return stream;
}

void ProgressEmitter::report(double progress) {
    std::lock_guard lock(mutex_);
    if (!isActive_ || !current_) return;
    current_->channel.send(progress <= 0 ? 0.0 : std::min(progress, 1.0));
}

void ProgressEmitter::finishSession() {
    std::lock_guard lock(mutex_);
    if (!isActive_) return;
    if (current_) {
        current_->channel.send(1.0);
        current_->channel.close();
    }
    current_.reset();
    isActive_ = false;
}

void ProgressEmitter::failSession(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (current_) {
        {
            std::lock_guard inner(current_->mutex);
            current_->error = error;
        }
        current_->channel.close();
    }
    current_.reset();
    isActive_ = false;
}

bool ProgressEmitter::isActive() const {
    std::lock_guard lock(mutex_);
    return isActive_;
}

}  // namespace ostrel
