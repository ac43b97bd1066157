#pragma once

// moc cannot parse the C++20 library headers these bring in.
#ifndef Q_MOC_RUN
#include "app/Store/Dictation.hpp"
#endif

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace wendlow {

class AppIcons;
class DragSourceView;
class RecordingStore;

// One dictation of the Summary page's list: the application's icon, the text (three lines
// at most), the facts line with the recording's play button and waveform mark, and the
// copy and delete buttons that show while the pointer is over the row or it was just copied.
class HistoryRow : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onCopy;
        std::function<void()> onDelete;
        std::function<void()> onPlay;    // toggles this dictation's recording
        std::function<void()> onReveal;  // shows the recording file
        // Where the readable-name link handed out by a drag of the waveform mark is made
        // (RecordingStore::standard() when null).
        const RecordingStore* recordings = nullptr;
        // A press on the row (selection), with the keyboard modifiers.
        std::function<void(Qt::KeyboardModifiers)> onPress;
    };

    HistoryRow(Dictation d, bool copied, bool playing, bool selected, Actions actions, QWidget* parent = nullptr,
               AppIcons* icons = nullptr);

    const Dictation& dictation() const { return d_; }
    bool hovered() const { return hover_; }
    void setHovered(bool on);
    bool controlsVisible() const;
    // The texts shown, for tests and accessibility.
    QString textShown() const;
    QString factsText() const;
    QToolButton* copyButton() const { return copy_; }
    QToolButton* deleteButton() const { return delete_; }
    QToolButton* playButton() const { return play_; }
    QLabel* waveformMark() const { return wave_; }
    // The drag source around the mark (the shared recording drag).
    DragSourceView* waveformDrag() const { return waveDrag_; }
    bool selected() const { return selected_; }
    // Marks the row selected or not, in place (the row survives a press that selects it).
    void setSelected(bool on);
    // The context menu's items, in order.
    QStringList menuItems() const;
    void triggerMenuItem(const QString& title);

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void updateControls();

    Dictation d_;
    bool copied_;
    bool playing_;
    bool selected_;
    Actions actions_;
    bool hover_ = false;
    QLabel* text_ = nullptr;
    QWidget* facts_ = nullptr;
    QToolButton* play_ = nullptr;
    QLabel* wave_ = nullptr;
    DragSourceView* waveDrag_ = nullptr;
    QWidget* controls_ = nullptr;
    QToolButton* copy_ = nullptr;
    QToolButton* delete_ = nullptr;
};

}  // namespace wendlow
