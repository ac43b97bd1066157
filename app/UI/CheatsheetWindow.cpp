#include "app/UI/CheatsheetWindow.hpp"

#include "app/UI/BrandWordmark.hpp"
#include "app/UI/CheatsheetContent.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace wendlow {

namespace {

QPointer<QWidget>& theWindow() {
    static QPointer<QWidget> window;
    return window;
}

QLabel* label(const std::string& text, QWidget* parent, double scale = 1.0, int weight = QFont::Normal,
              bool secondary = false) {
    auto* l = new QLabel(QString::fromStdString(text), parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QFont f = l->font();
    if (scale != 1.0) f.setPointSizeF(f.pointSizeF() * scale);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

}  // namespace

CheatsheetView::CheatsheetView(const CheatsheetContent& content, QWidget* parent) : QWidget(parent) {
    setObjectName("cheatsheet");
    setFixedWidth(460);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(26, 26, 26, 26);
    stack->setSpacing(18);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(label(content.title, this, 1.4, QFont::DemiBold));
    header->addWidget(label(content.subtitle, this, 1.0, QFont::Normal, true));
    stack->addLayout(header);

    for (const auto& group : content.groups) {
        auto* box = new QVBoxLayout;
        box->setSpacing(8);
        auto* title = label(CheatsheetContent::capitals(group.title), this, 0.85, QFont::DemiBold, true);
        QFont f = title->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        title->setFont(f);
        box->addWidget(title);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setColumnMinimumWidth(0, 190);
        int row = 0;
        for (const auto& r : group.rows) {
            auto* phrase = label(r.phrase, this, 1.0, QFont::Medium);
            phrase->setFixedWidth(190);
            phrase->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            grid->addWidget(phrase, row, 0);
            // The meaning takes the whole remaining width of its cell, so its wrapped height
            // is the height it is given.
            auto* meaning = label(r.meaning, this, 1.0, QFont::Normal, true);
            meaning->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            grid->addWidget(meaning, row, 1);
            ++row;
        }
        grid->setColumnStretch(1, 1);
        box->addLayout(grid);
        stack->addLayout(box);
    }
    stack->addWidget(label(content.footnote, this, 0.95, QFont::Normal, true));
}

QWidget* CheatsheetWindow::window() { return theWindow().data(); }

void CheatsheetWindow::show() {
    auto& window = theWindow();
    if (!window) {
        auto* view = new CheatsheetView(CheatsheetContent::build());
        view->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        view->setWindowTitle(QString());
        QPalette palette = view->palette();
        palette.setColor(QPalette::Highlight, toQColor(BrandColor::violet));
        view->setPalette(palette);
        view->setAttribute(Qt::WA_DeleteOnClose, false);
        // 460 points wide, as tall as the wrapped text needs.
        QLayout* layout = view->layout();
        const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(460) : view->sizeHint().height();
        view->setFixedSize(460, height);
        if (auto* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            view->move(area.center() - QPoint(view->width() / 2, view->height() / 2));
        }
        window = view;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace wendlow
