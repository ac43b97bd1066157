#include "app/App/ControllerAdapters.hpp"

#include "app/Capture/HotkeyMonitor.hpp"
#include "app/HUD/HUDController.hpp"
#include "app/HUD/LevelBars.hpp"
#include "app/Store/HistoryStore.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Support/Log.hpp"
#include "app/Support/Permissions.hpp"
#include "app/Text/English.hpp"
#include "app/Text/Packs.hpp"
#include "app/Text/SmartCleaner.hpp"
#include "app/UI/RecordingDrag.hpp"
#include "platform/Pasteboard/X11Pasteboard.hpp"
#include "platform/TaskPool.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"

#include <exception>
#include <utility>

namespace wendlow {

// MARK: microphone

AudioRecorderPort::AudioRecorderPort(std::unique_ptr<AudioRecorder> recorder)
    : recorder_(recorder ? std::move(recorder) : std::make_unique<AudioRecorder>()) {
    recorder_->onLevel = [this](float x) {
        if (onLevel) onLevel(x);
    };
    recorder_->onBands = [this](const std::vector<float>& values) {
        if (onBands) onBands(values);
    };
    recorder_->onInterrupted = [this] {
        if (onInterrupted) onInterrupted();
    };
}

AudioRecorderPort::~AudioRecorderPort() = default;

void AudioRecorderPort::start() { recorder_->start(); }

Recording AudioRecorderPort::stop() { return convert(recorder_->stop()); }

void AudioRecorderPort::prewarm() { recorder_->prewarm(); }

Recording AudioRecorderPort::convert(AudioRecorder::Recording recording) {
    return Recording{std::move(recording.samples), recording.peak};
}

// MARK: trigger key

HotkeyMonitorPort::HotkeyMonitorPort() : HotkeyMonitorPort(nullptr) {}

HotkeyMonitorPort::HotkeyMonitorPort(std::unique_ptr<HotkeyMonitor> monitor)
    : monitor_(monitor ? std::move(monitor) : std::make_unique<HotkeyMonitor>()) {
    auto forward = [this](std::function<void()> HotkeyPort::*callback) {
        return [this, callback] {
            if (this->*callback) (this->*callback)();
        };
    };
    monitor_->onPress = forward(&HotkeyPort::onPress);
    monitor_->onRelease = forward(&HotkeyPort::onRelease);
    monitor_->onEscape = forward(&HotkeyPort::onEscape);
    monitor_->onChord = forward(&HotkeyPort::onChord);
}

HotkeyMonitorPort::~HotkeyMonitorPort() = default;

void HotkeyMonitorPort::start() { monitor_->start(); }

void HotkeyMonitorPort::setActive(bool active) { monitor_->setActive(active); }

void HotkeyMonitorPort::setPaused(bool paused) { monitor_->setPaused(paused); }

// MARK: insertion

TextInserterPort::TextInserterPort(std::shared_ptr<TextInserter> inserter, std::shared_ptr<Background> background)
    : inserter_(std::move(inserter)),
      background_(background ? std::move(background) : std::make_shared<TaskPoolBackground>()),
      inserting_(std::make_shared<std::mutex>()) {}

InsertTarget::Frame TextInserterPort::convert(const platform::ScreenRect& frame) {
    return InsertTarget::Frame{frame.x, frame.y, frame.width, frame.height};
}

platform::ScreenRect TextInserterPort::convert(const InsertTarget::Frame& frame) {
    return platform::ScreenRect{frame.x, frame.y, frame.width, frame.height};
}

InsertTarget TextInserterPort::convert(const TextInserter::Target& target) {
    InsertTarget t;
    t.pid = target.pid;
    t.appName = target.appName;
    t.bundleID = target.bundleID;
    t.hasFocusedElement = target.element != nullptr;
    t.textBeforeCaret = target.context.textBeforeCaret;
    if (target.windowFrame) t.windowFrame = convert(*target.windowFrame);
    return t;
}

TextInserter::Target TextInserterPort::convert(const InsertTarget& target) {
    TextInserter::Target t;
    t.pid = static_cast<std::int32_t>(target.pid);
    t.appName = target.appName;
    t.bundleID = target.bundleID;
    t.context.textBeforeCaret = target.textBeforeCaret;
    if (target.windowFrame) t.windowFrame = convert(*target.windowFrame);
    return t;
}

InsertMethod TextInserterPort::convert(TextInserter::Method method) {
    return method == TextInserter::Method::paste ? InsertMethod::paste : InsertMethod::accessibility;
}

TextInserter::Method TextInserterPort::convert(InsertMethod method) {
    return method == InsertMethod::paste ? TextInserter::Method::paste : TextInserter::Method::accessibility;
}

std::optional<InsertTarget> TextInserterPort::captureTarget() {
    auto native = inserter_->captureTarget();
    if (!native) return std::nullopt;
    InsertTarget target = convert(*native);
    std::lock_guard lock(capturedMutex_);
    captured_.emplace_front(target, std::move(*native));
    if (captured_.size() > remembered) captured_.pop_back();
    return target;
}

TextInserter::Target TextInserterPort::resolve(const InsertTarget& target) const {
    {
        std::lock_guard lock(capturedMutex_);
        for (const auto& [port, native] : captured_)
            if (port == target) return native;
    }
    return convert(target);
}

bool TextInserterPort::hasTextTarget(const InsertTarget& target) { return inserter_->hasTextTarget(resolve(target)); }

void TextInserterPort::insert(const std::string& text, const InsertTarget& target, std::stop_token stop,
                              std::function<void(InsertMethod)> done, std::function<void(std::exception_ptr)> failed) {
    background_->run([inserter = inserter_, inserting = inserting_, native = resolve(target), text, stop,
                      done = std::move(done), failed = std::move(failed)] {
        std::optional<TextInserter::Method> method;
        std::exception_ptr error;
        {
            std::lock_guard lock(*inserting);
            try {
                if (stop.stop_requested()) throw platform::Cancelled();
                method = inserter->insert(text, native, stop);
            } catch (...) {
                error = std::current_exception();
            }
        }
        if (error) {
            if (failed) failed(error);
        } else if (done) {
            done(convert(*method));
        }
    });
}

// MARK: language-model edit

namespace {

SmartCleaner::Environment withModel(SmartCleaner::Environment e) {
    if (!e.model) e.model = platform::LanguageModel::systemDefault();
    return e;
}

}  // namespace

SmartCleanerPort::SmartCleanerPort(SmartCleaner::Environment environment) {
    environment = withModel(std::move(environment));
    model_ = environment.model;
    cleaner_ = std::make_unique<SmartCleaner>(std::move(environment));
}

SmartCleaner::Status SmartCleanerPort::status() const {
    return SmartCleaner::status(*model_, SmartCleaner::Eligibility::Sources::system());
}

bool SmartCleanerPort::available() { return model_->isAvailable(); }

std::string SmartCleanerPort::statusText() { return status().title(); }

void SmartCleanerPort::prewarm() {
    std::lock_guard lock(mutex_);
    cleaner_->prewarm();
}

std::optional<std::string> SmartCleanerPort::clean(const std::string& text, const Style& style,
                                                   const std::vector<std::string>& dictionary) {
    std::lock_guard lock(mutex_);
    cleaner_->style = style;
    cleaner_->dictionary = dictionary;
    return cleaner_->clean(text);
}

// MARK: stores

void HistoryStorePort::add(const Dictation& dictation) { store_.add(dictation); }

void HistoryStorePort::attachAudio(const platform::Uuid& id, const std::filesystem::path& url) {
    store_.attachAudio(id, url);
}

std::vector<float> RecordingStorePort::tightened(const std::vector<float>& samples, int sampleRate) {
    return RecordingStore::tightened(samples, sampleRate);
}

std::filesystem::path RecordingStorePort::save(const std::vector<float>& samples, const platform::Uuid& id) {
    return store_.save(samples, id);
}

std::string RecordingStorePort::fileName(const std::string& text) { return RecordingStore::fileName(text); }

std::optional<std::filesystem::path> RecordingStorePort::savePreview(const std::vector<float>& samples) {
    const RecordingStore previews(store_.dragFolder().parent_path() / "Preview", store_.dragFolder());
    const auto file = previews.save(samples, platform::Uuid::random());
    std::error_code ignored;
    if (preview_ && *preview_ != file) std::filesystem::remove(*preview_, ignored);
    preview_ = file;
    return file;
}

// MARK: background

TaskPoolBackground::TaskPoolBackground() : pool_(platform::TaskPool::shared()) {}

void TaskPoolBackground::run(std::function<void()> job) { (void)pool_.submit(std::move(job)); }

// MARK: indicator

std::optional<platform::ScreenRect> HUDIndicator::frame(const std::optional<InsertTarget>& target) {
    if (!target || !target->windowFrame) return std::nullopt;
    return TextInserterPort::convert(*target->windowFrame);
}

void HUDIndicator::present(const std::optional<InsertTarget>& target) { hud_.present(frame(target)); }

void HUDIndicator::dismiss() { hud_.dismiss(); }

// MARK: environment

std::shared_ptr<platform::Pasteboard> systemPasteboard() {
    try {
        return std::make_shared<platform::X11Pasteboard>();
    } catch (const std::exception& e) {
        Log::app.error("no clipboard (%s); copies stay inside the application", e.what());
        return std::make_shared<platform::MemoryPasteboard>();
    }
}

DictationController::Environment productionEnvironment(std::shared_ptr<platform::Pasteboard> pasteboard) {
    DictationController::Environment e;
    e.clock = platform::Clock::steady();
    e.main = &platform::MainQueue::shared();
    e.background = std::make_shared<TaskPoolBackground>();
    e.pasteboard = pasteboard ? std::move(pasteboard) : systemPasteboard();
    e.accessibilityTrusted = [] { return Permissions::accessibilityTrusted(); };
    e.isDragging = [] { return DragSourceView::isDragging; };
    e.warmPacks = [] { Packs::Index::warm(); };
    e.isWord = [](const std::string& word) { return English::isWord(word); };
    e.load16k = [](const std::filesystem::path& file) { return ostrel::AudioConverter().resampleAudioFile(file); };
    e.demoBands = [](double t, int bands) { return DemoBands::at(t, bands); };
    return e;
}

}  // namespace wendlow
