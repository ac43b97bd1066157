#pragma once

// moc cannot parse the C++20 library headers these bring in.
#ifndef Q_MOC_RUN
#include "app/Store/Dictation.hpp"
#include "app/Store/HistoryStore.hpp"
#include "app/UI/EditCommandTarget.hpp"
#include "app/UI/HistoryPage.hpp"
#include "platform/Signal.hpp"
#endif

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QScrollArea;

namespace platform {
class Pasteboard;
class NotificationCenter;
class Clock;
class MainQueue;
}  // namespace platform

namespace wendlow {

class HistoryRow;
class Placeholder;
class RecordingPlayer;
class RecordingStore;
class AppIcons;

// What the Summary page uses besides the history store. Every member may be left empty;
// the page then uses the desktop's own (clipboard, dialogs, file manager).
struct HistoryViewServices {
    RecordingPlayer* player = nullptr;
    RecordingStore* recordings = nullptr;
    platform::Pasteboard* pasteboard = nullptr;
    platform::NotificationCenter* center = nullptr;
    platform::Clock* clock = nullptr;
    platform::MainQueue* main = nullptr;
    AppIcons* icons = nullptr;
    // Asks before a destructive action: title, message, action button; true to go ahead.
    std::function<bool(const QString&, const QString&, const QString&)> confirm;
    // The save panel of the export: the suggested name; none when cancelled.
    std::function<std::optional<std::filesystem::path>(const QString&)> chooseExportFile;
    // Shows a file in the file manager.
    std::function<void(const std::filesystem::path&)> reveal;
    // The time "Today" and "Yesterday" are judged against.
    std::function<Date()> now;
};

// The Summary page: the statistics, the dictations grouped by day with paging, search,
// range, export, and copy, play and delete on each row.
class HistoryView : public QWidget, public EditCommandTarget {
    Q_OBJECT
public:
    HistoryView(HistoryStore& history, HistoryViewServices services = {}, QWidget* parent = nullptr);
    ~HistoryView() override;

    // Actions, as the controls run them.
    void copy(const Dictation& d);
    // The whole history, whatever the search and range, to a file chosen in a save panel.
    void exportHistory();
    // Where the export's panel opens: the user's documents folder, or home without one.
    static std::filesystem::path exportFolder();
    void deleteSelection();   // the Delete command
    QString copySelection();  // the Copy command; returns the text put on the clipboard
    void selectAllShown();    // the Select All command: every row on the page

    // The Edit menu's commands, with the page (not a text field) focused.
    void copyCommand() override { copySelection(); }
    void deleteCommand() override { deleteSelection(); }
    void selectAllCommand() override { selectAllShown(); }
    void requestClear();      // "Clear History…" with its confirmation
    void select(const platform::Uuid& id, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    const std::set<platform::Uuid>& selection() const { return selection_; }
    std::optional<platform::Uuid> copiedID() const { return copied_->id(); }
    std::optional<platform::Uuid> playingID() const { return playingID_; }

    // What is shown (tests, accessibility).
    bool showsEmptyFace() const { return emptyFace_; }
    bool statsShown() const { return statsShown_; }
    Placeholder* placeholder() const { return placeholder_; }
    QStringList sectionLabels() const { return sectionLabels_; }
    std::vector<HistoryRow*> rows() const { return rows_; }
    QPushButton* loadMoreButton() const { return loadMore_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* exportButton() const { return export_; }
    QLineEdit* searchField() const { return search_; }
    QToolButton* rangeButton(HistoryStore::Range r) const;
    QStringList statsTexts() const { return statsTexts_; }

    // Rebuilds the content from the store now (normally it follows the store's changes).
    void rebuild();

protected:
    void keyPressEvent(QKeyEvent*) override;

private:
    void scheduleRebuild();
    QWidget* buildStats();
    void putOnClipboard(const std::string& text);
    bool confirm(const QString& title, const QString& message, const QString& action);

    HistoryStore& history_;
    HistoryViewServices services_;
    std::unique_ptr<HistoryPage::CopiedFeedback> copied_;
    std::set<platform::Uuid> selection_;
    std::optional<platform::Uuid> playingID_;
    std::optional<platform::Uuid> anchor_;
    std::vector<platform::Subscription> subscriptions_;
    bool rebuildPending_ = false;

    QLineEdit* search_ = nullptr;
    QToolButton* rangeButtons_[4] = {};
    QPushButton* export_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    bool emptyFace_ = false;
    bool statsShown_ = false;
    Placeholder* placeholder_ = nullptr;
    QStringList sectionLabels_;
    QStringList statsTexts_;
    std::vector<HistoryRow*> rows_;
    QPushButton* loadMore_ = nullptr;
    QPushButton* clear_ = nullptr;
};

}  // namespace wendlow
