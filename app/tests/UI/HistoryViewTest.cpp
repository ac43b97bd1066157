#include "app/UI/HistoryView.hpp"

#include "QtFixture.hpp"
#include "app/Store/RecordingPlayer.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/UI/HistoryRow.hpp"
#include "app/UI/Placeholder.hpp"
#include "app/UI/RecordingDrag.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Pasteboard/Pasteboard.hpp"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

using namespace wendlow;
namespace fs = std::filesystem;

namespace {

struct NullPlayer : AudioFilePlayer {
    void stop() override {}
};

class HistoryViewTest : public test::QtTest {
protected:
    void SetUp() override {
        QtTest::SetUp();
        support = root() / "data" / "Wendlow";
        fs::create_directories(support);
        recordings = std::make_unique<RecordingStore>(support / "Recordings", root() / "cache" / "Drag");
        history = std::make_unique<HistoryStore>(support, *recordings);
        player = std::make_unique<RecordingPlayer>(
            *recordings, [](const fs::path&, std::function<void()>) { return std::make_unique<NullPlayer>(); },
            center);
    }
    void TearDown() override {
        view.reset();
        player.reset();
        history.reset();
        recordings.reset();
        QtTest::TearDown();
    }

    HistoryView& open() {
        HistoryViewServices s;
        s.player = player.get();
        s.recordings = recordings.get();
        s.pasteboard = &pasteboard;
        s.center = &center;
        s.clock = &clock;
        s.main = &platform::MainQueue::shared();
        if (!realConfirm)
            s.confirm = [this](const QString& title, const QString& message, const QString& action) {
                asked << title << message << action;
                return answer;
            };
        if (!realExportPanel)
            s.chooseExportFile = [this](const QString& name) -> std::optional<fs::path> {
                suggested = name;
                return exportTo;
            };
        s.now = [this] { return now; };
        view = std::make_unique<HistoryView>(*history, s);
        view->resize(760, 900);
        view->show();
        pump();
        return *view;
    }

    // Adds `n` dictations, one an hour back from `now`.
    void addDictations(int n, int hoursApart = 1) {
        for (int i = n - 1; i >= 0; --i) {
            Dictation d;
            d.text = "Dictation number " + std::to_string(i);
            d.date = now - std::chrono::hours(hoursApart * i) - std::chrono::minutes(1);
            d.appName = "Editor";
            d.seconds = 12;
            history->add(d);
        }
        pump();
    }

    Date now = std::chrono::system_clock::now();
    fs::path support;
    platform::VirtualClock clock;
    platform::NotificationCenter center;
    platform::MemoryPasteboard pasteboard;
    std::unique_ptr<RecordingStore> recordings;
    std::unique_ptr<HistoryStore> history;
    std::unique_ptr<RecordingPlayer> player;
    std::unique_ptr<HistoryView> view;
    QStringList asked;
    bool answer = true;
    bool realConfirm = false;  // the real dialog instead of the recorded answer
    bool realExportPanel = false;  // the real save panel instead of `exportTo`
    QString suggested;
    std::optional<fs::path> exportTo;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST_F(HistoryViewTest, EmptyHistoryShowsStatisticsAndTheEmptyStateWithExportDisabled) {
    auto& v = open();
    EXPECT_TRUE(v.showsEmptyFace());
    EXPECT_TRUE(v.statsShown());
    ASSERT_NE(v.placeholder(), nullptr);
    EXPECT_EQ(v.placeholder()->title(), "No dictations yet");
    EXPECT_EQ(v.placeholder()->description(),
              QString::fromUtf8("Hold \U0001F310 anywhere, say something, and it'll show up here."));
    EXPECT_FALSE(v.exportButton()->isEnabled());
    EXPECT_EQ(v.clearButton(), nullptr);
    EXPECT_TRUE(v.statsTexts().contains("0s"));
    EXPECT_TRUE(v.statsTexts().contains(QString::fromUtf8("Hold \U0001F310 anywhere and start talking.")));
    screenshot(v, "summary-empty");
}

TEST_F(HistoryViewTest, DictationsGroupByDayAndLoadMoreCountsWhatIsLeft) {
    addDictations(25, 3);  // 25 dictations three hours apart: today, yesterday and earlier days
    history->reload();     // as at start: the first page
    auto& v = open();
    EXPECT_FALSE(v.showsEmptyFace());
    EXPECT_TRUE(v.exportButton()->isEnabled());
    ASSERT_GE(v.sectionLabels().size(), 2);
    EXPECT_EQ(v.sectionLabels()[0], "Today");
    EXPECT_EQ(v.rows().size(), 10u);
    ASSERT_NE(v.loadMoreButton(), nullptr);
    EXPECT_EQ(v.loadMoreButton()->text(), QString::fromUtf8("Show 10 more · 15 earlier"));
    screenshot(v, "summary");
    v.loadMoreButton()->click();
    pump();
    EXPECT_EQ(v.rows().size(), 20u);
    ASSERT_NE(v.loadMoreButton(), nullptr);
    EXPECT_EQ(v.loadMoreButton()->text(), "Show the 5 earlier");
    EXPECT_TRUE(v.sectionLabels().contains("Yesterday"));
    // Rows keep the store's order inside and across days.
    EXPECT_EQ(v.rows().front()->dictation().text, "Dictation number 0");
}

TEST_F(HistoryViewTest, SearchHidesTheStatisticsAndNamesTheQueryWhenNothingMatches) {
    addDictations(3);
    auto& v = open();
    EXPECT_TRUE(v.statsShown());
    v.searchField()->setText("zebra");
    pump();
    EXPECT_FALSE(v.statsShown());
    ASSERT_NE(v.placeholder(), nullptr);
    EXPECT_EQ(v.placeholder()->title(), QString::fromUtf8("No Results for “zebra”"));
    EXPECT_TRUE(v.rows().empty());
    screenshot(v, "summary-no-results");
    v.searchField()->setText("number 1");
    pump();
    ASSERT_EQ(v.rows().size(), 1u);
    EXPECT_EQ(v.rows()[0]->dictation().text, "Dictation number 1");
    v.searchField()->clear();
    pump();
    EXPECT_TRUE(v.statsShown());
    EXPECT_EQ(v.rows().size(), 3u);
}

TEST_F(HistoryViewTest, RangeWithoutDictationsSaysSoAndTheRangeButtonsFollowTheStore) {
    Dictation old;
    old.text = "long ago";
    old.date = now - std::chrono::hours(24 * 20);
    history->add(old);
    history->reload();
    auto& v = open();
    EXPECT_TRUE(v.rangeButton(HistoryStore::Range::week)->isChecked());
    ASSERT_NE(v.placeholder(), nullptr);
    EXPECT_EQ(v.placeholder()->title(), "Nothing in the last 7 days");
    EXPECT_EQ(v.placeholder()->description(), "Pick a wider range above.");
    v.rangeButton(HistoryStore::Range::month)->click();
    pump();
    EXPECT_EQ(history->range(), HistoryStore::Range::month);
    EXPECT_EQ(v.rows().size(), 1u);
    EXPECT_EQ(v.placeholder(), nullptr);
}

TEST_F(HistoryViewTest, ExportWritesEachOfTheFourFormatsByExtension) {
    addDictations(2);
    auto& v = open();
    for (const char* name : {"out.txt", "out.md", "out.CSV", "out.json"}) {
        exportTo = root() / name;
        v.exportButton()->click();
        pump();
        EXPECT_EQ(suggested, "Wendlow history");
        const std::string bytes = slurp(*exportTo);
        ASSERT_FALSE(bytes.empty()) << name;
        const std::string ext = fs::path(name).extension().string();
        if (ext == ".txt") {
            EXPECT_NE(bytes.find(" · Editor\nDictation number 0\n"), std::string::npos);
        } else if (ext == ".md") {
            EXPECT_EQ(bytes.rfind("# Wendlow history\n\n", 0), 0u);
        } else if (ext == ".CSV") {
            EXPECT_EQ(bytes.rfind("date,app,seconds,words,text\n", 0), 0u);
        }
        if (ext == ".json") {
            auto j = nlohmann::json::parse(bytes);
            ASSERT_EQ(j.size(), 2u);
            EXPECT_EQ(j[0]["text"], "Dictation number 0");
        }
    }
    // A cancelled panel writes nothing.
    exportTo.reset();
    v.exportButton()->click();
    pump();
}

// The real save panel opens in the documents folder (home without one), never in the folder
// the process was started from, with the suggested name; what it writes is the whole history,
// whatever the page is searching for.
TEST_F(HistoryViewTest, ExportPanelOpensInDocumentsAndWritesEverythingDespiteTheSearch) {
    addDictations(3);
    realExportPanel = true;
    auto& v = open();
    v.searchField()->setText("number 1");
    pump();
    ASSERT_EQ(v.rows().size(), 1u);
    const fs::path home = root() / "home", documents = home / "Documents";
    fs::create_directories(home);
    for (const bool withDocuments : {true, false}) {
        SCOPED_TRACE(withDocuments ? "a documents folder" : "none");
        if (withDocuments) fs::create_directories(documents);
        else fs::remove_all(documents);
        const fs::path folder = withDocuments ? documents : home;
        QString opened, name;
        QTimer::singleShot(0, [&] {
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!panel) return;
            opened = panel->directory().absolutePath();
            if (auto* field = panel->findChild<QLineEdit*>("fileNameEdit")) name = field->text();
            panel->selectFile(QString::fromStdString((folder / "mine.csv").string()));
            QMetaObject::invokeMethod(panel, "accept");
        });
        v.exportButton()->click();
        pump();
        EXPECT_EQ(fs::path(opened.toStdString()), folder);
        EXPECT_EQ(name, "Wendlow history.txt");
        const std::string bytes = slurp(folder / "mine.csv");
        EXPECT_EQ(bytes.rfind("date,app,seconds,words,text\n", 0), 0u);
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(bytes.find("\"Dictation number " + std::to_string(i) + "\""), std::string::npos) << i;
    }
    EXPECT_NE(fs::current_path(), home) << "the folder is not the working one by chance";
}

TEST_F(HistoryViewTest, RowsCopyPlayAndDeleteAndClearAsksFirst) {
    addDictations(3);
    Dictation withAudio;
    withAudio.text = "with a recording";
    withAudio.date = now;
    withAudio.latencyMs = 412;
    history->add(withAudio);
    const auto file = recordings->location(withAudio.id);
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "aac";
    history->attachAudio(withAudio.id, file);
    auto& v = open();
    ASSERT_EQ(v.rows().size(), 4u);
    HistoryRow* top = v.rows()[0];
    ASSERT_EQ(top->dictation().id, withAudio.id);
    EXPECT_NE(top->factsText().indexOf("412 ms"), -1);
    EXPECT_EQ(top->menuItems(), (QStringList{"Copy", "Show Recording in Files", "Delete"}));
    EXPECT_EQ(v.rows()[1]->menuItems(), (QStringList{"Copy", "Delete"}));

    // Copy: the clipboard and the row's copied state.
    EXPECT_FALSE(v.rows()[1]->controlsVisible());
    v.rows()[1]->copyButton()->click();
    pump();
    EXPECT_EQ(pasteboard.string(), "Dictation number 0");
    EXPECT_TRUE(v.rows()[1]->controlsVisible());
    clock.advance(std::chrono::milliseconds(1200));
    pump();
    EXPECT_EQ(v.copiedID(), std::nullopt);
    EXPECT_FALSE(v.rows()[1]->controlsVisible());

    // Play: the row turns to Stop through the player's notification.
    top = v.rows()[0];  // the rows were drawn again
    ASSERT_NE(top->playButton(), nullptr);
    EXPECT_EQ(top->playButton()->text(), "Play");
    top->playButton()->click();
    pump();
    EXPECT_EQ(v.playingID(), withAudio.id);
    EXPECT_EQ(v.rows()[0]->playButton()->text(), "Stop");
    v.rows()[0]->playButton()->click();
    pump();
    EXPECT_EQ(v.rows()[0]->playButton()->text(), "Play");

    // Delete through the row.
    v.rows()[1]->deleteButton()->click();
    pump();
    EXPECT_EQ(history->all().size(), 3u);

    // Selection, the Copy and Delete commands.
    v.select(v.rows()[1]->dictation().id);
    v.select(v.rows()[2]->dictation().id, Qt::ControlModifier);
    EXPECT_EQ(v.copySelection(), "Dictation number 1\nDictation number 2");
    v.deleteSelection();
    pump();
    EXPECT_EQ(history->all().size(), 1u);
    EXPECT_TRUE(v.selection().empty());

    // Clear History asks; cancelling keeps everything, confirming clears.
    answer = false;
    v.clearButton()->click();
    pump();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0], "Clear all 1 dictations?");
    EXPECT_EQ(asked[2], "Clear History");
    EXPECT_EQ(history->all().size(), 1u);
    answer = true;
    v.clearButton()->click();
    pump();
    EXPECT_TRUE(history->all().empty());
    EXPECT_TRUE(v.showsEmptyFace());
}

// The real confirmation: the question whole on one line as its heading (the title bar only
// names the application, so a window manager cutting it cuts nothing that matters), the
// message below it, Cancel as the default; cancelling keeps the history, the action clears it.
TEST_F(HistoryViewTest, ClearHistoryAsksWithTheWholeQuestion) {
    addDictations(12);
    realConfirm = true;
    auto& v = open();
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        QString heading, informative, title, defaultButton, action;
        int headingFits = -1;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            title = box->windowTitle();
            informative = box->informativeText();
            auto* label = box->findChild<QLabel*>("qt_msgbox_label");
            if (label) {
                heading = label->text();
                headingFits = label->width() >= label->fontMetrics().horizontalAdvance(heading) &&
                              label->height() < 2 * label->fontMetrics().lineSpacing();
            }
            if (box->defaultButton()) defaultButton = box->defaultButton()->text();
            for (auto* b : box->buttons())
                if (box->buttonRole(b) == QMessageBox::DestructiveRole) action = b->text();
            for (auto* b : box->buttons())
                if (box->buttonRole(b) == (confirm ? QMessageBox::DestructiveRole : QMessageBox::RejectRole)) b->click();
        });
        v.clearButton()->click();
        pump();
        EXPECT_EQ(heading, QString("Clear all 12 dictations?"));
        EXPECT_EQ(headingFits, 1) << "the question on one line, whole";
        EXPECT_EQ(title, QString("Wendlow"));
        EXPECT_TRUE(informative.startsWith("This only affects Wendlow's history on this computer.")) << informative.toStdString();
        EXPECT_EQ(defaultButton, QString("Cancel"));
        EXPECT_EQ(action, QString("Clear History"));
        EXPECT_EQ(history->all().empty(), confirm);
    }
}

TEST_F(HistoryViewTest, RowFactsAndHoverControls) {
    Dictation d;
    d.text = "one\ntwo\nthree\nfour\nfive";
    d.appName = "Mail";
    d.date = now;
    d.seconds = 12;
    history->add(d);
    auto& v = open();
    ASSERT_EQ(v.rows().size(), 1u);
    HistoryRow* row = v.rows()[0];
    EXPECT_EQ(row->textShown(), QString::fromUtf8("one\ntwo\nthree…"));
    const QString facts = row->factsText();
    EXPECT_TRUE(facts.startsWith(QString::fromUtf8("Mail · ")));
    EXPECT_TRUE(facts.endsWith(QString::fromUtf8("· 5 words · 12s"))) << facts.toStdString();
    EXPECT_EQ(row->playButton(), nullptr);
    EXPECT_FALSE(row->controlsVisible());
    row->setHovered(true);
    EXPECT_TRUE(row->controlsVisible());
    row->setHovered(false);
    EXPECT_FALSE(row->controlsVisible());
}

TEST_F(HistoryViewTest, PressingARowSelectsItInPlaceAndTheMarkIsTheRecordingDragSource) {
    addDictations(2);
    Dictation withAudio;
    withAudio.text = "Send this one as audio please";
    withAudio.date = now;
    history->add(withAudio);
    const auto file = recordings->location(withAudio.id);
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "aac";
    history->attachAudio(withAudio.id, file);
    auto& v = open();
    ASSERT_EQ(v.rows().size(), 3u);
    QPointer<HistoryRow> top = v.rows()[0];
    ASSERT_NE(top->waveformDrag(), nullptr);
    EXPECT_EQ(top->waveformDrag()->url, file);
    EXPECT_EQ(top->waveformDrag()->fileName, RecordingStore::fileName(withAudio.text));
    EXPECT_EQ(top->waveformDrag()->store, recordings.get());
    EXPECT_NE(top->factsText().indexOf("[waveform]"), -1);

    // A press on the row selects it; the row (and its gesture) survives.
    const QPointF at(top->width() / 2.0, top->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, top->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(top.data(), &press);
    pump();
    ASSERT_FALSE(top.isNull()) << "the pressed row was destroyed before the gesture could go on";
    EXPECT_TRUE(top->selected());
    EXPECT_FALSE(v.rows()[1]->selected());
    EXPECT_EQ(v.rows()[0], top.data());

    // A press on the waveform mark belongs to the drag source: it selects nothing.
    QPointer<HistoryRow> second = v.rows()[1];
    QMouseEvent onMark(QEvent::MouseButtonPress, QPointF(3, 3), top->waveformDrag()->mapToGlobal(QPointF(3, 3)),
                       Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(top->waveformDrag(), &onMark);
    pump();
    EXPECT_TRUE(top->selected());
    EXPECT_FALSE(second->selected());
}

TEST_F(HistoryViewTest, RowTextBreaksAtTheRowsOwnWidth) {
    Dictation d;
    d.text = "A long dictation that goes on and on about the release, the notes, the fixes that made it in and "
             "the ones that did not, so that it needs more than one line at any sensible width of the window.";
    d.date = now;
    history->add(d);
    auto& v = open();
    ASSERT_EQ(v.rows().size(), 1u);
    HistoryRow* row = v.rows()[0];
    for (int width : {900, 620, 480}) {
        v.resize(width, 900);
        pump();
        QLabel* text = row->findChild<QLabel*>("rowText");
        ASSERT_NE(text, nullptr);
        int widest = 0;
        for (const QString& line : row->textShown().split('\n'))
            widest = std::max(widest, text->fontMetrics().horizontalAdvance(line));
        EXPECT_LE(widest, text->contentsRect().width()) << width;
        EXPECT_GE(widest, text->contentsRect().width() - 120) << "lines use the width they have: " << width;
        EXPECT_LE(row->mapTo(&v, QPoint(row->width(), 0)).x(), v.width()) << width;
    }
}
