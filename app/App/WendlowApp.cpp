#include "app/App/WendlowApp.hpp"

#include "app/App/AppDelegate.hpp"
#include "app/App/DesktopParts.hpp"
#include "app/App/DisplayCheck.hpp"
#include "app/App/SingleInstance.hpp"
#include "app/App/URLSchemeRegistration.hpp"
#include "app/Engine/SpeechModelSource.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Support/Brand.hpp"
#include "app/Support/Diagnostics.hpp"
#include "app/Support/Log.hpp"
#include "app/Support/Paths.hpp"
#include "app/Support/Relaunch.hpp"
#include "app/UI/QtMainQueue.hpp"
#include "platform/Paths.hpp"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace wendlow {

namespace {

void handleMessages(AppDelegate& delegate, DesktopParts& parts, const std::vector<std::string>& lines) {
    std::vector<std::string> urls;
    for (const auto& line : lines) {
        if (line.rfind("open ", 0) == 0) {
            urls.push_back(line.substr(5));
            continue;
        }
        if (!urls.empty()) delegate.open(std::exchange(urls, {}));
        if (line == "reopen") delegate.applicationShouldHandleReopen();
        else if (line.rfind("debug ", 0) == 0 && parts.debugHandler()) parts.debugHandler()(line.substr(6));
    }
    if (!urls.empty()) delegate.open(urls);
}

}  // namespace

std::vector<std::string> WendlowApp::messagesFor(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& a = args[i];
        if (a == "--debug-command" && i + 1 < args.size()) out.push_back("debug " + args[++i]);
        else if (a == SpeechModelSource::option) ++i;  // its folder is no URL
        else if (!a.empty() && a[0] != '-' && a.find(':') != std::string::npos) out.push_back("open " + a);
    }
    if (out.empty()) out.push_back("reopen");
    return out;
}

int WendlowApp::run(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    SpeechModelSource model;
    try {
        model = SpeechModelSource::fromArguments(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wendlow: %s\n", e.what());
        return 2;
    }
    const auto messages = messagesFor(args);
    const auto socket = SingleInstance::defaultSocket();
    if (SingleInstance::sendToRunning(socket, messages)) return 0;
    // Without an X display Qt would abort with a note about platform plugins.
    if (const auto problem = DisplayCheck::problem()) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 1;
    }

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

    DesktopParts parts(model);
    if (model.folder) Log::app.info("speech model set from %s", model.folder->c_str());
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
