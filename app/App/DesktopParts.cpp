#include "app/App/DesktopParts.hpp"

#include "app/App/AppController.hpp"
#include "app/App/AppDelegate.hpp"
#include "app/App/ControllerAdapters.hpp"
#include "app/App/DebugCommandChannel.hpp"
#include "app/HUD/HUDController.hpp"
#include "app/Store/RecordingPlayback.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Support/AppMover.hpp"
#include "app/Support/Brand.hpp"
#include "app/Support/Diagnostics.hpp"
#include "app/Support/Log.hpp"
#include "app/Support/Permissions.hpp"
#include "app/Support/Prefs.hpp"
#include "app/Support/Relaunch.hpp"
#include "app/Support/Updater.hpp"
#include "app/UI/CheatsheetWindow.hpp"
#include "app/UI/MainMenu.hpp"
#include "app/UI/ShellWindows.hpp"
#include "app/UI/StatusItemController.hpp"
#include "platform/Defaults.hpp"
#include "platform/TaskPool.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace wendlow {

namespace {

// The indicator: one HUDController shared by the delegate (copy and dismiss actions) and
// the dictation controller (present and dismiss).
class HUDPart final : public HUDPort {
public:
    explicit HUDPart(std::shared_ptr<HUDController> hud) : hud_(std::move(hud)) {}
    void setOnCopy(std::function<void()> f) override { hud_->onCopy = std::move(f); }
    void setOnDismiss(std::function<void()> f) override { hud_->onDismiss = std::move(f); }

private:
    std::shared_ptr<HUDController> hud_;
};

// The controller's view of the indicator; keeps the HUD alive as long as the controller.
class SharedHUDIndicator final : public IndicatorPort {
public:
    explicit SharedHUDIndicator(std::shared_ptr<HUDController> hud) : hud_(std::move(hud)), indicator_(*hud_) {}
    void present(const std::optional<InsertTarget>& target) override { indicator_.present(target); }
    void dismiss() override { indicator_.dismiss(); }

private:
    std::shared_ptr<HUDController> hud_;
    HUDIndicator indicator_;
};

class StatusItemPart final : public StatusItemPort {
public:
    explicit StatusItemPart(std::unique_ptr<StatusItemController> item) : item_(std::move(item)) {}
    StatusItemController& item() { return *item_; }

private:
    std::unique_ptr<StatusItemController> item_;
};

void checkForUpdates() {
    platform::TaskPool::shared().submit([] { Updater::shared().controller().checkNow(true); });
}

void showUpdateResult(const platform::Updater::Result& r, bool userInitiated) {
    using O = platform::Updater::Outcome;
    QMessageBox box;
    switch (r.outcome) {
        case O::offered: {
            const auto& item = r.offer->item;
            const std::string version = item.shortVersion.empty() ? item.version : item.shortVersion;
            box.setText(QString::fromStdString(Brand::name() + " " + version + " is available"));
            box.setInformativeText(QString::fromStdString("Its signature checks out. The download is in " +
                                                          r.offer->file.parent_path().string() + "."));
            auto* show = box.addButton("Show Download", QMessageBox::AcceptRole);
            box.addButton("Later", QMessageBox::RejectRole);
            box.exec();
            if (box.clickedButton() == show)
                QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(r.offer->file.parent_path().string())));
            return;
        }
        case O::upToDate:
            if (!userInitiated) return;
            box.setText("You're up to date.");
            box.setInformativeText(
                QString::fromStdString(Brand::name() + " " + Brand::version() + " is the newest version available."));
            break;
        case O::failed:
            Log::app.error("update check failed: %s", r.message.c_str());
            if (!userInitiated) return;
            box.setText("Update check failed");
            box.setInformativeText(QString::fromStdString(r.message));
            break;
        case O::notStarted:
            if (!userInitiated) return;
            box.setText("Updates are not set up for this copy.");
            break;
    }
    box.exec();
}

void perform(MainMenu::Action a) {
    using A = MainMenu::Action;
    if (MainMenu::performStandard(a)) return;
    auto* delegate = AppDelegate::shared();
    switch (a) {
        case A::checkForUpdates: checkForUpdates(); break;
        case A::showSettings:
            if (delegate) delegate->showSettingsFromMenu();
            break;
        case A::openHelp:
            if (Brand::website())
                QDesktopServices::openUrl(QUrl(QString::fromStdString(MainMenu::helpAddress(*Brand::website()))));
            break;
        case A::openSource:
            if (Brand::sourceURL()) QDesktopServices::openUrl(QUrl(QString::fromStdString(*Brand::sourceURL())));
            break;
        default: break;
    }
}

}  // namespace

struct DesktopParts::Impl {
    QPointer<QWidget> mainWidget;
    std::weak_ptr<HUDController> hud;
    AppController* controller = nullptr;
    StatusItemController* statusItem = nullptr;
    std::unique_ptr<RecordingPlayer> player;
    std::unique_ptr<DebugCommandChannel> debugChannel;
    std::shared_ptr<platform::Pasteboard> pasteboard;
    QPalette startPalette = QApplication::palette();
};

DesktopParts::DesktopParts(SpeechModelSource model) : impl_(std::make_unique<Impl>()), model_(std::move(model)) {}
DesktopParts::~DesktopParts() = default;

std::unique_ptr<ControllerPort> DesktopParts::makeController(AppState& state, HistoryStore& history,
                                                             DictionaryStore& dictionary) {
    auto controller = makeAppController(state, history, dictionary, model_);
    impl_->controller = controller.get();
    return controller;
}

std::unique_ptr<HUDPort> DesktopParts::makeHUD(AppState& state) {
    auto hud = std::make_shared<HUDController>(state);
    impl_->hud = hud;
    if (impl_->controller) impl_->controller->setIndicator(std::make_shared<SharedHUDIndicator>(hud));
    return std::make_unique<HUDPart>(hud);
}

std::unique_ptr<StatusItemPort> DesktopParts::makeStatusItem(AppState& state, HistoryStore& history) {
    auto item = std::make_unique<StatusItemController>(state, &history);
    item->actions.checkForUpdates = [] { checkForUpdates(); };
    item->actions.showCheatsheet = [] { CheatsheetWindow::show(); };
    item->actions.copyDiagnostics = [&state, copy = item->actions.copy] { copy(Diagnostics::report(state)); };
    item->updaterConfigured = [] { return Updater::isConfigured(); };
    impl_->statusItem = item.get();
    return std::make_unique<StatusItemPart>(std::move(item));
}

std::unique_ptr<WindowPort> DesktopParts::makeMainWindow(AppDelegate& delegate) {
    if (!impl_->player)
        impl_->player = std::make_unique<RecordingPlayer>(RecordingStore::standard(), recordingPlayback(defaultAudioOutput()));
    if (!impl_->pasteboard) impl_->pasteboard = systemPasteboard();
    MainWindowContext context{delegate.state(), delegate.history(), delegate.dictionary(), RecordingStore::standard(),
                              impl_->player.get()};
    SettingsModel::Services settings;
    settings.pasteboard = impl_->pasteboard;
    settings.report = [](AppState& s) { return Diagnostics::report(s); };
    settings.speechModel = model_.settingsText();
    settings.speechModelDetail = model_.settingsDetail();
    auto window = wendlow::makeMainWindow(context, delegate.mainTab(), settings,
                                          [&delegate] { delegate.mainWindowDidBecomeKey(); });
    impl_->mainWidget = window->widget();
    return window;
}

std::unique_ptr<WindowPort> DesktopParts::makeOnboardingWindow(AppDelegate& delegate) {
    const bool revisiting = platform::Defaults::standard().boolean(Prefs::Key::hasOnboarded);
    auto services = OnboardingServices::desktop([] { Relaunch::relaunch([] { QApplication::quit(); }); });
    return wendlow::makeOnboardingWindow(delegate.state(), revisiting, std::move(services));
}

bool DesktopParts::accessibilityTrusted() { return Permissions::accessibilityTrusted(); }
bool DesktopParts::accessibilityTrustedAfterWaiting() {
    using namespace std::chrono_literals;
    return Permissions::awaitAccessibility(3s, 100ms);
}
std::string DesktopParts::micStatus() { return Permissions::name(Permissions::mic()); }

void DesktopParts::createUpdater() {
    auto& updater = Updater::shared().controller();
    updater.setListener([](const platform::Updater::Result& r, bool userInitiated) {
        platform::MainQueue::shared().post([r, userInitiated] { showUpdateResult(r, userInitiated); });
    });
    updater.scheduleAutomatic([](std::function<void()> job) { platform::TaskPool::shared().submit(job); });
}

void DesktopParts::offerMove() {
    AppMover::UI ui;
    ui.ask = [](const std::string& message, const std::string& informative) {
        QMessageBox box;
        box.setText(QString::fromStdString(message));
        box.setInformativeText(QString::fromStdString(informative));
        auto* move = box.addButton("Move to Applications", QMessageBox::AcceptRole);
        box.addButton("Not Now", QMessageBox::RejectRole);
        box.setDefaultButton(move);
        auto* never = new QCheckBox("Don't ask again", &box);
        box.setCheckBox(never);
        box.exec();
        return AppMover::Answer{box.clickedButton() == move, never->isChecked()};
    };
    ui.fail = [](const std::string& message, const std::string& informative) {
        QMessageBox box;
        box.setText(QString::fromStdString(message));
        box.setInformativeText(QString::fromStdString(informative));
        box.exec();
    };
    ui.activate = [] {};
    ui.terminate = [] { QApplication::quit(); };
    AppMover::offerIfNeeded(ui);
}

void DesktopParts::installMainMenu() {
    auto* window = qobject_cast<QMainWindow*>(impl_->mainWidget.data());
    if (!window) return;  // the menu bar belongs to the main window on this desktop
    MainMenu::install(*window->menuBar(), [](MainMenu::Action a) { perform(a); });
}

void DesktopParts::cleanDragLinks() { RecordingStore::standard().cleanDragLinks(); }
void DesktopParts::prune(long days) { RecordingStore::standard().prune(days); }

void DesktopParts::scheduleRepeating(double seconds, std::function<void()> fire) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(static_cast<int>(seconds * 1000.0));
    QObject::connect(timer, &QTimer::timeout, qApp, std::move(fire));
    timer->start();
}

void DesktopParts::observeDebugCommands(std::function<void(const std::string&)> handler) {
    debugHandler_ = handler;
    const auto socket = DebugCommandChannel::defaultSocket();
    if (!socket) {
        Log::d("no runtime folder; the debug command socket is not opened");
        return;
    }
    try {
        impl_->debugChannel = std::make_unique<DebugCommandChannel>(*socket, std::move(handler));
        Log::d([&] { return "debug commands on " + socket->string(); });
    } catch (const std::exception& e) {
        Log::app.error("debug command socket: %s", e.what());
    }
}

// Linux desktops have no per-application taskbar policy to switch: the tray item stays and
// the main window's own taskbar entry comes and goes with the window.
void DesktopParts::setRegular(bool regular) { Log::d(regular ? "policy regular" : "policy accessory"); }

void DesktopParts::activate() {
    if (impl_->mainWidget && impl_->mainWidget->isVisible()) impl_->mainWidget->activateWindow();
}

void DesktopParts::hide() {}

int DesktopParts::screenCount() { return static_cast<int>(QGuiApplication::screens().size()); }

void DesktopParts::setAppearance(const std::string& appearance) {
    if (appearance.empty()) {
        QApplication::setPalette(impl_->startPalette);
        return;
    }
    QPalette palette = QApplication::style()->standardPalette();
    if (appearance == "dark") {
        palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
        palette.setColor(QPalette::Text, Qt::white);
        palette.setColor(QPalette::Button, QColor(0x33, 0x33, 0x33));
        palette.setColor(QPalette::ButtonText, Qt::white);
    }
    QApplication::setPalette(palette);
}

void DesktopParts::showCheatsheet() { CheatsheetWindow::show(); }

void DesktopParts::flashMenu(double seconds) {
    if (impl_->statusItem) impl_->statusItem->debugFlashMenu(seconds);
}

std::vector<std::string> DesktopParts::viewTree(const QWidget& root) {
    std::vector<std::string> lines;
    std::function<void(const QWidget&, int)> walk = [&](const QWidget& w, int depth) {
        lines.push_back(std::string(2 * depth, ' ') + w.metaObject()->className());
        for (QObject* child : w.children())
            if (auto* sub = qobject_cast<QWidget*>(child); sub && !sub->isWindow()) walk(*sub, depth + 1);
    };
    walk(root, 0);
    return lines;
}

void DesktopParts::dumpWindows() {
    Log::d("=== NSApp.windows ===");
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const QRect g = w->geometry();
        Log::d([&] {
            return "  " + std::string(w->metaObject()->className()) + " level=0 visible=" + (w->isVisible() ? "true" : "false") +
                   " frame=(" + std::to_string(g.x()) + ", " + std::to_string(g.y()) + ", " + std::to_string(g.width()) +
                   ", " + std::to_string(g.height()) + ") title=" + w->windowTitle().toStdString();
        });
    }
    auto dumpTree = [](const QWidget* root) {
        if (!root) return;
        for (const auto& line : viewTree(*root)) Log::d(line.c_str());
    };
    Log::d("=== HUD window ===");
    if (const auto hud = impl_->hud.lock()) dumpTree(dynamic_cast<const QWidget*>(hud->window()));
    Log::d("=== main window ===");
    // The content of the main window: its central widget, below the menu and tool bars.
    QWidget* main = impl_->mainWidget.data();
    if (auto* window = qobject_cast<QMainWindow*>(main); window && window->centralWidget()) main = window->centralWidget();
    dumpTree(main);
}

}  // namespace wendlow
