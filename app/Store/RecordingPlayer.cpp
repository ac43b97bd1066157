#include "app/Store/RecordingPlayer.hpp"

namespace wendlow {

RecordingPlayer::RecordingPlayer(RecordingStore& store, AudioFilePlayerFactory factory,
                                 platform::NotificationCenter& center, platform::MainQueue* main)
    : store_(store), factory_(std::move(factory)), center_(center), main_(main) {}

void RecordingPlayer::toggle(const platform::Uuid& id) {
    if (playingID_ == id) {
        stop();
        return;
    }
    const auto file = store_.url(id);
    if (!file) return;
    stop();
    const int generation = ++*generation_;
    std::weak_ptr<int> weakGeneration = generation_;
    platform::MainQueue* main = main_;
    // The end of a file stops the player from the main thread; a late callback of an
    // earlier playback is ignored.
    auto onFinished = [this, weakGeneration, generation, main] {
        auto post = [this, weakGeneration, generation] {
            auto g = weakGeneration.lock();
            if (g && *g == generation) stop();
        };
        (main ? *main : platform::MainQueue::shared()).post(post);
    };
    if (factory_) player_ = factory_(*file, onFinished);
    playingID_ = id;
    center_.post(wendlowPlaybackChanged);
}

void RecordingPlayer::stop() {
    if (player_) {
        player_->stop();
        player_.reset();
    }
    ++*generation_;
    playingID_.reset();
    center_.post(wendlowPlaybackChanged);
}

}  // namespace wendlow
