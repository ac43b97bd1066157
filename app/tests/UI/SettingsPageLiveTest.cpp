// The Settings page and its indicator preview while they are on screen: values stored
// elsewhere show at once, the page's own changes keep what is running, a change that
// shows or hides rows keeps the page where it was, and the preview is the indicator's pill.
#include "app/UI/OnboardingProgress.hpp"
#include "app/UI/SettingsModel.hpp"

#include "app/UI/MicMeter.hpp"
#include "app/UI/SettingsIndicator.hpp"
#include "app/UI/SettingsPage.hpp"
#include "app/Support/Prefs.hpp"
#include "app/Capture/Shortcut.hpp"
#include "platform/Keys/KeyboardLayout.hpp"

#include "TestEnvironment.hpp"
#include "platform/Audio/ScriptedAudioInput.hpp"
#include "platform/Defaults.hpp"

#include <gtest/gtest.h>

#include <QTimer>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

using namespace wendlow;

namespace {

struct NoLogin : LoginItem {
    bool enabled() const override { return false; }
    bool registerItem() override { return true; }
    bool unregisterItem() override { return true; }
};

class SettingsPageLiveTest : public ::testing::Test {
protected:
    SettingsPageLiveTest() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app = std::make_unique<QApplication>(argc, argv);
        input->setDevices({platform::ScriptedAudioInput::makeDevice("mic", "Built-in Mic", 48000, 1, true),
                           platform::ScriptedAudioInput::makeDevice("usb:1:Desk Mic", "Desk Mic", 48000, 1, false)},
                          "mic");
        services.input = input;
        services.loginItem = std::make_shared<NoLogin>();
    }
    ~SettingsPageLiveTest() override { app.reset(); }

    // Lets every announcement of a stored change reach the page: the main queue's jobs run,
    // then the page's queued calls and the rebuilds they schedule.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            if (auto* q = dynamic_cast<platform::ThreadMainQueue*>(&platform::MainQueue::shared())) q->sync();
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
    }

    test::TestEnvironment env;
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    std::shared_ptr<platform::ScriptedAudioInput> input = std::make_shared<platform::ScriptedAudioInput>();
    SettingsModel::Services services;
};

TEST_F(SettingsPageLiveTest, ValuesStoredElsewhereShowAtOnce) {
    AppState state;
    SettingsPage page(state, nullptr, services);
    page.resize(700, 900);
    page.show();
    settle();
    ASSERT_EQ(page.control("Keep recordings for"), nullptr);

    auto& defaults = platform::Defaults::standard();
    defaults.set(Prefs::Key::keepRecordings, true);
    defaults.set(Prefs::Key::showMenuBarIcon, false);
    defaults.set(Prefs::Key::pillLook, "glass");
    settle();
    EXPECT_NE(page.control("Keep recordings for"), nullptr);
    auto* menuBar = qobject_cast<QCheckBox*>(page.control("Show in system tray"));
    ASSERT_NE(menuBar, nullptr);
    EXPECT_FALSE(menuBar->isChecked());
    auto* look = qobject_cast<QComboBox*>(page.control("Look"));
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->currentData().toString(), "glass");
    auto* preview = qobject_cast<PillPreview*>(page.control("Preview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->look(), Prefs::PillLook::glass);

    // A trigger chosen elsewhere (the first-run window) shows the recorder row.
    defaults.set(Prefs::Key::trigger, "custom");
    settle();
    auto* trigger = qobject_cast<QComboBox*>(page.control("Hold to dictate"));
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->currentData().toString(), "custom");
}

// The Input list follows devices being plugged in and removed within 3 s.
TEST_F(SettingsPageLiveTest, TheDeviceListIsReadAgainEveryThreeSeconds) {
    AppState state;
    SettingsPage page(state, nullptr, services);
    page.show();
    settle();
    auto* timer = page.findChild<QTimer*>("deviceRefresh");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 3000);
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(timer->isSingleShot());
}

TEST_F(SettingsPageLiveTest, ThePagesOwnChoicesKeepARunningMeterAndTheScrollPosition) {
    AppState state;
    SettingsPage page(state, nullptr, services);
    page.resize(600, 320);
    page.show();
    settle();

    auto* meter = qobject_cast<MicMeter*>(page.control("Level"));
    ASSERT_NE(meter, nullptr);
    auto* inputPicker = qobject_cast<QComboBox*>(page.control("Input"));
    ASSERT_NE(inputPicker, nullptr);
    const int desk = inputPicker->findData("usb:1:Desk Mic");
    ASSERT_GE(desk, 0);
    inputPicker->setCurrentIndex(desk);
    Q_EMIT inputPicker->activated(desk);
    settle();
    // The same meter, now on the chosen device.
    EXPECT_EQ(page.control("Level"), meter);
    EXPECT_EQ(meter->model().deviceUID(), "usb:1:Desk Mic");

    QScrollBar* bar = page.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int where = bar->maximum() / 2;
    bar->setValue(where);
    auto* offer = qobject_cast<QCheckBox*>(page.control("Offer the audio"));
    ASSERT_NE(offer, nullptr);
    offer->setChecked(true);
    settle();
    ASSERT_NE(page.control("Keep recordings for"), nullptr);
    EXPECT_EQ(page.verticalScrollBar()->value(), where);
}

// One wheel step over a closed drop-down scrolls the page and changes no choice.
TEST_F(SettingsPageLiveTest, TheWheelOverAClosedDropDownScrollsThePage) {
    AppState state;
    platform::Defaults::standard().set(Prefs::Key::keepRecordings, true);
    const std::string insertion = SettingsModel::text(Prefs::Key::insertion);
    const auto days = platform::Defaults::standard().object(Prefs::Key::recordingDays);
    SettingsPage page(state, nullptr, services);
    page.resize(600, 320);
    page.show();
    settle();
    QScrollBar* bar = page.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    for (const char* name : {"Insert text via", "Keep recordings for", "Input", "Look"}) {
        auto* combo = qobject_cast<QComboBox*>(page.control(name));
        ASSERT_NE(combo, nullptr) << name;
        page.ensureWidgetVisible(combo);
        settle();
        const int index = combo->currentIndex();
        const int before = bar->value();
        const bool down = before < bar->maximum();
        const QPointF at(combo->width() / 2.0, combo->height() / 2.0);
        QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &wheel);
        settle();
        EXPECT_EQ(combo->currentIndex(), index) << name;
        EXPECT_NE(bar->value(), before) << name;
    }
    EXPECT_EQ(SettingsModel::text(Prefs::Key::insertion), insertion);
    EXPECT_EQ(platform::Defaults::standard().object(Prefs::Key::recordingDays), days);
}

// On a keyboard map without the Globe/Fn key the default trigger says so in one line, fully
// shown; where the key exists the line is not there.
TEST_F(SettingsPageLiveTest, AKeyboardWithoutTheGlobeKeyIsToldSo) {
    auto layout = std::make_shared<platform::MemoryKeyboardLayout>();
    Shortcut::setKeyboardLayout(layout);
    struct Reset {
        ~Reset() { Shortcut::setKeyboardLayout(nullptr); }
    } reset;
    AppState state;
    {
        SettingsPage page(state, nullptr, services);
        page.resize(600, 480);
        page.show();
        settle();
        EXPECT_EQ(page.findChild<QLabel*>("noGlobeKey"), nullptr);
    }
    layout->remove(Shortcut::globe().keyCode);
    SettingsPage page(state, nullptr, services);
    page.resize(600, 480);
    page.show();
    settle();
    auto* line = page.findChild<QLabel*>("noGlobeKey");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text().toStdString(), Shortcut::noGlobeKeyText);
    // Wrapped inside the page, not cut off at its right edge.
    const QRect inPage(line->mapTo(page.widget(), QPoint(0, 0)), line->size());
    EXPECT_LE(inPage.right(), page.viewport()->width());
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));
}

TEST_F(SettingsPageLiveTest, PreviewIsTheIndicatorsPillInDemoMode) {
    PillPreview preview;
    struct Case {
        Prefs::Accent accent;
        Prefs::PillLook look;
        Prefs::PillShadow shadow;
    };
    const Case cases[] = {
        {Prefs::Accent::green, Prefs::PillLook::glass, Prefs::PillShadow::strong},
        {Prefs::Accent::mono, Prefs::PillLook::black, Prefs::PillShadow::none},
        {Prefs::Accent::amber, Prefs::PillLook::dark, Prefs::PillShadow::soft},
    };
    preview.show();
    for (const auto& c : cases) {
        preview.set(c.accent, c.look, c.shadow);
        const PillChrome real{c.look, c.shadow};
        EXPECT_EQ(preview.chrome().shadows(), real.shadows());
        EXPECT_EQ(preview.chrome().tintOpacity(), real.tintOpacity());
        EXPECT_EQ(preview.chrome().hasGlass(), real.hasGlass());
        EXPECT_EQ(preview.barColor(), Theme::color(c.accent));
        // Changing the look leaves the bars in demo mode.
        EXPECT_TRUE(preview.animating());
    }
    EXPECT_EQ(PillPreview::demoHeights(0).size(), 18u);
    EXPECT_NE(PillPreview::demoHeights(0), PillPreview::demoHeights(0.7));
    preview.hide();
    EXPECT_FALSE(preview.animating());
}

TEST(ModelProgress, BarFillFollowsTheOverallFractionWithASixPointMinimum) {
    struct Case {
        WarmProgress progress;
        double fill;
    };
    const Case cases[] = {
        {{WarmProgress::Phase::checking, 0.9}, 6},
        {{WarmProgress::Phase::downloading, 0.5}, 400 * (0.7 * 0.5)},
        {{WarmProgress::Phase::downloading, 0.01}, 6},
        {{WarmProgress::Phase::ready, 0}, 400},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ModelProgress::fillWidth(400, ModelProgress::overall(c.progress)), c.fill)
            << WarmProgress::name(c.progress.phase);
    // The minimum holds up to 6 points exactly; a wider fill is its own width.
    EXPECT_DOUBLE_EQ(ModelProgress::fillWidth(100, 0.055), 6);
    EXPECT_DOUBLE_EQ(ModelProgress::fillWidth(100, 0.06), 6);
    EXPECT_DOUBLE_EQ(ModelProgress::fillWidth(100, 0.065), 6.5);
}

}  // namespace

TEST_F(SettingsPageLiveTest, TheSpeechModelRowNamesTheSetInUse) {
    AppState state;
    struct Case {
        std::string text, detail, shown;
    };
    for (const Case& c : {Case{"", "", "Parakeet TDT 0.6B v2 \u00B7 processor"},
                          Case{"Local model set \u00B7 demo-tdt-en", "/work/models/demo-tdt-en",
                               "Local model set \u00B7 demo-tdt-en"}}) {
        SettingsModel::Services s = services;
        s.speechModel = c.text;
        s.speechModelDetail = c.detail;
        SettingsPage page(state, nullptr, s);
        auto* row = page.findChild<QLabel*>("speechModel");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->text().toStdString(), c.shown);
        EXPECT_EQ(row->toolTip().toStdString(), c.detail);
    }
}
