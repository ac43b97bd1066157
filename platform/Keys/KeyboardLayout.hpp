#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

// The user's current keyboard layout, asked for the text a key produces.
class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;
    // What the key (an application key code) types with no modifiers in the layout active
    // now, as UTF-8 and as the layout gives it (not upper-cased); absent when there is no
    // layout, the key is not on it, or it types no printable text.
    virtual std::optional<std::string> character(std::uint16_t keyCode) = 0;
    // Whether the keyboard map has a key for the application key code (a PC keyboard may have
    // no Fn key in it); true when it cannot be told.
    virtual bool hasKey(std::uint16_t keyCode) = 0;
};

// A layout of a test: a table of key codes and their texts.
class MemoryKeyboardLayout : public KeyboardLayout {
public:
    MemoryKeyboardLayout() = default;
    explicit MemoryKeyboardLayout(std::map<std::uint16_t, std::string> keys) : keys_(std::move(keys)) {}
    // Keys the layout lacks (every other key is there, typing text or not).
    void remove(std::uint16_t keyCode) {
        std::lock_guard lock(mutex_);
        missing_[keyCode] = true;
        keys_.erase(keyCode);
    }
    bool hasKey(std::uint16_t keyCode) override {
        std::lock_guard lock(mutex_);
        return !missing_.contains(keyCode);
    }
    void set(std::uint16_t keyCode, std::string text) {
        std::lock_guard lock(mutex_);
        keys_[keyCode] = std::move(text);
    }
    std::optional<std::string> character(std::uint16_t keyCode) override {
        std::lock_guard lock(mutex_);
        auto it = keys_.find(keyCode);
        if (it == keys_.end()) return std::nullopt;
        return it->second;
    }

private:
    std::mutex mutex_;
    std::map<std::uint16_t, std::string> keys_;
    std::map<std::uint16_t, bool> missing_;
};

}  // namespace platform
