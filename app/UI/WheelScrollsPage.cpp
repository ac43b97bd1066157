#include "app/UI/WheelScrollsPage.hpp"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>

namespace wendlow {

namespace {

class WheelToParent : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return QObject::eventFilter(watched, event);
        // The drop-down never sees it: the nearest scroll area's viewport gets it instead.
        for (QWidget* w = qobject_cast<QWidget*>(watched); w; w = w->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget()); area && area->viewport() == w) {
                QCoreApplication::sendEvent(w, event);
                return true;
            }
        event->ignore();
        return true;
    }
};

}  // namespace

void letWheelScrollPage(QComboBox* combo) {
    if (!combo) return;
    combo->setFocusPolicy(Qt::StrongFocus);
    combo->installEventFilter(new WheelToParent(combo));
}

}  // namespace wendlow
