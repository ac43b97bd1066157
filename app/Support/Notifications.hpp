#pragma once

// Names of the in-process notifications on platform::NotificationCenter::defaultCenter().
// Views, the menu-bar item and the indicator ask the application delegate (and each
// other) for things through these, so none of them holds the dictation controller.
namespace wendlow {

// No object. The custom shortcut or the trigger choice changed: the trigger-key monitor restarts.
inline constexpr const char* wendlowTriggerChanged = "wendlow.triggerChanged";
// No object. The first-run window finished its last step.
inline constexpr const char* wendlowOnboardingDone = "wendlow.onboardingDone";
// No object. Show the first-run window.
inline constexpr const char* wendlowShowOnboarding = "wendlow.showOnboarding";
// Object: bool, true while the shortcut recorder records (missing or not a bool counts as false).
inline constexpr const char* wendlowPauseHotkey = "wendlow.pauseHotkey";
// No object. Arm the trigger key (onboarding's try-it step).
inline constexpr const char* wendlowArmHotkey = "wendlow.armHotkey";
// No object. Clear the warm-up error and warm the speech model again.
inline constexpr const char* wendlowRetryWarm = "wendlow.retryWarm";
// Object: the main window's tab to show; any other object is ignored.
inline constexpr const char* wendlowShowTab = "wendlow.showTab";
// No object. The recording player started or stopped playing.
inline constexpr const char* wendlowPlaybackChanged = "wendlow.playbackChanged";

// The debug command channel (text object), observed only in debug mode.
inline constexpr const char* wendlowDebugShowTab = "wendlow.debug.showTab";

}  // namespace wendlow
