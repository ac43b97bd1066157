#include "app/App/WendlowApp.hpp"

#include "app/App/AppDelegate.hpp"
#include "app/App/SingleInstance.hpp"
#include "app/App/URLSchemeRegistration.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Support/AppMover.hpp"
#include "app/Support/Brand.hpp"
#include "app/Support/Diagnostics.hpp"
#include "app/Support/Log.hpp"
#include "app/Support/Paths.hpp"
#include "app/Support/Relaunch.hpp"
#include "app/Support/Updater.hpp"
#include "app/UI/MainMenu.hpp"
#include "app/UI/QtMainQueue.hpp"
#include "app/UI/ShellWindows.hpp"
#include "platform/Paths.hpp"
#include "platform/TaskPool.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include "app/Support/Permissions.hpp"

#include <cstdio>

namespace wendlow {

namespace {

// Stands in for the dictation controller until it is part of the build: it logs what it
// is asked, so URL commands and notifications can be followed in the debug log.
class StandInController final : public ControllerPort {
public:
    explicit StandInController(AppState& state) : state_(state) {}
    void start() override { Log::d("controller start"); }
    void warm() override { Log::d("controller warm"); }
    void startHandsFree() override {
        Log::d("controller startHandsFree");
        if (!state_.phase.get().is<AppState::Phase::Listening>()) state_.phase.set(AppState::Phase::listening(true));
    }
    void stopHandsFree() override {
        Log::d("controller stopHandsFree");
        if (state_.phase.get().is<AppState::Phase::Listening>()) state_.phase.set(AppState::Phase::idle());
    }
    void cancel() override {
        Log::d("controller cancel");
        state_.phase.set(AppState::Phase::idle());
    }
    void restartHotkey() override { Log::d("hotkey start"); }
    void setHotkeyPaused(bool paused) override { Log::d(paused ? "hotkey paused" : "hotkey resumed"); }
    void copyOffered() override {}
    void putAway() override {}
    void simulate(const std::string& path) override { Log::d([&] { return "simulate " + path; }); }
    void preview(const std::string& command) override { Log::d([&] { return "preview " + command; }); }

private:
    AppState& state_;
};

// The tray item until the indicator's own one is part of the build.
class StandInStatusItem final : public StatusItemPort {
public:
    explicit StandInStatusItem(AppState& state) {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            Log::d("no system tray; the tray item is not shown");
            return;
        }
        tray_ = std::make_unique<QSystemTrayIcon>();
        tray_->setToolTip(QString::fromStdString(Brand::name()));
        tray_->setIcon(QApplication::style()->standardIcon(QStyle::SP_MediaVolume));
        menu_ = std::make_unique<QMenu>();
        menu_->addAction("Settings\u2026", [] {
            if (auto* d = AppDelegate::shared()) d->showMain(MainTab::settings);
        });
        menu_->addAction("Copy Diagnostics", [&state] {
            QApplication::clipboard()->setText(QString::fromStdString(Diagnostics::report(state)));
        });
        menu_->addSeparator();
        menu_->addAction(QString::fromStdString("Quit " + Brand::name()), [] { QApplication::quit(); });
        tray_->setContextMenu(menu_.get());
        tray_->show();
    }

private:
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

class QtParts final : public AppParts {
public:
    std::function<void(const std::string&)> debugHandler;

    std::unique_ptr<ControllerPort> makeController(AppState& state, HistoryStore&, DictionaryStore&) override {
        return std::make_unique<StandInController>(state);
    }
    std::unique_ptr<HUDPort> makeHUD(AppState&) override { return nullptr; }
    std::unique_ptr<StatusItemPort> makeStatusItem(AppState& state, HistoryStore&) override {
        return std::make_unique<StandInStatusItem>(state);
    }
    std::unique_ptr<WindowPort> makeMainWindow(AppDelegate& delegate) override {
        auto w = makeStandInMainWindow([&delegate] { delegate.mainWindowDidBecomeKey(); });
        mainWidget_ = w->widget();
        return w;
    }
    std::unique_ptr<WindowPort> makeOnboardingWindow(AppDelegate&) override { return makeStandInOnboardingWindow(); }

    bool accessibilityTrusted() override { return Permissions::accessibilityTrusted(); }
    std::string micStatus() override { return Permissions::name(Permissions::mic()); }

    void createUpdater() override {
        auto& updater = Updater::shared().controller();
        updater.setListener([](const platform::Updater::Result& r, bool userInitiated) {
            platform::MainQueue::shared().post([r, userInitiated] { showUpdateResult(r, userInitiated); });
        });
        updater.scheduleAutomatic([](std::function<void()> job) { platform::TaskPool::shared().submit(job); });
    }
    void offerMove() override {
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
    void installMainMenu() override {
        auto* window = qobject_cast<QMainWindow*>(mainWidget_.data());
        if (!window) return;  // the menu bar belongs to the main window on this desktop
        MainMenu::install(*window->menuBar(), [](MainMenu::Action a) { perform(a); });
    }
    void cleanDragLinks() override { RecordingStore::standard().cleanDragLinks(); }
    void prune(long days) override { RecordingStore::standard().prune(days); }
    void scheduleRepeating(double seconds, std::function<void()> fire) override {
        auto* timer = new QTimer(qApp);
        timer->setInterval(static_cast<int>(seconds * 1000.0));
        QObject::connect(timer, &QTimer::timeout, qApp, std::move(fire));
        timer->start();
    }
    void observeDebugCommands(std::function<void(const std::string&)> handler) override {
        debugHandler = std::move(handler);
    }
    void setRegular(bool regular) override {
        Log::d(regular ? "policy regular" : "policy accessory");
    }
    void activate() override {}
    void hide() override {}
    int screenCount() override { return static_cast<int>(QGuiApplication::screens().size()); }
    void dumpWindows() override {
        Log::d("=== NSApp.windows ===");
        for (QWidget* w : QApplication::topLevelWidgets()) {
            const QRect g = w->geometry();
            Log::d([&] {
                return "  " + std::string(w->metaObject()->className()) + " level=0 visible=" +
                       (w->isVisible() ? "true" : "false") + " frame=(" + std::to_string(g.x()) + ", " +
                       std::to_string(g.y()) + ", " + std::to_string(g.width()) + ", " + std::to_string(g.height()) +
                       ") title=" + w->windowTitle().toStdString();
            });
        }
    }

    static void checkForUpdates() {
        platform::TaskPool::shared().submit([] { Updater::shared().controller().checkNow(true); });
    }

private:
    static void perform(MainMenu::Action a) {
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
                    QDesktopServices::openUrl(QUrl(QString::fromStdString(*Brand::website())).resolved(QUrl("support")));
                break;
            case A::openSource:
                if (Brand::sourceURL()) QDesktopServices::openUrl(QUrl(QString::fromStdString(*Brand::sourceURL())));
                break;
            default: break;
        }
    }

    static void showUpdateResult(const platform::Updater::Result& r, bool userInitiated) {
        using O = platform::Updater::Outcome;
        QMessageBox box;
        switch (r.outcome) {
            case O::offered: {
                const auto& item = r.offer->item;
                const std::string version = item.shortVersion.empty() ? item.version : item.shortVersion;
                box.setText(QString::fromStdString(Brand::name() + " " + version + " is available"));
                box.setInformativeText(QString::fromStdString(
                    "Its signature checks out. The download is in " + r.offer->file.parent_path().string() + "."));
                auto* show = box.addButton("Show Download", QMessageBox::AcceptRole);
                box.addButton("Later", QMessageBox::RejectRole);
                box.exec();
                if (box.clickedButton() == show)
                    QDesktopServices::openUrl(
                        QUrl::fromLocalFile(QString::fromStdString(r.offer->file.parent_path().string())));
                return;
            }
            case O::upToDate:
                if (!userInitiated) return;
                box.setText("You're up to date.");
                box.setInformativeText(QString::fromStdString(Brand::name() + " " + Brand::version() +
                                                              " is the newest version available."));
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

    QPointer<QWidget> mainWidget_;
};

void handleMessages(AppDelegate& delegate, QtParts& parts, const std::vector<std::string>& lines) {
    std::vector<std::string> urls;
    for (const auto& line : lines) {
        if (line.rfind("open ", 0) == 0) {
            urls.push_back(line.substr(5));
            continue;
        }
        if (!urls.empty()) delegate.open(std::exchange(urls, {}));
        if (line == "reopen") delegate.applicationShouldHandleReopen();
        else if (line.rfind("debug ", 0) == 0 && parts.debugHandler) parts.debugHandler(line.substr(6));
    }
    if (!urls.empty()) delegate.open(urls);
}

}  // namespace

std::vector<std::string> WendlowApp::messagesFor(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& a = args[i];
        if (a == "--debug-command" && i + 1 < args.size()) out.push_back("debug " + args[++i]);
        else if (!a.empty() && a[0] != '-' && a.find(':') != std::string::npos) out.push_back("open " + a);
    }
    if (out.empty()) out.push_back("reopen");
    return out;
}

int WendlowApp::run(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto messages = messagesFor(args);
    const auto socket = SingleInstance::defaultSocket();
    if (SingleInstance::sendToRunning(socket, messages)) return 0;

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QString::fromStdString(Brand::name()));
    QGuiApplication::setDesktopFileName("wendlow");
    platform::MainQueue::install(std::make_shared<QtMainQueue>());

    SingleInstance instance(socket);
    if (!instance.listen()) {
        // Another instance won the race to the socket.
        if (SingleInstance::sendToRunning(socket, messages)) return 0;
        Log::app.error("could not listen on %s", socket.c_str());
    }
    if (!URLSchemeRegistration::install(Relaunch::executable(), Brand::name(), platform::dataHome(),
                                        platform::configHome()))
        Log::app.error("could not register the %s URL scheme", "wendlow");

    QtParts parts;
    Diagnostics::providers().accessibilityTrusted = [&parts] { return parts.accessibilityTrusted(); };
    Diagnostics::providers().micStatus = [&parts] { return parts.micStatus(); };
    AppDelegate delegate(parts, {Paths::support(), &RecordingStore::standard()});
    instance.onMessages = [&](const std::vector<std::string>& lines) { handleMessages(delegate, parts, lines); };
    delegate.applicationWillFinishLaunching();
    QTimer::singleShot(0, &app, [&] {
        delegate.applicationDidFinishLaunching();
        std::vector<std::string> atLaunch;
        for (const auto& m : messages)
            if (m != "reopen") atLaunch.push_back(m);
        if (!atLaunch.empty()) handleMessages(delegate, parts, atLaunch);
    });
    const int status = QApplication::exec();
    platform::MainQueue::install(nullptr);
    return status;
}

}  // namespace wendlow
