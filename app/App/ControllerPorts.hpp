#pragma once

// The seams between the dictation controller and the devices and services it drives. The
// application binds them to the microphone, the trigger key, text insertion, the indicator,
// the language-model cleaner and the stores; tests bind scripted fakes.

#include "app/Store/Dictation.hpp"
#include "app/Support/Style.hpp"
#include "platform/Uuid.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace wendlow {

// A finished take: 16 kHz mono samples and the peak absolute input sample.
struct Recording {
    std::vector<float> samples;
    float peak = 0;
};

// Where the dictated text goes, captured at trigger press.
struct InsertTarget {
    struct Frame {
        double x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Frame&) const = default;
    };
    std::int64_t pid = 0;
    std::string appName;
    std::optional<std::string> bundleID;
    bool hasFocusedElement = false;
    std::optional<std::string> textBeforeCaret;  // at most 200 UTF-16 units; absent when unreadable
    std::optional<Frame> windowFrame;

    bool operator==(const InsertTarget&) const = default;
};

enum class InsertMethod { accessibility, paste };

// The description the pipeline shows when no application was frontmost at trigger press.
inline constexpr const char* noFocusedAppDescription = "No app to type into";

// The microphone. start(), stop() and prewarm() block and serialise themselves; the
// controller calls them on background threads. The callbacks may come from any thread.
class RecorderPort {
public:
    virtual ~RecorderPort() = default;
    virtual void start() = 0;  // throws when the microphone cannot be opened
    virtual Recording stop() = 0;
    virtual void prewarm() = 0;

    std::function<void()> onInterrupted;
    std::function<void(float)> onLevel;
    std::function<void(std::vector<float>)> onBands;
};

// The trigger key. Callbacks may come from any thread.
class HotkeyPort {
public:
    virtual ~HotkeyPort() = default;
    // Arms (or re-arms) the trigger key for the current trigger.
    virtual void start() = 0;
    // Whether a dictation is listening or processing (Escape is delivered only then).
    virtual void setActive(bool active) = 0;

    std::function<void()> onPress;
    std::function<void()> onRelease;
    std::function<void()> onEscape;
    std::function<void()> onChord;
};

// Text insertion. captureTarget() blocks on the desktop's accessibility and is called off
// the main thread, one call at a time; the others are called on the main thread, and
// insert() reports on any thread. The waits of an insertion end when `stop` is requested:
// nothing is typed or pasted, and `failed` receives platform::Cancelled.
class InserterPort {
public:
    virtual ~InserterPort() = default;
    virtual std::optional<InsertTarget> captureTarget() = 0;
    virtual bool hasTextTarget(const InsertTarget& target) = 0;
    virtual void insert(const std::string& text, const InsertTarget& target, std::stop_token stop,
                        std::function<void(InsertMethod)> done, std::function<void(std::exception_ptr)> failed) = 0;
};

// The floating indicator. Main thread.
class IndicatorPort {
public:
    virtual ~IndicatorPort() = default;
    virtual void present(const std::optional<InsertTarget>& target) = 0;
    virtual void dismiss() = 0;
};

// The on-device language-model edit. clean() blocks (the controller calls it off the main thread).
class SmartPort {
public:
    virtual ~SmartPort() = default;
    virtual bool available() = 0;
    virtual std::string statusText() = 0;
    virtual void prewarm() = 0;
    virtual std::optional<std::string> clean(const std::string& text, const Style& style,
                                             const std::vector<std::string>& dictionary) = 0;
};

// The dictation history (main thread).
class HistoryPort {
public:
    virtual ~HistoryPort() = default;
    virtual void add(const Dictation& dictation) = 0;
    virtual void attachAudio(const platform::Uuid& id, const std::filesystem::path& url) = 0;
};

// Kept recordings. save() blocks and may throw; the others are pure.
class RecordingsPort {
public:
    virtual ~RecordingsPort() = default;
    virtual std::vector<float> tightened(const std::vector<float>& samples, int sampleRate) = 0;
    virtual std::filesystem::path save(const std::vector<float>& samples, const platform::Uuid& id) = 0;
    virtual std::string fileName(const std::string& text) = 0;
    // A recording of no dictation (the indicator's debug preview): written outside the
    // recordings folder, in place of the previous preview. None where there is no such place.
    virtual std::optional<std::filesystem::path> savePreview(const std::vector<float>&) { return std::nullopt; }
};

// Runs detached work off the main thread.
class Background {
public:
    virtual ~Background() = default;
    virtual void run(std::function<void()> job) = 0;
};

// One recognised word of the pipeline.
struct PipelineWord {
    std::string text;
    double gapBefore = 0;
    float confidence = 1.0f;
    bool operator==(const PipelineWord&) const = default;
};

}  // namespace wendlow
