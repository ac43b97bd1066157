#pragma once

#include <QDialog>

class QTextBrowser;
class QPushButton;

namespace wendlow {

// The legal notices sheet: the heading, the notice text (scrollable, selectable) and a
// "Done" button that is the default action. Fixed at 440 × 300.
class LegalNoticesView : public QDialog {
    Q_OBJECT
public:
    explicit LegalNoticesView(QWidget* parent = nullptr);
    // The notice given instead of the application's own.
    LegalNoticesView(const QString& notice, QWidget* parent);

    QTextBrowser* text() const { return text_; }
    QPushButton* doneButton() const { return done_; }

private:
    QTextBrowser* text_;
    QPushButton* done_;
};

}  // namespace wendlow
