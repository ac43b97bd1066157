#pragma once

#include "app/UI/ShortcutRecorderModel.hpp"

#include <QWidget>

#include <memory>

class QPushButton;
class QToolButton;

namespace wendlow {

// The custom-trigger control: the record button (the shortcut, "Record shortcut" or, while
// recording, a red dot and "Press a key or hold a modifier…") and the clear button.
// Keys are read through the desktop's key tap while recording.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    // `tapFactory` empty: the X11 key tap.
    explicit ShortcutRecorder(QWidget* parent = nullptr, ShortcutRecorderModel::TapFactory tapFactory = {});
    ~ShortcutRecorder() override;
    ShortcutRecorderModel& model() { return *model_; }
    QPushButton* recordButton() const { return record_; }
    QToolButton* clearButton() const { return clear_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    std::unique_ptr<ShortcutRecorderModel> model_;
    QPushButton* record_;
    QToolButton* clear_;
};

}  // namespace wendlow
