#include "platform/Accessibility/MemoryAccessibility.hpp"

#include "platform/Accessibility/Utf16.hpp"

#include <algorithm>

namespace platform {

std::shared_ptr<MemoryElement> MemoryElement::field(std::int32_t pid, const std::string& utf8Text, std::int64_t caret) {
    auto e = std::make_shared<MemoryElement>();
    e->ownerPid = pid;
    e->text = toUtf16(utf8Text);
    e->selection = TextRange{caret, 0};
    return e;
}

std::shared_ptr<MemoryElement> MemoryElement::passwordField(std::int32_t pid) {
    auto e = field(pid, "", 0);
    e->subroleName = std::string(axrole::secureTextField);
    e->native = std::string("password text");
    return e;
}

std::optional<std::string> MemoryElement::value() {
    if (!text) return std::nullopt;
    return toUtf8(*text);
}

std::optional<std::int64_t> MemoryElement::numberOfCharacters() {
    if (!hasCharacterCount) return std::nullopt;
    return text ? static_cast<std::int64_t>(text->size()) : 0;
}

bool MemoryElement::setSelectedText(const std::string& utf8) {
    setCalls.push_back(utf8);
    if (onSet == OnSet::refuse || !settable) return false;
    if (onSet == OnSet::ignore) return true;
    std::u16string current = text.value_or(u"");
    TextRange range = selection.value_or(TextRange{static_cast<std::int64_t>(current.size()), 0});
    const auto size = static_cast<std::int64_t>(current.size());
    const auto start = std::clamp<std::int64_t>(range.location, 0, size);
    const auto end = std::clamp<std::int64_t>(range.location + range.length, start, size);
    const std::u16string inserted = toUtf16(utf8);
    current.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), inserted);
    if (text) text = current;
    selection = TextRange{start + static_cast<std::int64_t>(inserted.size()), 0};
    return true;
}

void MemoryAccessibility::addApp(App app) {
    std::lock_guard lock(mutex_);
    apps_[app.info.pid] = std::move(app);
}

void MemoryAccessibility::quit(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    if (auto it = apps_.find(pid); it != apps_.end()) it->second.running = false;
    if (front_ == pid) front_.reset();
}

void MemoryAccessibility::setFrontmost(std::optional<std::int32_t> pid) {
    std::lock_guard lock(mutex_);
    front_ = pid;
    activating_.reset();
}

void MemoryAccessibility::setFocused(std::shared_ptr<AccessibleElement> element) {
    std::lock_guard lock(mutex_);
    focused_ = std::move(element);
}

void MemoryAccessibility::setTrusted(bool trusted) {
    std::lock_guard lock(mutex_);
    trusted_ = trusted;
}

void MemoryAccessibility::setSecureInputPid(std::optional<std::int32_t> pid) {
    std::lock_guard lock(mutex_);
    securePid_ = pid;
}

std::vector<std::int32_t> MemoryAccessibility::activations() const {
    std::lock_guard lock(mutex_);
    return activations_;
}

int MemoryAccessibility::trustPrompts() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

bool MemoryAccessibility::isTrusted() {
    std::lock_guard lock(mutex_);
    return trusted_;
}

void MemoryAccessibility::promptTrust() {
    std::lock_guard lock(mutex_);
    ++prompts_;
}

std::optional<RunningApplication> MemoryAccessibility::frontmostApplication() {
    std::lock_guard lock(mutex_);
    if (activating_) {
        if (activationCountdown_ <= 0) {
            front_ = activating_;
            activating_.reset();
        } else {
            --activationCountdown_;
        }
    }
    if (!front_) return std::nullopt;
    const App* app = runningApp(*front_);
    if (!app) return std::nullopt;
    return app->info;
}

MemoryAccessibility::App* MemoryAccessibility::runningApp(std::int32_t pid) {
    auto it = apps_.find(pid);
    if (it == apps_.end()) return nullptr;
    return it->second.running ? &it->second : nullptr;
}

std::shared_ptr<AccessibleElement> MemoryAccessibility::focusedElement() {
    std::lock_guard lock(mutex_);
    return focused_;
}

std::optional<ScreenRect> MemoryAccessibility::windowFrame(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    const App* app = runningApp(pid);
    if (!app) return std::nullopt;
    return app->focusedWindow ? app->focusedWindow : app->frontWindow;
}

std::optional<std::int32_t> MemoryAccessibility::secureInputPid() {
    std::lock_guard lock(mutex_);
    return securePid_;
}

bool MemoryAccessibility::isRunning(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    return runningApp(pid) != nullptr;
}

bool MemoryAccessibility::activate(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    activations_.push_back(pid);
    const App* app = runningApp(pid);
    if (!app || app->refusesActivation) return false;
    activating_ = pid;
    activationCountdown_ = app->activationDelay;
    return true;
}

}  // namespace platform
