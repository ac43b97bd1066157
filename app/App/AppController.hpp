#pragma once

#include "app/App/AppParts.hpp"
#include "app/App/ControllerPorts.hpp"
#include "app/App/DictationController.hpp"
#include "app/Engine/SpeechModelSource.hpp"

#include <memory>

namespace wendlow {

class AppState;
class HistoryStore;
class DictionaryStore;
class HotkeyMonitorPort;

// The application's dictation controller: the real microphone, trigger key, insertion,
// language-model edit, stores and recogniser behind a DictationController, which every
// call is forwarded to. Main thread only.
class AppController : public ControllerPort {
public:
    // The floating indicator the controller presents and dismisses.
    virtual void setIndicator(std::shared_ptr<IndicatorPort> indicator) = 0;
    virtual DictationController& controller() = 0;
};

// The production controller: a HotkeyMonitor, AudioRecorder, TextInserter and
// SmartCleaner, the Parakeet recogniser, the standard cleanup stages, the history and the
// standard recordings folder, and the user dictionary's terms at each dictation. Create it
// once the application's main queue is installed: the devices post their reports there.
// `model` says where the recogniser's model set comes from.
std::unique_ptr<AppController> makeAppController(AppState& state, HistoryStore& history, DictionaryStore& dictionary,
                                                 const SpeechModelSource& model = {});

// The same over given ports and environment; `hotkey` also serves restartHotkey() and
// setHotkeyPaused() (and becomes the trigger-key port when `ports` has none).
std::unique_ptr<AppController> makeAppController(AppState& state, DictationController::Ports ports,
                                                 DictationController::Environment environment,
                                                 std::shared_ptr<HotkeyMonitorPort> hotkey);

}  // namespace wendlow
