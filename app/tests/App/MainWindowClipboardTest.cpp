#include "app/App/AppDelegate.hpp"
#include "app/App/DesktopParts.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Support/Prefs.hpp"
#include "app/tests/HUD/GuiTestSupport.hpp"
#include "app/tests/TestEnvironment.hpp"
#include "platform/Pasteboard/X11Pasteboard.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <memory>

using namespace wendlow;

namespace {

// The settings page of the real main window copies the diagnostics report to the desktop's
// clipboard, where another program (here a second clipboard client) can paste it.
TEST(MainWindowDesktop, CopyDiagnosticsReachesTheDesktopClipboard) {
    HUD_REQUIRE_DESKTOP();
    test::TestEnvironment env;
    env.set("DISPLAY", hudtest::XDesktop::shared()->display());
    // The settings page asks the accessibility bus about the permission; an address of its own keeps
    // that client from reading the bus from the test display, which goes away before the process ends.
    env.set("AT_SPI_BUS_ADDRESS", "unix:path=" + (env.root() / "no-bus").string());
    hudtest::GuiApp gui{true};
    Prefs::registerDefaults();
    std::filesystem::create_directories(env.root() / "support");
    RecordingStore recordings(env.root() / "support" / "Recordings", env.root() / "drag");

    {
        DesktopParts parts;
        auto delegate = std::make_unique<AppDelegate>(parts, AppDelegate::Folders{env.root() / "support", &recordings});
        delegate->showSettingsFromMenu();
        QPushButton* copy = nullptr;
        hudtest::spinUntil(
            [&] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (!copy && top->isVisible()) copy = top->findChild<QPushButton*>("Copy diagnostics");
                return copy != nullptr;
            },
            std::chrono::milliseconds(3000));
        ASSERT_NE(copy, nullptr) << "the settings page has no copy button";

        platform::X11Pasteboard other;
        other.writeString("before");
        copy->click();
        std::optional<std::string> pasted;
        EXPECT_TRUE(hudtest::spinUntil(
            [&] {
                pasted = other.string();
                return pasted && *pasted != "before";
            },
            std::chrono::milliseconds(3000)))
            << "the clipboard still holds " << pasted.value_or("nothing");
        ASSERT_TRUE(pasted.has_value());
        EXPECT_NE(pasted->find("Engine: "), std::string::npos) << *pasted;

        // The window goes with deferred deletions: close it, then let them run while the parts and
        // the desktop are still there, so the window's clipboard client ends with it.
        QApplication::closeAllWindows();
        hudtest::spinFor(std::chrono::milliseconds(100));
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
