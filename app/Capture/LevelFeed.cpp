#include "app/Capture/LevelFeed.hpp"

#include "app/Capture/AudioRecorder.hpp"

namespace wendlow {

LevelFeed::LevelFeed(AppState& state, platform::MainQueue& mainQueue, std::function<bool()> listening)
    : mainQueue_(mainQueue), shared_(std::make_shared<Shared>(Shared{&state, std::move(listening)})) {}

void LevelFeed::attach(AudioRecorder& recorder) {
    recorder.onLevel = [this](float v) { level(v); };
    recorder.onBands = [this](const std::vector<float>& b) { bands(b); };
}

void LevelFeed::level(float value) {
    mainQueue_.post([shared = shared_, value] {
        const float old = shared->smoothed;
        shared->smoothed = value > old ? 0.6f * value + 0.4f * old : 0.2f * value + 0.8f * old;
        if (shared->listening && shared->listening()) shared->state->pushLevel(shared->smoothed);
    });
}

void LevelFeed::bands(const std::vector<float>& values) {
    mainQueue_.post([shared = shared_, values] {
        if (shared->listening && shared->listening()) shared->state->bands.set(values);
    });
}

}  // namespace wendlow
