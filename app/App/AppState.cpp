#include "app/App/AppState.hpp"

namespace wendlow {

const char* WarmProgress::name(Phase p) {
    switch (p) {
        case Phase::checking: return "checking";
        case Phase::downloading: return "downloading";
        case Phase::compiling: return "compiling";
        case Phase::loading: return "loading";
        case Phase::ready: return "ready";
    }
    return "checking";
}

const char* AppState::Phase::name() const {
    static constexpr const char* names[] = {"idle",     "listening", "processing", "done",
                                            "notHeard", "error",     "copyOffer"};
    return names[value_.index()];
}

AppState::AppState(platform::MainQueue* queue)
    : phase(Phase::idle(), queue),
      levels(std::vector<float>(levelCount, 0.0f), queue),
      bands(std::vector<float>(bandCount, 0.0f), queue),
      listeningSince(std::nullopt, queue),
      lastAudio(std::nullopt, queue),
      lastAudioName("Voice note.m4a", queue),
      processingNote(std::nullopt, queue),
      paused(false, queue),
      warm(WarmProgress{}, queue),
      warmError(std::nullopt, queue),
      warmErrorBrief(std::nullopt, queue),
      accessibilityMissing(false, queue),
      smartCleanupAvailable(false, queue),
      microphone(Microphone::live, queue) {}

void AppState::pushLevel(float value) {
    if (!levels.get().empty()) levels.mutate([](std::vector<float>& l) { l.erase(l.begin()); });
    levels.mutate([value](std::vector<float>& l) { l.push_back(value); });
}

}  // namespace wendlow
