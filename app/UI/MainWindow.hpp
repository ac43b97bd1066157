#pragma once

#include "app/UI/MainTab.hpp"
#include "platform/Signal.hpp"

#include <QAbstractButton>
#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QLabel;
class QStackedLayout;
class QLabel;
class QAction;
class QVBoxLayout;

namespace platform {
class NotificationCenter;
}

namespace wendlow {

class AppState;
class HistoryStore;
class DictionaryStore;
class RecordingStore;
class RecordingPlayer;
class PackCatalog;

// What the main window's pages are built from. The stores live as long as the process.
struct MainWindowContext {
    AppState& state;
    HistoryStore& history;
    DictionaryStore& dictionary;
    RecordingStore& recordings;
    RecordingPlayer* player = nullptr;
    PackCatalog* packs = nullptr;  // the word packs; the application's own when null
    platform::NotificationCenter* center = nullptr;  // the default centre when null
};

// Builds a page of the main window, fresh each time its tab is selected.
using PageFactory = std::function<QWidget*(QWidget* parent)>;

// One tab of the sidebar: symbol and title, the brand colour behind the selected one.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRow(MainTab tab, QWidget* parent = nullptr);
    MainTab tab() const { return tab_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    MainTab tab_;
};

// The speech-model line under the sidebar.
class StatusFooter : public QWidget {
    Q_OBJECT
public:
    explicit StatusFooter(AppState& state, QWidget* parent = nullptr);
    QString text() const;
    QColor dotColor() const { return dot_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    AppState& state_;
    QLabel* label_;
    QString full_;
    QColor dot_;
    std::vector<platform::Subscription> subscriptions_;
};

// The application's main window: the sidebar (brand row, the five tabs, status footer)
// and the selected page under its title and a "How to use" button. Kept, not destroyed, when
// closed.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowContext context, MainTab initial = MainTab::history, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Plugs in a page (the Style and Settings pages come from elsewhere). Takes effect the
    // next time the tab is selected, at once when it is the one shown.
    void setPageFactory(MainTab tab, PageFactory factory);

    // Selects a tab; selecting the one shown changes nothing (its page keeps its state).
    void select(MainTab tab);
    MainTab tab() const { return tab_; }
    QWidget* currentPage() const { return page_; }
    SidebarRow* sidebarRow(MainTab tab) const;
    StatusFooter* statusFooter() const { return footer_; }
    QAction* howToUseAction() const { return howToUse_; }
    QWidget* sidebar() const { return sidebar_; }

    // Brings the window to the front, showing it if needed.
    void present();

    static constexpr int sidebarMin = 180, sidebarIdeal = 200, sidebarMax = 240;

protected:
    void closeEvent(QCloseEvent*) override;

private:
    PageFactory defaultFactory(MainTab tab);
    void showPage();

    MainWindowContext context_;
    platform::NotificationCenter& center_;
    std::map<MainTab, PageFactory> factories_;
    MainTab tab_;
    QWidget* sidebar_ = nullptr;
    std::map<MainTab, SidebarRow*> rows_;
    StatusFooter* footer_ = nullptr;
    QWidget* detail_ = nullptr;
    QVBoxLayout* detailLayout_ = nullptr;
    QWidget* page_ = nullptr;
    QAction* howToUse_ = nullptr;
    QLabel* pageTitle_ = nullptr;
    platform::Subscription showTab_;
};

}  // namespace wendlow
