#include "app/UI/SettingsFormSwap.hpp"

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace wendlow {

void swapFormContent(QScrollArea& area, QWidget* content) {
    QWidget* old = area.widget();
    const int scroll = area.verticalScrollBar()->value();
    QString focused;
    if (QWidget* f = QApplication::focusWidget(); f && old && old->isAncestorOf(f)) focused = f->objectName();

    area.takeWidget();
    area.setWidget(content);
    if (old) old->deleteLater();

    auto restore = [bar = QPointer<QScrollBar>(area.verticalScrollBar()), scroll] {
        if (bar) bar->setValue(scroll);
    };
    restore();
    // The new layout may settle its height only once the event loop has run.
    QTimer::singleShot(0, &area, restore);
    if (!focused.isEmpty())
        if (auto* target = content->findChild<QWidget*>(focused)) target->setFocus(Qt::OtherFocusReason);
}

}  // namespace wendlow
