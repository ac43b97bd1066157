#include "app/UI/MainWindow.hpp"

#include "FilePackCatalog.hpp"
#include "QtFixture.hpp"
#include "app/App/AppState.hpp"
#include "app/Store/DictionaryStore.hpp"
#include "app/Store/HistoryStore.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Support/Notifications.hpp"
#include "app/UI/DictionaryView.hpp"
#include "app/UI/HistoryView.hpp"
#include "app/UI/LegalNoticesView.hpp"
#include "app/UI/PrivacyView.hpp"
#include "platform/NotificationCenter.hpp"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>

#include <fstream>

using namespace wendlow;
namespace fs = std::filesystem;

namespace {

class MainWindowTest : public test::QtTest {
protected:
    void SetUp() override {
        QtTest::SetUp();
        support = root() / "data" / "Wendlow";
        fs::create_directories(support / "Packs");
        fs::create_directories(root() / "res");
        std::ofstream(root() / "res" / "developer-tools.txt") << "kubectl\nnpm\n";
        std::ofstream(root() / "res" / "internet-slang.txt") << "lol\n";
        state = std::make_unique<AppState>();
        recordings = std::make_unique<RecordingStore>(support / "Recordings", root() / "cache" / "Drag");
        history = std::make_unique<HistoryStore>(support, *recordings);
        dictionary = std::make_unique<DictionaryStore>(support / "dictionary.json");
        packs = std::make_unique<test::FilePackCatalog>(root() / "res", support / "Packs");
    }
    void TearDown() override {
        window.reset();
        QtTest::TearDown();
    }
    MainWindow& open(MainTab tab = MainTab::history) {
        window = std::make_unique<MainWindow>(
            MainWindowContext{*state, *history, *dictionary, *recordings, nullptr, packs.get(), &center}, tab);
        window->show();
        pump();
        return *window;
    }
    void addSample() {
        const auto now = std::chrono::system_clock::now();
        const char* texts[] = {"Ship the release notes after lunch.", "Remind Ada about the design review",
                               "Kubernetes pods restart when the config map changes.",
                               "Dinner at eight, table for four."};
        // Oldest first, as they were dictated.
        for (int i = 3; i >= 0; --i) {
            const char* t = texts[i];
            Dictation d;
            d.text = t;
            d.appName = i % 2 ? "Mail" : "Text Editor";
            d.date = now - std::chrono::hours(14 * i) - std::chrono::minutes(3);
            d.seconds = 4.5 + i;
            d.latencyMs = 300 + 40 * i;
            history->add(d);
        }
        dictionary->add("Kubernetes");
        dictionary->add("Ada Lovelace");
        pump();
    }

    fs::path support;
    platform::NotificationCenter center;
    std::unique_ptr<AppState> state;
    std::unique_ptr<RecordingStore> recordings;
    std::unique_ptr<HistoryStore> history;
    std::unique_ptr<DictionaryStore> dictionary;
    std::unique_ptr<test::FilePackCatalog> packs;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

TEST_F(MainWindowTest, SidebarSelectsPagesAndTheSelectedOneKeepsItsState) {
    auto& w = open();
    EXPECT_EQ(w.windowTitle(), "Summary");
    EXPECT_NE(dynamic_cast<HistoryView*>(w.currentPage()), nullptr);
    EXPECT_TRUE(w.sidebarRow(MainTab::history)->isChecked());
    EXPECT_GE(w.sidebar()->minimumWidth(), MainWindow::sidebarMin);
    EXPECT_LE(w.sidebar()->maximumWidth(), MainWindow::sidebarMax);

    auto* page = static_cast<HistoryView*>(w.currentPage());
    page->searchField()->setText("typed");
    w.sidebarRow(MainTab::history)->click();
    pump();
    EXPECT_EQ(w.currentPage(), page);
    EXPECT_EQ(page->searchField()->text(), "typed");

    w.sidebarRow(MainTab::dictionary)->click();
    pump();
    EXPECT_EQ(w.windowTitle(), "Dictionary");
    EXPECT_NE(dynamic_cast<DictionaryView*>(w.currentPage()), nullptr);
    EXPECT_FALSE(w.sidebarRow(MainTab::history)->isChecked());
    w.sidebarRow(MainTab::history)->click();
    pump();
    // A page is built anew: the typed search is gone.
    EXPECT_TRUE(static_cast<HistoryView*>(w.currentPage())->searchField()->text().isEmpty());
}

// Each page's row shows a drawing of what the page is, not a stock "information" or monitor
// icon of the style, and no two rows look alike.
TEST_F(MainWindowTest, SidebarRowsShowTheirOwnIcons) {
    auto& w = open();
    std::vector<QImage> stock;
    for (auto sp : {QStyle::SP_MessageBoxInformation, QStyle::SP_FileDialogInfoView, QStyle::SP_ComputerIcon,
                    QStyle::SP_FileDialogDetailedView, QStyle::SP_FileDialogListView})
        stock.push_back(qApp->style()->standardIcon(sp).pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32));
    std::vector<QImage> seen;
    for (MainTab tab : {MainTab::history, MainTab::dictionary, MainTab::style, MainTab::settings, MainTab::privacy}) {
        SCOPED_TRACE(title(tab));
        const QImage icon = w.sidebarRow(tab)->icon().pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(icon.isNull());
        int ink = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) ink += qAlpha(icon.pixel(x, y)) > 128;
        EXPECT_GT(ink, 30) << "drawn";
        for (const auto& s : stock) EXPECT_NE(icon, s);
        for (const auto& other : seen) EXPECT_NE(icon, other);
        seen.push_back(icon);
    }
}

// The window's top: the sidebar runs from the top edge, and the detail column opens with the
// page's title and the "How to use" button at its right, with no band across the window.
TEST_F(MainWindowTest, TheTopIsThePagesTitleAndHowToUseBesideTheSidebar) {
    auto& w = open();
    w.resize(860, 560);
    pump();
    const QRect side(w.sidebar()->mapTo(&w, QPoint(0, 0)), w.sidebar()->size());
    EXPECT_LE(side.top(), 0);
    EXPECT_GE(side.bottom(), w.height() - 1);
    auto* help = w.findChild<QToolButton*>("howToUse");
    ASSERT_NE(help, nullptr);
    const QRect button(help->mapTo(&w, QPoint(0, 0)), help->size());
    EXPECT_GT(button.left(), side.right());
    EXPECT_LT(button.bottom(), 56);
    EXPECT_GT(button.right(), w.width() - 48);
    EXPECT_FALSE(help->icon().isNull());
    auto* title = w.findChild<QLabel*>("pageTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Summary");
    w.sidebarRow(MainTab::privacy)->click();
    pump();
    EXPECT_EQ(title->text(), "Privacy");
}

TEST_F(MainWindowTest, ShowTabNotificationSwitchesOnlyForATabValue) {
    auto& w = open();
    center.post(wendlowShowTab, std::string("settings"));
    pump();
    EXPECT_EQ(w.tab(), MainTab::history);
    center.post(wendlowShowTab);
    pump();
    EXPECT_EQ(w.tab(), MainTab::history);
    center.post(wendlowShowTab, MainTab::settings);
    pump();
    EXPECT_EQ(w.tab(), MainTab::settings);
    EXPECT_EQ(w.windowTitle(), "Settings");
}

TEST_F(MainWindowTest, PluggedPagesReplaceTheStandIns) {
    auto& w = open(MainTab::style);
    auto* standIn = w.currentPage();
    w.setPageFactory(MainTab::style, [](QWidget* parent) {
        auto* l = new QLabel("Style page", parent);
        l->setObjectName("pluggedStyle");
        return l;
    });
    EXPECT_NE(w.currentPage(), standIn);
    EXPECT_EQ(w.currentPage()->objectName(), "pluggedStyle");
    w.setPageFactory(MainTab::settings, [](QWidget* parent) { return new QLabel("Settings page", parent); });
    w.select(MainTab::settings);
    EXPECT_EQ(static_cast<QLabel*>(w.currentPage())->text(), "Settings page");
}

TEST_F(MainWindowTest, HowToUsePostsShowOnboardingAndTheFooterFollowsTheWarmUp) {
    auto& w = open();
    int shown = 0;
    auto sub = center.addObserver(wendlowShowOnboarding, [&](const platform::Notification&) { ++shown; });
    EXPECT_EQ(w.howToUseAction()->toolTip(), "How to use Wendlow");
    w.howToUseAction()->trigger();
    pump();
    EXPECT_EQ(shown, 1);

    EXPECT_EQ(w.statusFooter()->text(), QString::fromUtf8("Checking…"));
    state->warm.set({WarmProgress::Phase::downloading, 0.3});
    state->warmError.set(std::string("The model download failed: no network connection was found anywhere"));
    pump();
    EXPECT_EQ(w.statusFooter()->text(), "The model download failed: no network connection was found anywhere");
    EXPECT_EQ(w.statusFooter()->dotColor(), QColor(255, 59, 48));
    state->warm.set({WarmProgress::Phase::ready, 1.0});
    state->warmError.set(std::nullopt);
    pump();
    EXPECT_EQ(w.statusFooter()->text(), "On-device, ready");
    EXPECT_EQ(w.statusFooter()->dotColor(), QColor(52, 199, 89));
}

TEST_F(MainWindowTest, ClosingKeepsTheWindowAndItsTab) {
    auto& w = open(MainTab::privacy);
    w.close();
    pump();
    EXPECT_FALSE(w.isVisible());
    w.present();
    pump();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.tab(), MainTab::privacy);
}

TEST_F(MainWindowTest, ScreenshotOfEachPage) {
    addSample();
    state->warm.set({WarmProgress::Phase::ready, 1.0});
    auto& w = open();
    for (MainTab t : allMainTabs) {
        w.select(t);
        pump();
        const auto file = screenshot(w, "main-" + rawValue(t));
        EXPECT_GT(fs::file_size(file), 1000u) << rawValue(t);
    }
    LegalNoticesView legal(QString("Wendlow is free software.\n\n") + QString("Line of the notice.\n").repeated(40),
                           nullptr);
    legal.show();
    pump();
    EXPECT_EQ(legal.size(), QSize(440, 300));
    EXPECT_TRUE(legal.doneButton()->isDefault());
    screenshot(legal, "legal-notices");
    key(&legal, Qt::Key_Return);
    EXPECT_EQ(legal.result(), QDialog::Accepted);
    EXPECT_FALSE(legal.isVisible());
}
