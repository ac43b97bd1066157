#include "LayoutCheck.hpp"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTextDocument>

#include <filesystem>
#include <sstream>

namespace wendlow::test {

namespace {

std::string name(const QWidget* w) {
    std::ostringstream out;
    out << w->metaObject()->className();
    if (!w->objectName().isEmpty()) out << " \"" << w->objectName().toStdString() << "\"";
    if (auto* l = qobject_cast<const QLabel*>(w); l && !l->text().isEmpty())
        out << " '" << l->text().left(40).toStdString() << "'";
    if (auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty())
        out << " '" << b->text().left(40).toStdString() << "'";
    return out.str();
}

std::string rect(const QRect& r) {
    std::ostringstream out;
    out << r.width() << "x" << r.height() << "+" << r.x() << "+" << r.y();
    return out.str();
}

// Widgets a scroll area moves around inside its viewport: they may reach beyond it.
bool insideScrolledContent(const QWidget* w, const QWidget* window) {
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p)
            return true;
    return false;
}

// Parts a composite control lays out itself (a scroll area's bars and corner, a combo's
// popup pieces): their parent is the control, not a layout.
bool internalPart(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QComboBox*>(p)) return true;
    if (qobject_cast<const QScrollBar*>(w)) return true;
    const QWidget* parent = w->parentWidget();
    return parent && parent->objectName().startsWith("qt_scrollarea");
}

bool hasPixmap(const QLabel* l) { return !l->pixmap().isNull(); }

void checkText(const QLabel* l, std::vector<std::string>& out) {
    if (l->wordWrap() || l->text().isEmpty() || hasPixmap(l)) return;
    if (l->property("elides").toBool()) return;  // elides on purpose (one-line status texts)
    const QRect room = l->contentsRect();
    int needed = 0;
    if (Qt::mightBeRichText(l->text()) && l->textFormat() != Qt::PlainText) {
        QTextDocument doc;
        doc.setDefaultFont(l->font());
        doc.setHtml(l->text());
        doc.setDocumentMargin(0);
        needed = int(doc.idealWidth());
    } else {
        for (const QString& line : l->text().split('\n'))
            needed = std::max(needed, l->fontMetrics().horizontalAdvance(line));
    }
    if (needed > room.width() + 1)
        out.push_back(name(l) + ": text needs " + std::to_string(needed) + " px, has " + std::to_string(room.width()));
    const int lines = int(l->text().count('\n')) + 1;
    if (lines * l->fontMetrics().height() > room.height() + 2)
        out.push_back(name(l) + ": text needs " + std::to_string(lines * l->fontMetrics().height()) +
                      " px of height, has " + std::to_string(room.height()));
}

void checkWrapped(const QLabel* l, std::vector<std::string>& out) {
    if (!l->wordWrap() || l->text().isEmpty()) return;
    const int needed = l->heightForWidth(l->width());
    if (needed > l->height() + 1)
        out.push_back(name(l) + ": wrapped text needs " + std::to_string(needed) + " px of height at width " +
                      std::to_string(l->width()) + ", has " + std::to_string(l->height()));
}

void checkIcon(const QWidget* w, std::vector<std::string>& out) {
    QPixmap pixmap;
    if (auto* l = qobject_cast<const QLabel*>(w); l && hasPixmap(l)) pixmap = l->pixmap();
    if (auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->icon().isNull())
        pixmap = b->icon().pixmap(b->iconSize().isValid() ? b->iconSize() : QSize(16, 16));
    if (auto* b = qobject_cast<const QAbstractButton*>(w); b && b->icon().isNull() && b->property("needsIcon").toBool())
        out.push_back(name(w) + ": no icon");
    if (pixmap.isNull()) return;
    if (isBlank(pixmap.toImage())) out.push_back(name(w) + ": blank icon");
}

}  // namespace

std::vector<std::string> layoutFaults(QWidget& window) {
    std::vector<std::string> out;
    const QRect bounds = window.rect();
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window) || w->isWindow()) continue;
        QWidget* parent = w->parentWidget();
        const bool scrolled = insideScrolledContent(w, &window);
        const QRect inWindow(w->mapTo(&window, QPoint(0, 0)), w->size());
        if (!scrolled && !bounds.contains(inWindow))
            out.push_back(name(w) + " " + rect(inWindow) + " reaches past the window " + rect(bounds));
        const bool scrollContent = parent && qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) &&
                                   static_cast<QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent;
        if (parent && !scrollContent && !internalPart(w) && !parent->rect().contains(w->geometry()))
            out.push_back(name(w) + " " + rect(w->geometry()) + " is cut by its parent " + name(parent) + " " +
                          rect(parent->rect()));
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget() && area->widget()->isVisible()) {
            if (area->widget()->width() > area->viewport()->width())
                out.push_back(name(w) + ": content " + std::to_string(area->widget()->width()) +
                              " px wide in a viewport of " + std::to_string(area->viewport()->width()));
            if (area->horizontalScrollBar()->isVisible()) out.push_back(name(w) + ": scrolls sideways");
        }
        // No widget under a layout is smaller than it can be drawn in.
        const QSize hint = w->minimumSizeHint();
        const QSizePolicy policy = w->sizePolicy();
        if (!internalPart(w) && parent && parent->layout() && hint.isValid()) {
            const bool ignoreW = policy.horizontalPolicy() == QSizePolicy::Ignored;
            const bool ignoreH = policy.verticalPolicy() == QSizePolicy::Ignored;
            if ((!ignoreW && w->width() < std::min(hint.width(), w->maximumWidth())) ||
                (!ignoreH && !w->hasHeightForWidth() && w->height() < std::min(hint.height(), w->maximumHeight())))
                out.push_back(name(w) + " " + rect(w->geometry()) + " is smaller than its minimum " +
                              std::to_string(hint.width()) + "x" + std::to_string(hint.height()));
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            checkText(l, out);
            checkWrapped(l, out);
        }
        checkIcon(w, out);
    }
    return out;
}

std::string joined(const std::vector<std::string>& faults) {
    std::string s;
    for (const auto& f : faults) s += "\n  " + f;
    return s;
}

bool isBlank(const QImage& image, QRect area) { return colourCount(image, area, 2) < 2; }

int colourCount(const QImage& image, QRect area, int limit) {
    if (area.isNull()) area = image.rect();
    area = area.intersected(image.rect());
    QSet<QRgb> seen;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            seen.insert(image.pixel(x, y));
            if (seen.size() >= limit) return int(seen.size());
        }
    return int(seen.size());
}

QImage saveScreenshot(QWidget& w, const std::string& name) {
    const auto folder = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(folder);
    const QImage image = w.grab().toImage();
    image.save(QString::fromStdString((folder / (name + ".png")).string()));
    return image;
}

}  // namespace wendlow::test
