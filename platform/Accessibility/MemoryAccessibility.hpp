#pragma once

#include "platform/Accessibility/Accessibility.hpp"

#include <map>
#include <mutex>
#include <vector>

namespace platform {

// A scripted element: a text field by default. The fields are public and can be changed
// at any time; the element keeps value and selection consistent when text is set.
class MemoryElement : public AccessibleElement {
public:
    // How the element answers setSelectedText().
    enum class OnSet { apply, ignore, refuse };

    std::int32_t ownerPid = 0;
    std::optional<std::string> roleName = std::string(axrole::textField);
    std::optional<std::string> subroleName;
    std::optional<std::string> native = std::string("text");
    std::optional<std::u16string> text = std::u16string();  // absent: the value can't be read
    std::optional<TextRange> selection = TextRange{0, 0};
    bool hasCharacterCount = true;
    bool settable = true;
    OnSet onSet = OnSet::apply;
    std::vector<std::string> setCalls;  // every text passed to setSelectedText()

    static std::shared_ptr<MemoryElement> field(std::int32_t pid, const std::string& utf8Text, std::int64_t caret);
    static std::shared_ptr<MemoryElement> passwordField(std::int32_t pid);

    std::int32_t pid() const override { return ownerPid; }
    std::optional<std::string> role() override { return roleName; }
    std::optional<std::string> subrole() override { return subroleName; }
    std::optional<std::string> nativeRole() override { return native; }
    std::optional<std::string> value() override;
    std::optional<TextRange> selectedTextRange() override { return selection; }
    std::optional<std::int64_t> numberOfCharacters() override;
    bool isSelectedTextSettable() override { return settable; }
    bool setSelectedText(const std::string& text) override;
};

// A scripted desktop: running applications with their windows, the front one, the focused
// element. activate() brings an application to the front unless it is marked as refusing.
class MemoryAccessibility : public Accessibility {
public:
    struct App {
        RunningApplication info;
        std::optional<ScreenRect> focusedWindow;
        std::optional<ScreenRect> frontWindow;
        bool running = true;
        bool refusesActivation = false;
        // Activation takes effect after this many further frontmostApplication() reads.
        int activationDelay = 0;
    };

    void addApp(App app);
    void quit(std::int32_t pid);
    void setFrontmost(std::optional<std::int32_t> pid);
    void setFocused(std::shared_ptr<AccessibleElement> element);
    void setTrusted(bool trusted);
    void setSecureInputPid(std::optional<std::int32_t> pid);
    std::vector<std::int32_t> activations() const;
    int trustPrompts() const;

    bool isTrusted() override;
    void promptTrust() override;
    std::optional<RunningApplication> frontmostApplication() override;
    std::shared_ptr<AccessibleElement> focusedElement() override;
    std::optional<ScreenRect> windowFrame(std::int32_t pid) override;
    std::optional<std::int32_t> secureInputPid() override;
    bool isRunning(std::int32_t pid) override;
    bool activate(std::int32_t pid) override;

private:
    // The application with this pid while it runs; nullptr otherwise. Called with the lock held.
    App* runningApp(std::int32_t pid);

    mutable std::mutex mutex_;
    std::map<std::int32_t, App> apps_;
    std::optional<std::int32_t> front_;
    std::optional<std::int32_t> activating_;
    int activationCountdown_ = 0;
    std::shared_ptr<AccessibleElement> focused_;
    bool trusted_ = true;
    std::optional<std::int32_t> securePid_;
    std::vector<std::int32_t> activations_;
    int prompts_ = 0;
};

}  // namespace platform
