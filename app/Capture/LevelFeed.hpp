#pragma once

#include "app/App/AppState.hpp"
#include "platform/MainQueue.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace wendlow {

class AudioRecorder;

// Carries the recorder's levels and bands from the capture thread to AppState on the main
// queue: each level is smoothed (rising 0.6 new + 0.4 old, falling 0.2 new + 0.8 old) and,
// while `listening` answers yes, pushed into the level window; each band array replaces
// AppState's bands while listening.
class LevelFeed {
public:
    LevelFeed(AppState& state, platform::MainQueue& mainQueue, std::function<bool()> listening);

    // Sets the recorder's onLevel and onBands to this feed.
    void attach(AudioRecorder& recorder);
    // From any thread.
    void level(float value);
    void bands(const std::vector<float>& values);

private:
    struct Shared {
        AppState* state;
        std::function<bool()> listening;
        float smoothed = 0;
    };
    platform::MainQueue& mainQueue_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace wendlow
