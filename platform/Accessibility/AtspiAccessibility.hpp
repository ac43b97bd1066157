#pragma once

#include "platform/Accessibility/Accessibility.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

class QuietPeers;

// The desktop's accessibility bus (AT-SPI 2). Every call is bounded by a 0.3 s timeout, and
// an application that lets a call wait out that time-out is asked nothing more until the
// next round (beginRound()). This process's own applications are never asked: its toolkit
// answers on the main thread, which may be the one that waits.
// The front application is the owner of the focused X11 window (its _NET_WM_PID), else
// the owner of the active accessible window; the focused element is the element with the
// focused state inside the active window. Roles are reported with AX names; a password
// field ("password text") has the subrole "AXSecureTextField". Window activation goes
// through X11 (_NET_ACTIVE_WINDOW, or the input focus when no window manager runs).
// Every call into libatspi, from any instance and any thread, goes through one process-wide
// lock (the library is not thread-safe); elements may be used from any thread.
class AtspiAccessibility : public Accessibility {
public:
    // The search for the focused element visits at most `searchBound` elements, and lists at
    // most that many children of one element (and applications of the desktop): a window of
    // more (a huge table, a runaway tree) is searched only that far, and a focus beyond it is
    // not found.
    static constexpr int maxVisitedElements = 4000;

    // Empty display name: $DISPLAY. `ownPid`: the process whose applications are skipped
    // (this one when absent).
    explicit AtspiAccessibility(std::string displayName = {}, int searchBound = maxVisitedElements,
                                std::optional<std::int32_t> ownPid = std::nullopt);
    ~AtspiAccessibility() override;

    // Whether the accessibility bus answers.
    bool isTrusted() override;
    // Turns the desktop's accessibility switch on (org.a11y.Status IsEnabled), which makes
    // toolkits such as Qt expose their fields.
    void promptTrust() override;
    // The state of that switch.
    bool toolkitsEnabled();
    void beginRound() override;
    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<std::int32_t> frontmostPid() override;
    std::shared_ptr<AccessibleElement> focusedElement() override;
    // The focused element within the applications of that process alone (all when absent).
    std::shared_ptr<AccessibleElement> focusedElement(std::optional<std::int32_t> onlyPid);
    std::optional<ScreenRect> windowFrame(std::int32_t pid) override;
    std::optional<std::int32_t> secureInputPid() override;
    bool holdsSecureInput(std::int32_t pid) override;
    bool isRunning(std::int32_t pid) override;
    bool activate(std::int32_t pid) override;

    // The AX role name for an AT-SPI role name ("push button" -> "AXButton"); an unknown
    // role gives "AXUnknown".
    static std::string axRoleFor(const std::string& atspiRoleName);

    // Holds the accessibility bus: no other thread calls into libatspi until it is released.
    // For other code of this process that uses libatspi directly.
    static std::unique_lock<std::recursive_mutex> lockBus();

private:
    std::string displayName_;
    int searchBound_;
    std::int32_t ownPid_;
    std::shared_ptr<QuietPeers> quiet_;
};

}  // namespace platform
