#include "app/Insert/TextInserter.hpp"

#include "app/Support/Log.hpp"
#include "app/Support/Prefs.hpp"
#include "app/Text/TextTools.hpp"
#include "platform/Accessibility/AtspiAccessibility.hpp"
#include "platform/Accessibility/Utf16.hpp"
#include "platform/Keys/X11KeySender.hpp"
#include "platform/Pasteboard/X11Pasteboard.hpp"

#include <algorithm>

namespace wendlow {

using platform::AccessibleElement;

const char* TextInserter::name(Method m) { return m == Method::accessibility ? "accessibility" : "paste"; }

const char* TextInserter::InsertError::description(InsertErrorCase c) {
    switch (c) {
        case InsertErrorCase::secureField: return "Can't type into a password field";
        case InsertErrorCase::noFocusedApp: return "No app to type into";
        case InsertErrorCase::noTextTarget: return "Nothing to type into here";
        case InsertErrorCase::appNotInFront: return "Couldn't get back to the app you were in";
    }
    return "";
}

TextInserter::InsertError::InsertError(InsertErrorCase c)
    : platform::CaseError<InsertErrorCase>(c, description(c)) {}

TextInserter::TextInserter() : TextInserter(Backends{}) {}

TextInserter::TextInserter(Backends b)
    : ax_(b.accessibility ? std::move(b.accessibility) : std::make_shared<platform::AtspiAccessibility>()),
      keys_(b.keys ? std::move(b.keys) : std::make_shared<platform::X11KeySender>()),
      pasteboard_(b.pasteboard ? std::move(b.pasteboard) : std::make_shared<platform::X11Pasteboard>()),
      clock_(b.clock ? std::move(b.clock) : platform::Clock::steady()),
      mainQueue_(b.mainQueue ? b.mainQueue : &platform::MainQueue::shared()) {}

const std::vector<std::string>& TextInserter::nonTextRoles() {
    static const std::vector<std::string> roles{
        "AXButton", "AXCheckBox", "AXRadioButton", "AXStaticText", "AXImage",     "AXRow",
        "AXCell",   "AXOutline",  "AXTable",       "AXList",       "AXMenu",      "AXMenuItem",
        "AXMenuBar", "AXWindow",  "AXScrollBar",   "AXSlider",     "AXTabGroup",  "AXToolbar",
        "AXPopUpButton", "AXDisclosureTriangle", "AXLink", "AXScrollArea"};
    return roles;
}

// ---- terminals ----

namespace {

// Window classes (compared in lower case) of terminals that paste the clipboard with Ctrl+Shift+V.
const std::vector<std::string>& chordTerminals() {
    static const std::vector<std::string> classes{
        "gnome-terminal", "gnome-terminal-server", "konsole", "yakuake", "xfce4-terminal", "mate-terminal",
        "lxterminal", "qterminal", "tilix", "terminix", "terminator", "alacritty", "kitty", "foot",
        "footclient", "wezterm", "org.wezfurlong.wezterm", "sakura", "terminology", "guake", "tilda",
        "termite", "deepin-terminal", "io.elementary.terminal", "kgx", "org.gnome.console", "ptyxis",
        "org.gnome.ptyxis", "ghostty", "com.mitchellh.ghostty", "contour", "roxterm", "cool-retro-term",
        "hyper", "tabby", "blackbox", "com.raggesilver.blackbox"};
    return classes;
}

// Terminals with no key for the clipboard (they paste the selection with the middle button).
const std::vector<std::string>& keylessTerminals() {
    static const std::vector<std::string> classes{"xterm", "uxterm", "urxvt", "rxvt", "urxvt-unicode",
                                                  "st", "st-256color", "eterm", "aterm", "9term"};
    return classes;
}

bool listed(const std::vector<std::string>& list, const std::optional<std::string>& windowClass) {
    if (!windowClass) return false;
    return std::find(list.begin(), list.end(), text::s8(text::lower(text::u(*windowClass)))) != list.end();
}

}  // namespace

bool TextInserter::isTerminal(const Target& target) {
    if (listed(chordTerminals(), target.bundleID) || listed(keylessTerminals(), target.bundleID)) return true;
    return target.element && target.element->nativeRole() == std::string("terminal");
}

std::optional<std::uint64_t> TextInserter::pasteShortcut(const Target& target) {
    if (listed(keylessTerminals(), target.bundleID)) return std::nullopt;
    return isTerminal(target) ? terminalPasteModifiers : pasteModifiers;
}

// ---- capture ----

CleanerContext TextInserter::readContext(AccessibleElement& element) {
    const auto range = element.selectedTextRange();
    if (!range) return {};
    const auto value = element.value();
    if (!value) return {};
    const std::u16string text = platform::toUtf16(*value);
    const std::int64_t location = range->location;
    if (location < 0 || location > static_cast<std::int64_t>(text.size())) return {};
    auto from = static_cast<std::size_t>(std::max<std::int64_t>(location - static_cast<std::int64_t>(contextUnits), 0));
    // Never start inside a surrogate pair: a half character would not survive as text.
    if (from > 0 && from < text.size() && text[from] >= 0xDC00 && text[from] <= 0xDFFF) ++from;
    const auto to = static_cast<std::size_t>(location);
    if (from > to) from = to;
    return CleanerContext{platform::toUtf8(std::u16string_view(text).substr(from, to - from))};
}

std::optional<TextInserter::Target> TextInserter::captureTarget() {
    // A take's questions start here; a peer that does not answer is not asked again until
    // the next take, its insertion included.
    ax_->beginRound();
    auto app = ax_->frontmostApplication();
    if (!app) return std::nullopt;
    Target t;
    t.pid = app->pid;
    t.element = ax_->focusedElement();
    if (t.element) t.context = readContext(*t.element);
    t.windowFrame = ax_->windowFrame(app->pid);
    t.appName = app->name.empty() ? "app" : app->name;
    t.bundleID = app->bundleId;
    return t;
}

bool TextInserter::hasTextTarget(const Target& target) {
    // A terminal with no paste key would swallow the shortcut: offer the text for copying.
    if (!pasteShortcut(target)) {
        Log::d([&] { return "no paste key in the terminal " + target.appName; });
        return false;
    }
    if (!target.element) {
        if (target.bundleID == std::string("com.apple.finder")) return target.windowFrame.has_value();
        return true;
    }
    auto& e = *target.element;
    const std::string role = e.role().value_or("");
    Log::d([&] {
        return "focused role=" + role + " subrole=" + e.subrole().value_or("-") + " in " + target.appName;
    });
    const auto& roles = nonTextRoles();
    if (std::find(roles.begin(), roles.end(), role) != roles.end()) return false;
    if (e.subrole().value_or("") == platform::axrole::desktop) return false;
    if (role == platform::axrole::group || role == platform::axrole::webArea)
        return e.selectedTextRange().has_value() && e.numberOfCharacters().has_value();
    return true;
}

// ---- insertion ----

TextInserter::Method TextInserter::insert(const std::string& text, const Target& target, std::stop_token stop) {
    const auto began = clock_->now();
    // Only the target's own elements are asked: the other applications cannot hold its field.
    if (ax_->holdsSecureInput(target.pid)) throw InsertError(InsertErrorCase::secureField);
    if (target.element) {
        if (target.element->subrole() == std::string(platform::axrole::secureTextField))
            throw InsertError(InsertErrorCase::secureField);
        // A terminal's text belongs to the program inside; what an accessibility insert does
        // there cannot be checked (the echo comes later), so terminals always paste.
        if (Prefs::insertion() == Prefs::Insertion::autoInsert && !isTerminal(target) &&
            insertViaAX(text, *target.element)) {
            Log::timing("insert.ax", began, *clock_);
            Log::d("insert: accessibility");
            return Method::accessibility;
        }
    }
    paste(text, target, stop);
    Log::timing("insert.paste", began, *clock_);
    Log::d("insert: paste");
    return Method::paste;
}

bool TextInserter::insertViaAX(const std::string& text, AccessibleElement& element) {
    if (!element.isSelectedTextSettable()) return false;
    const auto before = element.value();
    if (!element.setSelectedText(text)) return false;
    const auto after = element.value();
    if (before && after && *before == *after) return text.empty();
    return true;
}

bool TextInserter::isFront(std::int32_t pid) {
    return ax_->frontmostPid() == pid;
}

void TextInserter::paste(const std::string& text, const Target& target, std::stop_token stop) {
    // 1. The target application back in front.
    if (!isFront(target.pid)) {
        if (!ax_->isRunning(target.pid)) throw InsertError(InsertErrorCase::appNotInFront);
        ax_->activate(target.pid);
        bool front = false;
        for (int i = 0; i < 30 && !front; ++i) {
            clock_->sleepFor(platform::milliseconds(20), stop);
            front = isFront(target.pid);
        }
        if (!front) throw InsertError(InsertErrorCase::appNotInFront);
        clock_->sleepFor(platform::milliseconds(40), stop);
    }
    // 2. The user's modifiers released (a held trigger would change the shortcut).
    for (int waits = 0; waits < 80 && (keys_->heldModifiers() & modifierMask) != 0; ++waits)
        clock_->sleepFor(platform::milliseconds(10), stop);
    // 3. What the clipboard holds now, 4. the text in its place.
    ClipboardSnapshot snapshot{pasteboard_->items(), pasteboard_->changeCount()};
    const std::int64_t countAfter = pasteboard_->writeString(text, {transient});
    // 5., 6. The paste shortcut with exactly its own modifiers.
    const auto modifiers = pasteShortcut(target);
    if (!modifiers) throw InsertError(InsertErrorCase::noTextTarget);  // the text stays on the clipboard
    try {
        keys_->sendShortcut(pasteKey, *modifiers);
    } catch (const platform::KeySenderError& e) {
        Log::insert.error("paste shortcut failed: %s", e.what());
        throw InsertError(InsertErrorCase::noTextTarget);  // the text stays on the clipboard
    }
    // 7. Put back what was there, later.
    scheduleRestore(countAfter, std::move(snapshot));
}

void TextInserter::scheduleRestore(std::int64_t countAfterWriting, ClipboardSnapshot snapshot) {
    auto pasteboard = pasteboard_;
    auto* queue = mainQueue_;
    auto saved = std::make_shared<ClipboardSnapshot>(std::move(snapshot));
    clock_->schedule(platform::seconds(1), [pasteboard, queue, saved, countAfterWriting] {
        queue->post([pasteboard, saved, countAfterWriting] {
            // Someone (the user, the target, another tool) wrote since: their content stays.
            if (pasteboard->changeCount() != countAfterWriting) return;
            std::vector<platform::PasteboardItem> items = saved->items;
            if (!items.empty()) items.front()[transient] = "";
            pasteboard->write(items);
        });
    });
}

void TextInserter::copy(const std::string& text) { pasteboard_->writeString(text); }

}  // namespace wendlow
