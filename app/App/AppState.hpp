#pragma once

#include "platform/Signal.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace wendlow {

// Progress of the speech-model download, compilation and loading.
struct WarmProgress {
    enum class Phase { checking, downloading, compiling, loading, ready };
    Phase phase = Phase::checking;
    double fraction = 0.0;  // 0.0 to 1.0; 1.0 with ready

    bool operator==(const WarmProgress&) const = default;
    static const char* name(Phase p);
};

// The short forms of a warm-up error whose whole text is too long for the places with little
// room: one line for the sidebar footer and the tray menu, a few sentences for the first-run
// window. The whole text stays in warmError (tooltips, diagnostics).
struct WarmErrorBrief {
    std::string line;
    std::string advice;

    bool operator==(const WarmErrorBrief&) const = default;
};

// The application's one observable state, shared by the controller, the indicator, the
// menu-bar item and the windows. Each property is observed on its own: subscribers run on
// the main queue, and only when the property really changed. Main thread only.
class AppState {
public:
    // Where the current dictation stands. Equal when the case and every payload field are.
    class Phase {
    public:
        struct Idle {
            bool operator==(const Idle&) const = default;
        };
        struct Listening {
            bool locked = false;
            bool operator==(const Listening&) const = default;
        };
        struct Processing {
            bool operator==(const Processing&) const = default;
        };
        struct Done {
            std::string text;
            bool operator==(const Done&) const = default;
        };
        struct NotHeard {
            bool silent = false;
            bool operator==(const NotHeard&) const = default;
        };
        struct Error {
            std::string message;
            bool operator==(const Error&) const = default;
        };
        struct CopyOffer {
            std::string text;
            bool copied = false;
            bool operator==(const CopyOffer&) const = default;
        };
        using Value = std::variant<Idle, Listening, Processing, Done, NotHeard, Error, CopyOffer>;

        Phase() = default;
        template <class Case>
            requires std::is_constructible_v<Value, Case>
        Phase(Case c) : value_(std::move(c)) {}

        static Phase idle() { return Idle{}; }
        static Phase listening(bool locked) { return Listening{locked}; }
        static Phase processing() { return Processing{}; }
        static Phase done(std::string text) { return Done{std::move(text)}; }
        static Phase notHeard(bool silent) { return NotHeard{silent}; }
        static Phase error(std::string message) { return Error{std::move(message)}; }
        static Phase copyOffer(std::string text, bool copied) { return CopyOffer{std::move(text), copied}; }

        template <class Case>
        bool is() const {
            return std::holds_alternative<Case>(value_);
        }
        // The payload when the phase is that case, else nullptr.
        template <class Case>
        const Case* as() const {
            return std::get_if<Case>(&value_);
        }
        const Value& value() const { return value_; }
        // The case name: "idle", "listening", "processing", "done", "notHeard", "error", "copyOffer".
        const char* name() const;

        bool operator==(const Phase&) const = default;

    private:
        Value value_;
    };

    static constexpr std::size_t levelCount = 40;
    static constexpr std::size_t bandCount = 10;

    // Whether the take's microphone delivers: from the key press until its first buffer it is
    // opening; after a second without one, noAudio.
    enum class Microphone { live, opening, noAudio };

    // `queue` delivers the notifications; the process's main queue when null.
    explicit AppState(platform::MainQueue* queue = nullptr);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    platform::Observable<Phase> phase;
    platform::Observable<std::vector<float>> levels;  // oldest first, always 40 values
    platform::Observable<std::vector<float>> bands;   // lowest band first, 10 values
    platform::Observable<std::optional<std::chrono::system_clock::time_point>> listeningSince;
    platform::Observable<std::optional<std::filesystem::path>> lastAudio;
    platform::Observable<std::string> lastAudioName;
    platform::Observable<std::optional<std::string>> processingNote;
    platform::Observable<bool> paused;
    platform::Observable<WarmProgress> warm;
    platform::Observable<std::optional<std::string>> warmError;
    // Set together with warmError when the error has short forms; read only while warmError is set.
    platform::Observable<std::optional<WarmErrorBrief>> warmErrorBrief;
    platform::Observable<bool> accessibilityMissing;
    platform::Observable<bool> smartCleanupAvailable;
    platform::Observable<Microphone> microphone;

    // Moves the level window by one: drops the oldest value and appends `value`, each as
    // its own observed change of `levels`.
    void pushLevel(float value);
};

}  // namespace wendlow
