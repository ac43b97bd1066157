#include "app/App/AppController.hpp"

#include "app/App/ControllerAdapters.hpp"
#include "app/Capture/HotkeyMonitor.hpp"
#include "app/Engine/OstrelParakeetBackend.hpp"
#include "app/Engine/ParakeetTranscriber.hpp"
#include "app/Store/DictionaryStore.hpp"
#include "app/Store/RecordingStore.hpp"

#include <utility>

namespace wendlow {

namespace {

class RealAppController final : public AppController {
public:
    RealAppController(AppState& state, DictationController::Ports ports, DictationController::Environment environment,
                      std::shared_ptr<HotkeyMonitorPort> hotkey)
        : hotkey_(std::move(hotkey)) {
        if (!ports.hotkey) ports.hotkey = hotkey_;
        controller_ = DictationController::create(state, std::move(ports), std::move(environment));
    }

    void start() override { controller_->start(); }
    void warm() override { controller_->warm(); }
    void startHandsFree() override { controller_->startHandsFree(); }
    void stopHandsFree() override { controller_->stopHandsFree(); }
    void cancel() override { controller_->cancel(); }
    void restartHotkey() override {
        if (hotkey_) hotkey_->start();
    }
    void setHotkeyPaused(bool paused) override {
        if (hotkey_) hotkey_->setPaused(paused);
    }
    void copyOffered() override { controller_->copyOffered(); }
    void putAway() override { controller_->putAway(); }
    void simulate(const std::string& wavPath) override { controller_->simulate(wavPath); }
    void preview(const std::string& command) override { controller_->preview(command); }

    void setIndicator(std::shared_ptr<IndicatorPort> indicator) override {
        controller_->setIndicator(std::move(indicator));
    }
    DictationController& controller() override { return *controller_; }

private:
    std::shared_ptr<HotkeyMonitorPort> hotkey_;
    std::shared_ptr<DictationController> controller_;
};

}  // namespace

std::unique_ptr<AppController> makeAppController(AppState& state, DictationController::Ports ports,
                                                 DictationController::Environment environment,
                                                 std::shared_ptr<HotkeyMonitorPort> hotkey) {
    return std::make_unique<RealAppController>(state, std::move(ports), std::move(environment), std::move(hotkey));
}

std::unique_ptr<AppController> makeAppController(AppState& state, HistoryStore& history, DictionaryStore& dictionary,
                                                 const SpeechModelSource& model) {
    auto pasteboard = systemPasteboard();
    auto environment = productionEnvironment(pasteboard);

    TextInserter::Backends insertion;
    insertion.pasteboard = pasteboard;
    insertion.clock = environment.clock;
    insertion.mainQueue = environment.main;

    auto hotkey = std::make_shared<HotkeyMonitorPort>();
    DictationController::Ports ports;
    ports.hotkey = hotkey;
    ports.recorder = std::make_shared<AudioRecorderPort>();
    ports.transcriber = std::make_shared<ParakeetTranscriber>(makeParakeetBackend(model.folder));
    ports.smart = std::make_shared<SmartCleanerPort>();
    ports.inserter =
        std::make_shared<TextInserterPort>(std::make_shared<TextInserter>(std::move(insertion)), environment.background);
    ports.history = std::make_shared<HistoryStorePort>(history);
    ports.recordings = std::make_shared<RecordingStorePort>(RecordingStore::standard());
    ports.stages = CleanupStages::standard();
    ports.dictionaryTerms = [&dictionary] { return dictionary.terms(); };
    return makeAppController(state, std::move(ports), std::move(environment), std::move(hotkey));
}

}  // namespace wendlow
