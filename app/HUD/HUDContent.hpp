#pragma once

#include "app/App/AppState.hpp"
#include "app/Support/Prefs.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wendlow {

// Everything the pill's content depends on at one moment.
struct HUDInputs {
    AppState::Phase phase;
    WarmProgress warm{WarmProgress::Phase::ready, 1.0};
    std::optional<std::chrono::system_clock::time_point> listeningSince;
    std::optional<std::filesystem::path> lastAudio;
    std::string lastAudioName;
    std::optional<std::string> processingNote;
    Prefs::TriggerMode triggerMode = Prefs::TriggerMode::hold;
    std::string triggerLabel = "🌐";
    std::optional<std::string> inputName;  // the recording input device, when there is one
    AppState::Microphone microphone = AppState::Microphone::live;
    // View-local state of the pill and its controls.
    bool hovering = false;
    bool longHold = false;
    bool showStop = false;
};

// One item of the pill's row, left to right.
struct PillItem {
    enum class Kind {
        listeningDot,  // "lock.fill" in a 12 x 12 frame
        waveform,      // level bars
        elapsed,       // running time since listening began
        progressRing,  // warm-up progress
        label,         // a text (warm-up phase, stop hint, note, message, copy-offer text)
        shimmer,       // processing line, 80 wide
        symbol,        // message symbol in the accent colour
        typeOn,        // the typed-on result with its check mark
        copyGlyph,     // round copy button
        audioChip,     // draggable recording chip
        dismiss,       // round put-away (or stop) button
        settingsGlyph, // round settings button
        copyButton,    // the copy offer's "Copy" capsule
    };
    Kind kind = Kind::label;
    std::string text;    // label text, symbol name, typed text, chip file name
    std::string symbol;  // system symbol name of buttons and message icons
    double fontSize = 13;
    bool dim = false;        // Theme::onGlassDim instead of Theme::onGlass
    bool semibold = false;
    double maxWidth = 0;     // texts: width budget; 0 means natural width only
    double width = 0, height = 0;  // fixed frames (waveform, shimmer)
    int bars = 0;
    bool excited = false;
    bool copied = false;     // copy button
    std::string tooltip;
    std::string accessibilityLabel;
    bool operator==(const PillItem&) const = default;
};

// The pill's row for one phase: its identity (a new identity replaces the row with the
// blur-and-fade transition) and its items.
struct PillContent {
    std::string identity;  // empty while idle: nothing is shown
    double spacing = 10;
    std::vector<PillItem> items;
    bool operator==(const PillContent&) const = default;
};

// Where the pill sits in the 720 x 120 panel and how it hides.
struct PillPlacement {
    double alignX = 0.5;  // 0 leading, 0.5 centre, 1 trailing
    double alignY = 1;    // 0 top, 1 bottom
    double anchorX = 0.5, anchorY = 1;  // scale anchor for the hidden look
    double hiddenOffsetY = 34;          // points towards the edge while idle (negative: up)
    static constexpr double hiddenScale = 0.92;
    static constexpr double padding = 20;
};

struct HUDContent {
    HUDContent() = delete;

    static PillContent make(const HUDInputs& in);
    static PillPlacement placement(Prefs::HUDPosition position);

    // The trigger key's label: the stored custom shortcut's description with the custom
    // trigger, else the Globe key.
    static std::string triggerLabel();
    static std::string stopHint(Prefs::TriggerMode mode, const std::string& key);
    static std::string warmText(WarmProgress::Phase phase);
    static std::string silentText(const std::optional<std::string>& inputName);
    // While listening, before the microphone's first audio, and a second later without any.
    static constexpr const char* openingText = "Opening the microphone…";
    static std::string noAudioText(const std::optional<std::string>& inputName);
    // "done-" and the text's hash.
    static std::string doneIdentity(const std::string& text);

    static constexpr double panelWidth = 720;
    static constexpr double panelHeight = 120;
};

}  // namespace wendlow
