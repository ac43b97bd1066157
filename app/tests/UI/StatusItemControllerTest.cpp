#include "app/UI/StatusItemController.hpp"
#include "app/Store/HistoryStore.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/Defaults.hpp"

#include "../HUD/GuiTestSupport.hpp"
#include "TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include <csignal>
#include <cmath>
#include <cstdlib>

using namespace wendlow;
using P = AppState::Phase;

namespace {
class StatusItemTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    hudtest::GuiApp gui{false};
    platform::ManualMainQueue queue;
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    AppState state{&queue};
    std::unique_ptr<StatusItemController> item;
    void SetUp() override {
        Prefs::registerDefaults();
        state.warm = WarmProgress{WarmProgress::Phase::ready, 1};
        item = std::make_unique<StatusItemController>(state, nullptr,
                                                      StatusItemController::Environment{clock, &queue, true});
        queue.drain();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            clock->advance(platform::milliseconds(30));
            queue.drain();
        }
    }
};
}  // namespace

TEST_F(StatusItemTest, LooksAndLabelsFollowPhaseAndPause) {
    // No tray runs yet, and the icon is made all the same: it docks when a tray appears.
    EXPECT_TRUE(item->hasTray());
    EXPECT_EQ(item->accessibilityLabel(), "Wendlow");
    state.phase = P::listening(false);
    queue.drain();
    EXPECT_EQ(item->accessibilityLabel(), "Wendlow, listening");
    frames(4);
    const auto partWay = item->shown();
    EXPECT_NE(partWay, MenuBarIcon::Look::listening());
    EXPECT_GT(partWay.heights[3], BrandWave::glyphHeights()[3]);
    // A second change within 240 ms starts from where the first had got to.
    state.paused = true;
    queue.drain();
    EXPECT_EQ(item->accessibilityLabel(), "Wendlow, paused");
    frames(1);
    const double w = std::pow(1 - 1.0 / 8, 3);
    EXPECT_NEAR(item->shown().heights[3],
                partWay.heights[3] + (1 - w) * (MenuBarIcon::pausedHeights()[3] - partWay.heights[3]), 1e-9);
    frames(8);
    EXPECT_EQ(item->shown(), MenuBarIcon::Look::paused());

    state.paused = false;
    state.phase = P::processing();
    queue.drain();
    frames(9);
    EXPECT_EQ(item->accessibilityLabel(), "Wendlow, typing");
    EXPECT_EQ(item->shown(), MenuBarIcon::Look::processing());
    state.phase = P::done("x");
    queue.drain();
    frames(9);
    EXPECT_EQ(item->shown(), MenuBarIcon::Look::resting());
    state.phase = P::idle();
    queue.drain();
    EXPECT_EQ(clock->pendingTimers(), 0) << "the same look only refreshes the label";
}

TEST_F(StatusItemTest, MenuIsRebuiltOnEachOpeningAndPauseToggles) {
    item->menuNeedsUpdate();
    QStringList titles;
    for (QAction* a : item->menu()->actions()) titles << (a->isSeparator() ? "---" : a->text());
    EXPECT_EQ(titles, (QStringList{"Hold 🌐 to dictate", "---", "Open Wendlow", "Pause", "---", "Dictionary…",
                                   "Settings…", "Help", "---", "Quit Wendlow"}));
    EXPECT_FALSE(item->menu()->actions()[0]->isEnabled());
    EXPECT_EQ(item->menu()->actions()[3]->shortcut(), QKeySequence("Ctrl+P"));
    item->menu()->actions()[3]->trigger();
    EXPECT_TRUE(state.paused.get());
    item->menuNeedsUpdate();
    EXPECT_EQ(item->menu()->actions()[0]->text(), "Paused");
    EXPECT_EQ(item->menu()->actions()[3]->text(), "Resume");
    EXPECT_EQ(item->menu()->actions().size(), 10) << "the old items are removed";
    state.accessibilityMissing = true;
    item->menuNeedsUpdate();
    EXPECT_TRUE(item->menu()->actions()[0]->isEnabled());
}

TEST_F(StatusItemTest, RecentDictationsShowAsWrittenAndCopyWhole) {
    RecordingStore recordings(env.root() / "Recordings", env.root() / "Drag");
    HistoryStore history(env.root() / "Support", recordings);
    StatusItemController withHistory(state, &history, StatusItemController::Environment{clock, &queue, false});
    std::string copied;
    withHistory.actions.copy = [&](const std::string& t) { copied = t; };
    Dictation d;
    d.text = "Tom & Jerry\nsecond line";
    history.add(d);
    withHistory.menuNeedsUpdate();
    const auto actions = withHistory.menu()->actions();
    ASSERT_GE(actions.size(), 7);
    EXPECT_EQ(actions[5]->text().toStdString(), "Recent · click to copy");
    EXPECT_FALSE(actions[5]->isEnabled());
    // "&" is shown as itself, not taken as a mnemonic marker.
    EXPECT_EQ(actions[6]->text().toStdString(), "Tom && Jerry second line  ·  now");
    EXPECT_EQ(actions[6]->iconText().toStdString(), "Tom & Jerry second line  ·  now");
    actions[6]->trigger();
    EXPECT_EQ(copied, "Tom & Jerry\nsecond line");
}

// The Recent section lists the three newest dictations, newest first, whatever the Summary
// page is searching for or however far back it shows.
TEST_F(StatusItemTest, RecentDictationsAreTheNewestWhateverTheSummaryPageShows) {
    RecordingStore recordings(env.root() / "Recordings", env.root() / "Drag");
    HistoryStore history(env.root() / "Support", recordings);
    StatusItemController withHistory(state, &history, StatusItemController::Environment{clock, &queue, false});
    const auto now = std::chrono::system_clock::now();
    for (int i = 1; i <= 5; ++i) {
        Dictation d;
        d.text = "take " + std::to_string(i);
        d.date = now - std::chrono::minutes(10 - i);
        history.add(d);
    }
    auto recent = [&] {
        withHistory.menuNeedsUpdate();
        std::vector<std::string> titles;
        for (QAction* a : withHistory.menu()->actions())
            if (a->text().startsWith("take ")) titles.push_back(a->text().section("  ", 0, 0).toStdString());
        return titles;
    };
    const std::vector<std::string> newest{"take 5", "take 4", "take 3"};
    EXPECT_EQ(recent(), newest);
    history.setQuery("1");  // the Summary page finds only the oldest
    ASSERT_EQ(history.entries.get().size(), 1u);
    EXPECT_EQ(recent(), newest);
    history.setQuery("nothing like it");
    ASSERT_TRUE(history.entries.get().empty());
    EXPECT_EQ(recent(), newest) << "the section stays while a search finds nothing";
    history.setQuery("");
    history.setRange(HistoryStore::Range::today);
    EXPECT_EQ(recent(), newest);
}

TEST_F(StatusItemTest, HidingTheIconByPreferenceWorksAtOnce) {
    EXPECT_TRUE(item->itemVisible());
    platform::Defaults::standard().set(Prefs::Key::showMenuBarIcon, false);
    ASSERT_GT(queue.drainWaiting(std::chrono::milliseconds(2000)), 0);
    EXPECT_FALSE(item->itemVisible());
    platform::Defaults::standard().set(Prefs::Key::showMenuBarIcon, true);
    ASSERT_GT(queue.drainWaiting(std::chrono::milliseconds(2000)), 0);
    EXPECT_TRUE(item->itemVisible());
    // The controller keeps following the state meanwhile.
    state.phase = P::listening(true);
    queue.drain();
    EXPECT_EQ(item->accessibilityLabel(), "Wendlow, listening");
}

// The glyph reads on a light tray and on a dark one, whatever the theme: on each background
// some of its pixels stand out strongly, and its ink is the theme's text colour.
TEST(StatusItemGlyph, ReadsOnLightAndDarkTrays) {
    hudtest::GuiApp gui{false};
    auto luminance = [](QRgb c) { return (0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c)) / 255.0; };
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    for (const QPalette* palette : {&light, &dark}) {
        const QImage glyph = StatusItemController::trayGlyph(MenuBarIcon::Look::resting(), *palette);
        ASSERT_FALSE(glyph.isNull());
        for (const QColor background : {QColor(Qt::white), QColor(Qt::black), QColor(128, 128, 128)}) {
            QImage onTray(glyph.size(), QImage::Format_RGB32);
            onTray.fill(background);
            QPainter(&onTray).drawImage(0, 0, glyph);
            int standOut = 0;
            for (int y = 0; y < onTray.height(); ++y)
                for (int x = 0; x < onTray.width(); ++x)
                    if (std::abs(luminance(onTray.pixel(x, y)) - luminance(background.rgb())) > 0.4) ++standOut;
            EXPECT_GT(standOut, 12) << "background " << background.name().toStdString();
        }
        // The most opaque pixels carry the theme's text colour.
        int ink = 0;
        for (int y = 0; y < glyph.height(); ++y)
            for (int x = 0; x < glyph.width(); ++x) {
                const QColor c = QColor::fromRgba(glyph.pixel(x, y));
                if (c.alpha() == 255 && c.rgb() == palette->color(QPalette::WindowText).rgb()) ++ink;
            }
        EXPECT_GT(ink, 6);
    }
}

namespace {

// A system tray (trayer) on the test desktop, stopped again when the test ends.
struct Trayer {
    int pid = hudtest::startOnDisplay("exec trayer --edge top --align right --widthtype request");
    Trayer() = default;
    Trayer(const Trayer&) = delete;
    Trayer& operator=(const Trayer&) = delete;
    ~Trayer() {
        ::kill(pid, SIGTERM);
        hudtest::waitChild(pid);
    }
};

}  // namespace

// A tray that starts after the app still gets the icon.
TEST(StatusItemDesktopTest, ATrayStartedAfterTheAppShowsTheIcon) {
    HUD_REQUIRE_DESKTOP();
    if (std::system("command -v trayer >/dev/null 2>&1") != 0) GTEST_SKIP() << "trayer is not installed";
    test::TestEnvironment env;
    env.set("DISPLAY", hudtest::XDesktop::shared()->display());
    hudtest::GuiApp gui{true};
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "a tray is already running";
    Prefs::registerDefaults();
    AppState state;
    StatusItemController item(state, nullptr);
    ASSERT_TRUE(item.hasTray());
    const Trayer tray;
    EXPECT_TRUE(hudtest::spinUntil([&] { return QSystemTrayIcon::isSystemTrayAvailable(); },
                                   std::chrono::milliseconds(5000)))
        << "trayer did not take the tray";
    // Docked: the icon has a place on the screen.
    EXPECT_TRUE(hudtest::spinUntil([&] { return item.tray()->geometry().width() > 0; }, std::chrono::milliseconds(5000)))
        << "the icon never docked";
}

// With a real tray on the test desktop (trayer): the icon shows, and the preference hides and
// shows it at once.
TEST(StatusItemDesktopTest, TheTrayIconFollowsThePreferenceAtOnce) {
    HUD_REQUIRE_DESKTOP();
    if (std::system("command -v trayer >/dev/null 2>&1") != 0) GTEST_SKIP() << "trayer is not installed";
    test::TestEnvironment env;
    env.set("DISPLAY", hudtest::XDesktop::shared()->display());
    const Trayer tray;
    hudtest::GuiApp gui{true};
    ASSERT_TRUE(hudtest::spinUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); },
                                   std::chrono::milliseconds(5000)))
        << "trayer did not take the tray";
    Prefs::registerDefaults();
    AppState state;
    StatusItemController item(state, nullptr);
    ASSERT_TRUE(item.hasTray());
    EXPECT_FALSE(item.tray()->icon().isNull()) << "the brand glyph";
    EXPECT_TRUE(hudtest::spinUntil([&] { return item.tray()->isVisible(); }, std::chrono::milliseconds(2000)));
    EXPECT_EQ(item.tray()->toolTip().toStdString(), "Wendlow");

    platform::Defaults::standard().set(Prefs::Key::showMenuBarIcon, false);
    EXPECT_TRUE(hudtest::spinUntil([&] { return !item.tray()->isVisible(); }, std::chrono::milliseconds(2000)));
    platform::Defaults::standard().set(Prefs::Key::showMenuBarIcon, true);
    EXPECT_TRUE(hudtest::spinUntil([&] { return item.tray()->isVisible(); }, std::chrono::milliseconds(2000)));

    // The menu is built when it opens.
    item.menu()->popup(QPoint(10, 10));
    EXPECT_TRUE(hudtest::spinUntil([&] { return !item.menu()->actions().isEmpty(); }, std::chrono::milliseconds(2000)));
    EXPECT_EQ(item.menu()->actions().back()->text().toStdString(), "Quit Wendlow");
    item.menu()->close();
}
