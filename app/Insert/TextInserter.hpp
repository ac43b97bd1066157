#pragma once

#include "app/Text/CleanerContext.hpp"
#include "platform/Accessibility/Accessibility.hpp"
#include "platform/Clock.hpp"
#include "platform/Error.hpp"
#include "platform/Keys/KeySender.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Pasteboard/Pasteboard.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace wendlow {

// Delivers the finished text of a dictation into the application the user was working in.
// At the trigger press captureTarget() takes a snapshot of where the text is to go; when
// the text is ready hasTextTarget() says whether it can take text and insert() types it
// through the accessibility bus (when the "insertion" preference allows it and the change
// can be seen) or pastes it: back to the target application, wait for the modifiers to be
// released, the text on the clipboard, the paste shortcut, and one second later what the
// clipboard held before, unless someone wrote to it meanwhile. Password fields are refused.
//
// insert() blocks for its waits (at most about 1.4 s); call it from the pipeline's worker
// thread, one call at a time. The clipboard restore runs on the main queue.
class TextInserter {
public:
    struct Target {
        std::int32_t pid = 0;
        std::string appName;                  // "app" when the application has no name
        std::optional<std::string> bundleID;
        std::shared_ptr<platform::AccessibleElement> element;  // the focused element at capture
        CleanerContext context;
        std::optional<platform::ScreenRect> windowFrame;  // global screen coordinates, y downwards
    };

    enum class Method { accessibility, paste };
    static const char* name(Method m);  // "accessibility", "paste"

    enum class InsertErrorCase { secureField, noFocusedApp, noTextTarget, appNotInFront };
    class InsertError : public platform::CaseError<InsertErrorCase> {
    public:
        explicit InsertError(InsertErrorCase c);
        static const char* description(InsertErrorCase c);
    };

    struct ClipboardSnapshot {
        std::vector<platform::PasteboardItem> items;
        std::int64_t changeCount = 0;
    };

    static constexpr const char* transient = platform::Pasteboard::transient;
    static constexpr std::size_t contextUnits = 200;
    static constexpr std::uint16_t pasteKey = 9;  // V
    // The paste shortcut is Ctrl+V on this desktop; terminals, where Ctrl+V goes to the
    // program inside, paste with Ctrl+Shift+V.
    static constexpr std::uint64_t pasteModifiers = 0x40000;
    static constexpr std::uint64_t terminalPasteModifiers = 0x60000;
    static constexpr std::uint64_t modifierMask = 0x9E0000;

    struct Backends {
        std::shared_ptr<platform::Accessibility> accessibility;  // default: AT-SPI on $DISPLAY
        std::shared_ptr<platform::KeySender> keys;               // default: XTest on $DISPLAY
        std::shared_ptr<platform::Pasteboard> pasteboard;        // default: the X11 clipboard
        std::shared_ptr<platform::Clock> clock;                  // default: the steady clock
        platform::MainQueue* mainQueue = nullptr;                // default: MainQueue::shared()
    };

    TextInserter();
    explicit TextInserter(Backends backends);

    // The frontmost application with its focused element, text before the caret and
    // window frame; nothing without a frontmost application. Unreadable parts are absent.
    std::optional<Target> captureTarget();
    bool hasTextTarget(const Target& target);
    // Throws InsertError, or platform::Cancelled when `stop` is requested during a wait
    // (the clipboard is then untouched).
    Method insert(const std::string& text, const Target& target, std::stop_token stop = {});
    // Puts the text on the clipboard as an ordinary copy (the fallback when insertion fails).
    void copy(const std::string& text);

    // The up to 200 UTF-16 units before the selection of `element`; absent when unreadable.
    static CleanerContext readContext(platform::AccessibleElement& element);
    // Roles of elements that never take typed text.
    static const std::vector<std::string>& nonTextRoles();
    // Whether the target is a terminal: its focused element has the toolkit role
    // "terminal", or its window class is a known terminal's.
    static bool isTerminal(const Target& target);
    // The modifiers of the paste shortcut that reaches the target: Ctrl+V, Ctrl+Shift+V in
    // a terminal; nothing for a terminal known to paste the clipboard with no key at all
    // (xterm and its kin), where a paste cannot arrive.
    static std::optional<std::uint64_t> pasteShortcut(const Target& target);

    platform::Pasteboard& pasteboard() { return *pasteboard_; }

private:
    bool insertViaAX(const std::string& text, platform::AccessibleElement& element);
    void paste(const std::string& text, const Target& target, std::stop_token stop);
    void scheduleRestore(std::int64_t countAfterWriting, ClipboardSnapshot snapshot);
    bool isFront(std::int32_t pid);

    std::shared_ptr<platform::Accessibility> ax_;
    std::shared_ptr<platform::KeySender> keys_;
    std::shared_ptr<platform::Pasteboard> pasteboard_;
    std::shared_ptr<platform::Clock> clock_;
    platform::MainQueue* mainQueue_;
};

}  // namespace wendlow
