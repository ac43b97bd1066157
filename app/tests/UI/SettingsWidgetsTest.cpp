// Widget tests of the Settings and Style pages, the first-run window and the cheat sheet,
// on the offscreen platform.
#include "app/UI/OnboardingFlow.hpp"
#include "app/Capture/Shortcut.hpp"
#include "platform/Keys/KeyboardLayout.hpp"
#include "app/UI/SettingsModel.hpp"
#include "app/UI/StylePreview.hpp"

#include "app/UI/CheatsheetWindow.hpp"
#include "app/UI/MicMeter.hpp"
#include "app/UI/OnboardingWindow.hpp"
#include "app/UI/SettingsPage.hpp"
#include "app/UI/StylePage.hpp"

#include "TestEnvironment.hpp"
#include "platform/Audio/ScriptedAudioInput.hpp"
#include "platform/Defaults.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <cstdlib>

using namespace wendlow;

namespace {

struct FakeLogin : LoginItem {
    bool enabled() const override { return false; }
    bool registerItem() override { return false; }
    bool unregisterItem() override { return true; }
};

class SettingsWidgetsTest : public ::testing::Test {
protected:
    SettingsWidgetsTest() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app = std::make_unique<QApplication>(argc, argv);
    }
    ~SettingsWidgetsTest() override { app.reset(); }

    test::TestEnvironment env;
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
};

TEST_F(SettingsWidgetsTest, SettingsPageWritesItsControlsAndTurnsAFailedLoginSwitchBackOff) {
    platform::ManualMainQueue main;
    AppState state{&main};
    auto input = std::make_shared<platform::ScriptedAudioInput>();
    input->setDevices({platform::ScriptedAudioInput::makeDevice("mic", "Built-in Mic", 48000, 1, true)}, "mic");
    SettingsModel::Services services;
    services.input = input;
    services.loginItem = std::make_shared<FakeLogin>();
    SettingsPage page(state, nullptr, services);
    page.resize(700, 900);
    page.show();

    auto* menuBar = qobject_cast<QCheckBox*>(page.control("Show in system tray"));
    ASSERT_NE(menuBar, nullptr);
    EXPECT_TRUE(menuBar->isChecked());
    menuBar->setChecked(false);
    EXPECT_FALSE(SettingsModel::boolean(Prefs::Key::showMenuBarIcon));

    auto* login = qobject_cast<QCheckBox*>(page.control("Open at login"));
    ASSERT_NE(login, nullptr);
    login->setChecked(true);
    EXPECT_FALSE(login->isChecked());

    auto* input_ = qobject_cast<QComboBox*>(page.control("Input"));
    ASSERT_NE(input_, nullptr);
    EXPECT_EQ(input_->itemText(0).toStdString(), "Built-in Mic (recommended)");
    EXPECT_NE(page.control("Level"), nullptr);
}

TEST_F(SettingsWidgetsTest, StylePageShowsThePreviewOfTheStoredStyle) {
    platform::Defaults::standard().set(Prefs::Key::punctuation, "none");
    StylePage page;
    page.show();
    EXPECT_EQ(page.previewText().toStdString(), StylePreview::text(StylePreview::Settings::fromDefaults()));
    EXPECT_FALSE(page.previewText().endsWith("."));
}

TEST_F(SettingsWidgetsTest, CheatsheetIsOneWindowBroughtBackAfterClosing) {
    CheatsheetWindow::show();
    QWidget* first = CheatsheetWindow::window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width(), 460);
    first->close();
    CheatsheetWindow::show();
    EXPECT_EQ(CheatsheetWindow::window(), first);
    EXPECT_TRUE(first->isVisible());
    delete first;
}

TEST_F(SettingsWidgetsTest, OnboardingViewFollowsTheFlow) {
    platform::ManualMainQueue main;
    platform::NotificationCenter center{&main};
    AppState state{&main};
    auto clock = std::make_shared<platform::VirtualClock>();
    OnboardingServices services{[] { return MicAccess::granted; }, [] {}, [] { return false; }, [] {},
                                [](const std::string&) {}, [] {}};
    OnboardingView view(std::make_unique<OnboardingFlow>(state, false, services, clock, &main, &center));
    view.show();
    EXPECT_EQ(view.size(), QSize(560, 540));
    EXPECT_EQ(view.primaryButton()->text(), "Continue");
    EXPECT_TRUE(view.primaryButton()->isEnabled());
    EXPECT_FALSE(view.backButton()->isVisible());
    clock->advance(platform::seconds(0.5));
    main.drain();
    EXPECT_EQ(view.flow().step(), 1);
    EXPECT_FALSE(view.primaryButton()->isEnabled());
    EXPECT_TRUE(view.stepBar()->drawnDone(0));
    auto* title = view.card()->findChild<QLabel*>("title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Accessibility");
}

// The step bar's dots drawn green with a checkmark, counted along a line through their tops.
int greenStepDots(StepBar& bar) {
    const QImage image = bar.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int y = int(image.height() / 2.0 * image.devicePixelRatio()) - int(6 * image.devicePixelRatio());
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        const bool green = c.green() > 150 && c.red() < 120 && c.blue() < 140;
        runs += green && !inRun;
        inRun = green;
    }
    return runs;
}

// Past the Shortcut step the bar marks it done, like the steps before it, once a shortcut can
// be held; without the Globe key and nothing recorded it stays grey.
TEST_F(SettingsWidgetsTest, OnboardingBarMarksTheShortcutStepOnceOneIsChosen) {
    for (const bool globeKey : {true, false}) {
        SCOPED_TRACE(globeKey ? "keyboard with the Globe key" : "keyboard without it");
        auto layout = std::make_shared<platform::MemoryKeyboardLayout>();
        if (!globeKey) layout->remove(Shortcut::globe().keyCode);
        Shortcut::setKeyboardLayout(layout);
        platform::ManualMainQueue main;
        platform::NotificationCenter center{&main};
        AppState state{&main};
        auto clock = std::make_shared<platform::VirtualClock>();
        OnboardingServices services{[] { return MicAccess::granted; }, [] {}, [] { return true; }, [] {},
                                    [](const std::string&) {}, [] {}};
        OnboardingView view(std::make_unique<OnboardingFlow>(state, false, services, clock, &main, &center));
        view.show();
        for (int i = 0; i < 40 && view.flow().step() < 2; ++i) {
            clock->advance(platform::seconds(0.1));
            main.drain();
        }
        ASSERT_EQ(view.flow().step(), 2);
        EXPECT_EQ(greenStepDots(*view.stepBar()), 2);
        // Without the Globe key the step is not left with it selected.
        EXPECT_EQ(view.primaryButton()->isEnabled(), globeKey);
        view.primaryButton()->click();
        main.drain();
        ASSERT_EQ(view.flow().step(), globeKey ? 3 : 2);
        EXPECT_EQ(greenStepDots(*view.stepBar()), 2 + globeKey);
        if (!globeKey) {
            // Record Alt+Space as the custom shortcut, and on.
            view.flow().setTrigger("custom");
            Shortcut::setStored(Shortcut{49, Shortcut::option, false});
            // The change is announced on the main queue, where the window redraws.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!view.primaryButton()->isEnabled() && std::chrono::steady_clock::now() < until)
                main.drainWaiting(std::chrono::milliseconds(50));
            EXPECT_TRUE(view.primaryButton()->isEnabled());
            view.primaryButton()->click();
            main.drain();
            ASSERT_EQ(view.flow().step(), 3);
            EXPECT_EQ(greenStepDots(*view.stepBar()), 3);
        }
        Shortcut::setKeyboardLayout(nullptr);
    }
}

}  // namespace
