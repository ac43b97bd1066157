#pragma once

#include "app/UI/PrivacyPage.hpp"
#include "platform/Signal.hpp"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;

namespace wendlow {

class HistoryStore;
class DictionaryStore;
class RecordingStore;

// Where the Privacy page's data lives and how it reaches the desktop.
struct PrivacyViewServices {
    std::filesystem::path support;     // the data folder
    std::filesystem::path historyDB;   // "history.sqlite" in it
    std::filesystem::path dictionary;  // "dictionary.json" in it
    std::filesystem::path logFolder;   // removed by "Delete Everything"
    std::filesystem::path home;        // shown as "~"
    std::function<bool()> keepRecordings;
    // This computer has an on-device language model for smart cleanup. Empty: it has one.
    std::function<bool()> languageModel;
    std::function<void()> resetPrefs;
    // Title, message, action button; true to go ahead. Empty: a message box.
    std::function<bool(const QString&, const QString&, const QString&)> confirm;
    // Selects files in the file manager; opens a folder when given one folder.
    std::function<void(const std::vector<std::filesystem::path>&)> reveal;

    // The application's own folders and preferences.
    static PrivacyViewServices standard();
};

// The Privacy page: what happens to audio and text, where the data is and how much, and
// the two deletions.
class PrivacyView : public QWidget {
    Q_OBJECT
public:
    PrivacyView(HistoryStore& history, DictionaryStore& dictionary, RecordingStore& recordings,
                PrivacyViewServices services, QWidget* parent = nullptr);

    // Texts shown, in order (tests, accessibility).
    QStringList sectionTitles() const { return sections_; }
    QStringList howItWorksTexts() const { return howTexts_; }
    QString locationText() const;  // the whole path (the label may show it shortened)
    QString historyText() const;
    QString dictionaryText() const;
    // Empty when the Recordings row is absent.
    QString recordingsText() const;
    QPushButton* deleteRecordingsButton() const { return deleteRecordings_; }
    QPushButton* deleteEverythingButton() const { return deleteEverything_; }

    // Actions, as the buttons run them.
    void reveal();
    void deleteRecordings();
    void requestDeleteEverything();

    void rebuild();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRebuild();

    HistoryStore& history_;
    DictionaryStore& dictionary_;
    RecordingStore& recordings_;
    PrivacyViewServices services_;
    std::vector<platform::Subscription> subscriptions_;
    bool pending_ = false;

    QScrollArea* scroll_ = nullptr;
    QStringList sections_;
    QStringList howTexts_;
    QLabel* location_ = nullptr;
    QLabel* historyCount_ = nullptr;
    QLabel* dictionaryCount_ = nullptr;
    QLabel* recordings_label_ = nullptr;
    QPushButton* deleteRecordings_ = nullptr;
    QPushButton* deleteEverything_ = nullptr;
};

}  // namespace wendlow
