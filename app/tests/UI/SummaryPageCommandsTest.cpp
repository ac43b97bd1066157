// The Summary page as a user drives it: the Edit menu's Copy, Delete and Select All through
// the menu bar's shortcuts and items, and the search field typed key by key.

#include "QtFixture.hpp"
#include "app/Store/HistoryStore.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/UI/HistoryRow.hpp"
#include "app/UI/HistoryView.hpp"
#include "app/UI/MainMenu.hpp"
#include "app/UI/Placeholder.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Pasteboard/Pasteboard.hpp"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <chrono>

using namespace wendlow;
namespace fs = std::filesystem;

namespace {

class EditMenuSummary : public test::QtTest {
protected:
    void SetUp() override {
        QtTest::SetUp();
        const auto support = root() / "data" / "Wendlow";
        fs::create_directories(support);
        recordings = std::make_unique<RecordingStore>(support / "Recordings", root() / "cache" / "Drag");
        history = std::make_unique<HistoryStore>(support, *recordings);
        const auto now = std::chrono::system_clock::now();
        for (int i = 2; i >= 0; --i) {
            Dictation d;
            d.text = "Dictation number " + std::to_string(i);
            d.date = now - std::chrono::hours(i) - std::chrono::minutes(1);
            history->add(d);
        }
        pump();
        HistoryViewServices s;
        s.pasteboard = &pasteboard;
        s.center = &center;
        s.confirm = [](const QString&, const QString&, const QString&) { return true; };
        s.now = [now] { return now; };
        window = std::make_unique<QMainWindow>();
        view = new HistoryView(*history, s);
        window->setCentralWidget(view);
        MainMenu::install(*window->menuBar(), [](MainMenu::Action a) { MainMenu::performStandard(a); });
        window->resize(760, 700);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        pump();
        ASSERT_EQ(view->rows().size(), 3u);
    }
    void TearDown() override {
        window.reset();
        history.reset();
        recordings.reset();
        QtTest::TearDown();
    }

    QAction* editItem(const QString& title) const {
        for (QAction* m : window->menuBar()->actions())
            if (m->menu() && m->menu()->title() == "Edit")
                for (QAction* a : m->menu()->actions())
                    if (a->text() == title) return a;
        return nullptr;
    }
    std::string clipboard() { return pasteboard.string().value_or("<nothing>"); }
    void press(QWidget* w, Qt::Key k) {
        QTest::keyClick(w, k, Qt::ControlModifier);
        pump();
    }

    platform::NotificationCenter center;
    platform::MemoryPasteboard pasteboard;
    std::unique_ptr<RecordingStore> recordings;
    std::unique_ptr<HistoryStore> history;
    std::unique_ptr<QMainWindow> window;
    HistoryView* view = nullptr;
};

TEST_F(EditMenuSummary, CopyTakesTheSelectedRowsByShortcutAndByMenu) {
    view->select(view->rows()[1]->dictation().id);
    view->setFocus();
    pump();
    press(view, Qt::Key_C);
    EXPECT_EQ(clipboard(), "Dictation number 1");

    view->select(view->rows()[0]->dictation().id, Qt::ControlModifier);
    QAction* copy = editItem("Copy");
    ASSERT_NE(copy, nullptr);
    copy->trigger();
    pump();
    EXPECT_EQ(clipboard(), "Dictation number 0\nDictation number 1");
}

TEST_F(EditMenuSummary, SelectAllThenDeleteEmptiesThePageByShortcutAndByMenu) {
    view->setFocus();
    pump();
    press(view, Qt::Key_A);
    EXPECT_EQ(view->selection().size(), 3u);
    for (auto* row : view->rows()) EXPECT_TRUE(row->selected());
    press(view, Qt::Key_C);
    EXPECT_EQ(clipboard(), "Dictation number 0\nDictation number 1\nDictation number 2");

    view->select(view->rows()[2]->dictation().id);
    QAction* del = editItem("Delete");
    ASSERT_NE(del, nullptr);
    del->trigger();
    pump();
    ASSERT_EQ(view->rows().size(), 2u);
    EXPECT_EQ(history->all().size(), 2u);

    editItem("Select All")->trigger();
    pump();
    EXPECT_EQ(view->selection().size(), 2u);
    del->trigger();
    pump();
    EXPECT_TRUE(view->rows().empty());
    EXPECT_TRUE(history->all().empty());
}

// With the search field focused the commands are the field's own: the rows stay as they are.
TEST_F(EditMenuSummary, TheSearchFieldKeepsItsOwnEditing) {
    QLineEdit* field = view->searchField();
    field->setFocus();
    pump();
    QTest::keyClicks(field, "Dict");
    pump();
    ASSERT_EQ(field->text(), "Dict");
    editItem("Select All")->trigger();
    pump();
    EXPECT_EQ(field->selectedText(), "Dict");
    EXPECT_TRUE(view->selection().empty());
    editItem("Delete")->trigger();
    pump();
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(history->all().size(), 3u);
}

// Typed a key at a time, the field's whole text is named, whether or not the matches changed
// on the last key; the magnifier stands clear above the title line.
TEST_F(EditMenuSummary, NoResultsNamesTheWholeQueryTypedKeyByKey) {
    QLineEdit* field = view->searchField();
    field->setFocus();
    QTest::keyClicks(field, "zzqx");
    pump();
    Placeholder* none = view->placeholder();
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->title(), QString::fromUtf8("No Results for \u201Czzqx\u201D"));
    const auto labels = none->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_GE(labels.size(), 2);
    QLabel* image = labels[0];
    QLabel* title = none->findChild<QLabel*>("placeholderTitle");
    ASSERT_NE(title, nullptr);
    ASSERT_FALSE(image->pixmap().isNull());
    const QSize drawn = image->pixmap().deviceIndependentSize().toSize();
    EXPECT_LE(drawn.height(), image->height());
    // The lowest row of the symbol's own pixels lies above the title's text.
    const QImage picture = none->grab().toImage();
    int lowest = -1;
    for (int y = image->geometry().top(); y <= title->geometry().bottom() && y < picture.height(); ++y)
        for (int x = image->geometry().left(); x <= image->geometry().right(); ++x)
            if (y < title->geometry().top() && qAlpha(picture.pixel(x, y)) > 0 &&
                picture.pixel(x, y) != picture.pixel(0, 0))
                lowest = y;
    EXPECT_GE(lowest, image->geometry().top()) << "the symbol draws nothing";
    EXPECT_LT(image->geometry().bottom(), title->geometry().top()) << "the symbol runs into the title";
    QTest::keyClick(field, Qt::Key_Backspace);
    pump();
    EXPECT_EQ(view->placeholder()->title(), QString::fromUtf8("No Results for \u201Czzq\u201D"));
}

}  // namespace
