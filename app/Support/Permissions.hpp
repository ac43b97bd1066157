#pragma once

#include <chrono>

#include "platform/Accessibility/Accessibility.hpp"

#include <functional>
#include <string>

namespace wendlow {

// The two permissions the application needs: the microphone and accessibility trust (to
// watch the trigger key, read the focused field and type into it).
struct Permissions {
    Permissions() = delete;

    enum class Mic { granted, denied, undetermined };
    static const char* name(Mic m);

    // The desktop's own answer about audio capture.
    enum class MicAuthorization { authorized, denied, restricted, notDetermined };
    static Mic micFrom(MicAuthorization status);

    // Linux desktops have no per-application microphone permission: capture is authorised.
    static Mic mic();
    // Nothing to ask on this desktop; the status read afresh.
    static Mic requestMic();

    // Whether the accessibility bus answers (the process can read and change other
    // applications' elements). Never prompts.
    static bool accessibilityTrusted();
    static bool accessibilityTrusted(platform::Accessibility& accessibility);
    // Asks the desktop to turn accessibility on; the answer comes through accessibilityTrusted().
    static void promptAccessibility();
    // Whether the bus answers within `patience`, asking again every `interval`: at login the
    // accessibility bus may start after the application, and a bus that has not answered yet
    // is not a permission taken away.
    static bool awaitAccessibility(platform::Accessibility& accessibility, std::chrono::milliseconds patience,
                                   std::chrono::milliseconds interval);
    static bool awaitAccessibility(std::chrono::milliseconds patience, std::chrono::milliseconds interval);
    static void promptAccessibility(platform::Accessibility& accessibility);

    // Settings panes the application opens.
    static constexpr const char* microphonePane =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
    static constexpr const char* accessibilityPane =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
    static constexpr const char* keyboardPane = "x-apple.systempreferences:com.apple.Keyboard-Settings.extension";
    static constexpr const char* siriPane = "x-apple.systempreferences:com.apple.Siri-Settings.extension";

    // Whether the text is an address open() acts on (a scheme followed by ':').
    static bool isAddress(const std::string& text);
    // Opens a web or settings address; an invalid address is ignored. Web and mail
    // addresses go to the desktop's default handler; the settings panes have no
    // counterpart on this desktop, so what would be opened is logged.
    static void open(const std::string& address);
    // The same with the desktop's opener replaced (tests).
    static void open(const std::string& address, const std::function<void(const std::string&)>& openWeb);
};

}  // namespace wendlow
