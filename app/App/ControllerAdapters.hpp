#pragma once

// The dictation controller's ports bound to the application's real devices and stores:
// one small adapter per port, plus the production environment.

#include "app/App/ControllerPorts.hpp"
#include "app/App/DictationController.hpp"
#include "app/Capture/AudioRecorder.hpp"
#include "app/Insert/TextInserter.hpp"
#include "app/Text/SmartCleaner.hpp"
#include "platform/Accessibility/Accessibility.hpp"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {
class TaskPool;
}

namespace wendlow {

class HotkeyMonitor;
class HistoryStore;
class RecordingStore;
class HUDController;

// The microphone. Owns the recorder; its level, band and interruption reports go to the
// port's callbacks (left empty, they are dropped).
class AudioRecorderPort final : public RecorderPort {
public:
    explicit AudioRecorderPort(std::unique_ptr<AudioRecorder> recorder = nullptr);  // null: the system's
    ~AudioRecorderPort() override;

    void start() override;
    Recording stop() override;
    void prewarm() override;

    static Recording convert(AudioRecorder::Recording recording);
    AudioRecorder& recorder() { return *recorder_; }

private:
    std::unique_ptr<AudioRecorder> recorder_;  // declared last: goes first, while the callbacks still exist
};

// The trigger key. Owns the monitor; its reports go to the port's callbacks.
class HotkeyMonitorPort final : public HotkeyPort {
public:
    HotkeyMonitorPort();  // the X11 tap
    explicit HotkeyMonitorPort(std::unique_ptr<HotkeyMonitor> monitor);
    ~HotkeyMonitorPort() override;

    void start() override;
    void setActive(bool active) override;
    // Suspends trigger handling (and forgets a held trigger) or resumes it.
    void setPaused(bool paused);
    HotkeyMonitor& monitor() { return *monitor_; }

private:
    std::unique_ptr<HotkeyMonitor> monitor_;
};

// Text insertion. The blocking insertion runs on `background`, one at a time; the
// inserter's errors (and a cancellation) reach `failed` unchanged. An insertion whose stop
// was requested before its turn came does not start.
//
// The port's target is a plain value, the inserter's holds the focused element: the last
// few captured targets are remembered, so inserting into one of them reaches its element.
// Any other target is inserted without one (by paste).
class TextInserterPort final : public InserterPort {
public:
    TextInserterPort(std::shared_ptr<TextInserter> inserter, std::shared_ptr<Background> background);

    std::optional<InsertTarget> captureTarget() override;
    bool hasTextTarget(const InsertTarget& target) override;
    void insert(const std::string& text, const InsertTarget& target, std::stop_token stop,
                std::function<void(InsertMethod)> done, std::function<void(std::exception_ptr)> failed) override;

    static InsertTarget convert(const TextInserter::Target& target);
    // Without its focused element.
    static TextInserter::Target convert(const InsertTarget& target);
    static InsertMethod convert(TextInserter::Method method);
    static TextInserter::Method convert(InsertMethod method);
    static InsertTarget::Frame convert(const platform::ScreenRect& frame);
    static platform::ScreenRect convert(const InsertTarget::Frame& frame);

    // The inserter's target for `target`: a remembered capture, else the plain conversion.
    TextInserter::Target resolve(const InsertTarget& target) const;
    TextInserter& inserter() { return *inserter_; }

    static constexpr std::size_t remembered = 4;

private:
    std::shared_ptr<TextInserter> inserter_;
    std::shared_ptr<Background> background_;
    std::shared_ptr<std::mutex> inserting_;  // one insertion at a time
    mutable std::mutex capturedMutex_;
    std::deque<std::pair<InsertTarget, TextInserter::Target>> captured_;  // newest first
};

// The on-device language-model edit. Owns the cleaner; availability and status are read
// from the same model the cleaner edits with. The style and dictionary of each edit are
// set under a lock, so edits from several threads do not mix.
class SmartCleanerPort final : public SmartPort {
public:
    // Empty members: the system model, the steady clock, the shared task pool.
    explicit SmartCleanerPort(SmartCleaner::Environment environment = {});

    bool available() override;
    std::string statusText() override;  // the status title ("The on-device language model is off", ...)
    void prewarm() override;
    std::optional<std::string> clean(const std::string& text, const Style& style,
                                     const std::vector<std::string>& dictionary) override;
    SmartCleaner::Status status() const;
    SmartCleaner& cleaner() { return *cleaner_; }

private:
    std::shared_ptr<platform::LanguageModel> model_;
    std::mutex mutex_;
    std::unique_ptr<SmartCleaner> cleaner_;
};

// The dictation history (main thread). The store outlives the port.
class HistoryStorePort final : public HistoryPort {
public:
    explicit HistoryStorePort(HistoryStore& store) : store_(store) {}
    void add(const Dictation& dictation) override;
    void attachAudio(const platform::Uuid& id, const std::filesystem::path& url) override;

private:
    HistoryStore& store_;
};

// Kept recordings. The store outlives the port.
class RecordingStorePort final : public RecordingsPort {
public:
    explicit RecordingStorePort(const RecordingStore& store) : store_(store) {}
    std::vector<float> tightened(const std::vector<float>& samples, int sampleRate) override;
    std::filesystem::path save(const std::vector<float>& samples, const platform::Uuid& id) override;
    std::string fileName(const std::string& text) override;
    // Into "Preview" beside the drag links in the caches folder.
    std::optional<std::filesystem::path> savePreview(const std::vector<float>& samples) override;

private:
    const RecordingStore& store_;
    std::optional<std::filesystem::path> preview_;  // the last preview written
};

// Detached jobs on a task pool (the process's shared pool by default). The pool outlives it.
class TaskPoolBackground final : public Background {
public:
    TaskPoolBackground();
    explicit TaskPoolBackground(platform::TaskPool& pool) : pool_(pool) {}
    void run(std::function<void()> job) override;

private:
    platform::TaskPool& pool_;
};

// The floating indicator: presents the HUD on the screen of the target's window frame
// (top-left-origin screen coordinates, as captured). The controller outlives the port.
class HUDIndicator final : public IndicatorPort {
public:
    explicit HUDIndicator(HUDController& hud) : hud_(hud) {}
    void present(const std::optional<InsertTarget>& target) override;
    void dismiss() override;

    static std::optional<platform::ScreenRect> frame(const std::optional<InsertTarget>& target);

private:
    HUDController& hud_;
};

// The system clipboard, or an in-memory one when there is no display.
std::shared_ptr<platform::Pasteboard> systemPasteboard();

// The controller's environment in the running application: the steady clock, the
// process's main queue, detached work on the shared task pool, `pasteboard` (the system
// one when null), accessibility trust, the recording drag flag, the word-pack and English
// word-list warm-ups, the 16 kHz file reader and the demo bands. This desktop offers no
// wake-from-sleep notification, so there is no wake observer.
DictationController::Environment productionEnvironment(std::shared_ptr<platform::Pasteboard> pasteboard = nullptr);

}  // namespace wendlow
