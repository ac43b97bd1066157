#pragma once

#include "app/Store/RecordingStore.hpp"
#include "app/Support/Notifications.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Uuid.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace wendlow {

// Plays one audio file; `onFinished` is called (on any thread) when playback ends by itself.
class AudioFilePlayer {
public:
    virtual ~AudioFilePlayer() = default;
    virtual void stop() = 0;
};
using AudioFilePlayerFactory = std::function<std::unique_ptr<AudioFilePlayer>(
    const std::filesystem::path& file, std::function<void()> onFinished)>;

// The one player of dictation recordings. Every start and stop posts
// "wendlow.playbackChanged"; observers read playingID(). Main thread only.
class RecordingPlayer {
public:
    RecordingPlayer(RecordingStore& store, AudioFilePlayerFactory factory,
                    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter(),
                    platform::MainQueue* main = nullptr);

    // Starts the recording of `id`, or stops it when it is the one playing.
    void toggle(const platform::Uuid& id);
    void stop();
    std::optional<platform::Uuid> playingID() const { return playingID_; }

private:
    RecordingStore& store_;
    AudioFilePlayerFactory factory_;
    platform::NotificationCenter& center_;
    platform::MainQueue* main_;
    std::unique_ptr<AudioFilePlayer> player_;
    std::optional<platform::Uuid> playingID_;
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

}  // namespace wendlow
