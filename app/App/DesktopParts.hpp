#pragma once

#include "app/App/AppParts.hpp"
#include "app/Engine/SpeechModelSource.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace wendlow {

// The application's parts on the Qt desktop: the dictation controller over the real
// microphone, trigger key and text insertion, the indicator, the tray item, the main and
// first-run windows, update checks, the move offer and the debug command channel.
// Needs a running QApplication; main thread only.
class DesktopParts final : public AppParts {
public:
    // `model`: where the recogniser's model set comes from.
    explicit DesktopParts(SpeechModelSource model = {});
    ~DesktopParts() override;

    // The handler registered by observeDebugCommands (also fed by the single-instance socket).
    const std::function<void(const std::string&)>& debugHandler() const { return debugHandler_; }

    std::unique_ptr<ControllerPort> makeController(AppState&, HistoryStore&, DictionaryStore&) override;
    std::unique_ptr<HUDPort> makeHUD(AppState&) override;
    std::unique_ptr<StatusItemPort> makeStatusItem(AppState&, HistoryStore&) override;
    std::unique_ptr<WindowPort> makeMainWindow(AppDelegate&) override;
    std::unique_ptr<WindowPort> makeOnboardingWindow(AppDelegate&) override;

    bool accessibilityTrusted() override;
    bool accessibilityTrustedAfterWaiting() override;
    std::string micStatus() override;

    void createUpdater() override;
    void offerMove() override;
    void installMainMenu() override;
    void cleanDragLinks() override;
    void prune(long olderThanDays) override;
    void scheduleRepeating(double seconds, std::function<void()> fire) override;
    void observeDebugCommands(std::function<void(const std::string&)> handler) override;
    void setRegular(bool regular) override;
    void activate() override;
    void hide() override;
    int screenCount() override;
    void setAppearance(const std::string& appearance) override;
    void showCheatsheet() override;
    void flashMenu(double seconds) override;
    void dumpWindows() override;

    // The debug dump of a widget tree: one line per widget, depth first, two spaces per
    // level, then its class name.
    static std::vector<std::string> viewTree(const QWidget& root);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    SpeechModelSource model_;
    std::function<void(const std::string&)> debugHandler_;
};

}  // namespace wendlow
