#pragma once

#include <QMessageBox>
#include <QString>

#include <memory>

namespace wendlow {

// The confirmation of a destructive action ("Clear all 12 dictations?"). The question is the
// dialog's own heading, so it is always whole: a window manager cuts a title bar that is wider
// than the dialog. The title bar names the application; Cancel is the default button.
struct ConfirmDialog {
    ConfirmDialog() = delete;

    static std::unique_ptr<QMessageBox> make(const QString& question, const QString& message, const QString& action,
                                             QWidget* parent);
    // Shows the dialog until it is answered; true when the action was chosen.
    static bool ask(const QString& question, const QString& message, const QString& action, QWidget* parent);
};

}  // namespace wendlow
