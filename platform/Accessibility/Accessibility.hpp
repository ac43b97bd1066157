#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// A rectangle in global screen coordinates, origin at the top-left of the primary screen,
// y downwards (the coordinates Qt uses).
struct ScreenRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// A selection or caret in a text, in UTF-16 code units; a caret has length 0.
struct TextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const TextRange&) const = default;
};

struct RunningApplication {
    std::int32_t pid = 0;
    std::string name;                     // may be empty when the application has none
    std::optional<std::string> bundleId;  // an identifier of the application, when known
    bool operator==(const RunningApplication&) const = default;
};

// Role and subrole names as the application compares them.
namespace axrole {
inline constexpr const char* textField = "AXTextField";
inline constexpr const char* textArea = "AXTextArea";
inline constexpr const char* group = "AXGroup";
inline constexpr const char* webArea = "AXWebArea";
inline constexpr const char* secureTextField = "AXSecureTextField";  // subrole of password fields
inline constexpr const char* desktop = "AXDesktop";                  // subrole of the desktop
}  // namespace axrole

// One user-interface element of another application. Every read is a cross-process call
// bounded by the accessibility timeout; failures read as absent or false.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;
    virtual std::int32_t pid() const = 0;
    // Role and subrole as AX names ("AXTextField", "AXButton", ...; subrole "AXSecureTextField"
    // for a password field); the toolkit's own role is nativeRole().
    virtual std::optional<std::string> role() = 0;
    virtual std::optional<std::string> subrole() = 0;
    virtual std::optional<std::string> nativeRole() = 0;
    // The whole text (password fields show bullets or nothing).
    virtual std::optional<std::string> value() = 0;
    virtual std::optional<TextRange> selectedTextRange() = 0;
    virtual std::optional<std::int64_t> numberOfCharacters() = 0;
    virtual bool isSelectedTextSettable() = 0;
    // Replaces the selection (or inserts at the caret); false when the element refused.
    virtual bool setSelectedText(const std::string& text) = 0;

    bool isSecure() { return subrole() == std::string(axrole::secureTextField); }
};

// The accessibility bus of the desktop: the front application, its focused element and
// window. Use from one thread.
class Accessibility {
public:
    virtual ~Accessibility() = default;
    // Whether this process can read and change other applications' elements.
    virtual bool isTrusted() = 0;
    // Asks the desktop to turn accessibility on; the answer comes through isTrusted().
    virtual void promptTrust() {}
    // Starts one round of questions (one dictation): a peer that let a call of the last
    // round wait out its time-out is asked again.
    virtual void beginRound() {}
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // The process of the frontmost application, without reading the rest of it.
    virtual std::optional<std::int32_t> frontmostPid() {
        auto app = frontmostApplication();
        if (!app) return std::nullopt;
        return app->pid;
    }
    virtual std::shared_ptr<AccessibleElement> focusedElement() = 0;
    // Frame of the application's focused window, else of its front window.
    virtual std::optional<ScreenRect> windowFrame(std::int32_t pid) = 0;
    // The process that holds secure input: the owner of a focused password field.
    virtual std::optional<std::int32_t> secureInputPid() = 0;
    // Whether that process holds secure input, asking only its own elements.
    virtual bool holdsSecureInput(std::int32_t pid) {
        auto secure = secureInputPid();
        return secure && *secure == pid;
    }
    virtual bool isRunning(std::int32_t pid) = 0;
    // Brings one of the application's windows to the front; false when it has none.
    virtual bool activate(std::int32_t pid) = 0;
};

}  // namespace platform
