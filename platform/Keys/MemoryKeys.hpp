#pragma once

#include "platform/Keys/KeySender.hpp"
#include "platform/Keys/KeyTap.hpp"

#include <mutex>
#include <optional>
#include <vector>

namespace platform {

// An in-memory event source for tests. inject() runs the handler on the calling thread
// (the test plays the tap thread) and applies its answer: passed events are recorded as
// having reached the focused application.
class MemoryKeyTap : public KeyTap {
public:
    KeyDisposition inject(const KeyEvent& event);
    KeyDisposition keyDown(std::uint16_t code, std::uint64_t flags = 0, bool isRepeat = false);
    KeyDisposition keyUp(std::uint16_t code, std::uint64_t flags = 0);
    KeyDisposition flagsChanged(std::uint16_t code, std::uint64_t flags);

    // Events that reached the focused application, in order (all events while stopped).
    std::vector<KeyEvent> delivered() const;
    void clearDelivered();
    std::vector<KeyCombo> swallowed() const;
    // A combination another application holds: setSwallowed() then reports it as taken.
    void markTaken(KeyCombo combo);
    int startCount() const;

    void start(Handler handler) override;
    void stop() override;
    bool isRunning() const override;
    void setSwallowed(const std::vector<KeyCombo>& combos) override;

private:
    mutable std::mutex mutex_;
    std::mutex handlerMutex_;  // held while the handler runs; stop() waits on it
    Handler handler_;
    bool running_ = false;
    int starts_ = 0;
    std::vector<KeyEvent> delivered_;
    std::vector<KeyCombo> swallowed_;
    std::vector<KeyCombo> taken_;
};

// Records the shortcuts it is asked to send. Held modifiers are scripted: they can be
// released after a number of reads, as a user letting go of a key would.
class MemoryKeySender : public KeySender {
public:
    struct Sent {
        std::uint16_t keyCode = 0;
        std::uint64_t modifiers = 0;
        std::uint64_t heldWhenSent = 0;
        bool operator==(const Sent&) const = default;
    };

    // Held flags; after `releaseAfterReads` further reads of heldModifiers() they read 0
    // (absent: held until changed).
    void setHeldModifiers(std::uint64_t flags, std::optional<int> releaseAfterReads = std::nullopt);
    // The next sendShortcut() throws this failure.
    void failNextSend(KeySenderFailure failure);
    // Runs after every successful send (for example a scripted application that pastes).
    void setOnSend(std::function<void(const Sent&)> onSend);
    std::vector<Sent> sent() const;
    int heldReads() const;

    std::uint64_t heldModifiers() override;
    void sendShortcut(std::uint16_t keyCode, std::uint64_t modifiers) override;

private:
    mutable std::mutex mutex_;
    std::uint64_t held_ = 0;
    std::optional<int> releaseAfter_;
    int reads_ = 0;
    std::optional<KeySenderFailure> failure_;
    std::function<void(const Sent&)> onSend_;
    std::vector<Sent> sent_;
};

}  // namespace platform
