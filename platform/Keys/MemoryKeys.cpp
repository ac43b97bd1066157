#include "platform/Keys/MemoryKeys.hpp"

#include <algorithm>

namespace platform {

KeyDisposition MemoryKeyTap::inject(const KeyEvent& event) {
    KeyDisposition disposition = KeyDisposition::pass;
    {
        std::lock_guard handlerLock(handlerMutex_);
        bool running;
        {
            std::lock_guard lock(mutex_);
            running = running_;
        }
        if (running && handler_) disposition = handler_(event);
    }
    if (disposition == KeyDisposition::pass) {
        std::lock_guard lock(mutex_);
        delivered_.push_back(event);
    }
    return disposition;
}

KeyDisposition MemoryKeyTap::keyDown(std::uint16_t code, std::uint64_t flags, bool isRepeat) {
    return inject(KeyEvent{KeyEventType::keyDown, code, flags, isRepeat});
}

KeyDisposition MemoryKeyTap::keyUp(std::uint16_t code, std::uint64_t flags) {
    return inject(KeyEvent{KeyEventType::keyUp, code, flags, false});
}

KeyDisposition MemoryKeyTap::flagsChanged(std::uint16_t code, std::uint64_t flags) {
    return inject(KeyEvent{KeyEventType::flagsChanged, code, flags, false});
}

std::vector<KeyEvent> MemoryKeyTap::delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

void MemoryKeyTap::clearDelivered() {
    std::lock_guard lock(mutex_);
    delivered_.clear();
}

std::vector<KeyCombo> MemoryKeyTap::swallowed() const {
    std::lock_guard lock(mutex_);
    return swallowed_;
}

void MemoryKeyTap::markTaken(KeyCombo combo) {
    std::lock_guard lock(mutex_);
    taken_.push_back(combo);
}

int MemoryKeyTap::startCount() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

void MemoryKeyTap::start(Handler handler) {
    stop();
    std::lock_guard handlerLock(handlerMutex_);
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    running_ = true;
    swallowed_.clear();
    ++starts_;
}

void MemoryKeyTap::stop() {
    std::lock_guard handlerLock(handlerMutex_);
    std::lock_guard lock(mutex_);
    running_ = false;
    handler_ = nullptr;
    swallowed_.clear();
}

bool MemoryKeyTap::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void MemoryKeyTap::setSwallowed(const std::vector<KeyCombo>& combos) {
    std::lock_guard lock(mutex_);
    if (!running_) throw KeyTapError(KeyTapFailure::notRunning);
    swallowed_.clear();
    std::vector<KeyCombo> refused;
    for (const auto& c : combos) {
        if (std::find(taken_.begin(), taken_.end(), c) != taken_.end())
            refused.push_back(c);
        else
            swallowed_.push_back(c);
    }
    if (!refused.empty()) {
        std::string names;
        for (const auto& c : refused) names += (names.empty() ? "" : ", ") + describeKeyCombo(c);
        KeyTapError error(KeyTapFailure::keyTaken, names);
        error.combos = refused;
        throw error;
    }
}

void MemoryKeySender::setHeldModifiers(std::uint64_t flags, std::optional<int> releaseAfterReads) {
    std::lock_guard lock(mutex_);
    held_ = flags;
    releaseAfter_ = releaseAfterReads;
}

void MemoryKeySender::failNextSend(KeySenderFailure failure) {
    std::lock_guard lock(mutex_);
    failure_ = failure;
}

void MemoryKeySender::setOnSend(std::function<void(const Sent&)> onSend) {
    std::lock_guard lock(mutex_);
    onSend_ = std::move(onSend);
}

std::vector<MemoryKeySender::Sent> MemoryKeySender::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

int MemoryKeySender::heldReads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

std::uint64_t MemoryKeySender::heldModifiers() {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (releaseAfter_) {
        if (*releaseAfter_ <= 0) {
            held_ = 0;
            releaseAfter_.reset();
        } else {
            --*releaseAfter_;
        }
    }
    return held_;
}

void MemoryKeySender::sendShortcut(std::uint16_t keyCode, std::uint64_t modifiers) {
    std::function<void(const Sent&)> onSend;
    Sent sent;
    {
        std::lock_guard lock(mutex_);
        if (failure_) {
            auto failure = *failure_;
            failure_.reset();
            throw KeySenderError(failure);
        }
        sent = Sent{keyCode, modifiers, held_};
        sent_.push_back(sent);
        onSend = onSend_;
    }
    if (onSend) onSend(sent);
}

}  // namespace platform
