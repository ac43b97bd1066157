#include "app/UI/HistoryRow.hpp"

#include "app/UI/AppIcons.hpp"
#include "app/UI/Fmt.hpp"
#include "app/UI/HistoryPage.hpp"
#include "app/UI/RecordingDrag.hpp"
#include "app/UI/Symbols.hpp"
#include "app/Store/RecordingStore.hpp"

#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace wendlow {

namespace {

QLabel* caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText).darker(120));
    l->setPalette(p);
    return l;
}

// Up to three lines of `text` at `width`, the third ending in an ellipsis when more follows.
QString threeLines(const QString& text, const QFont& font, int width) {
    QStringList out;
    const QStringList paragraphs = text.split('\n');
    QFontMetrics fm(font);
    bool more = false;
    for (int p = 0; p < paragraphs.size(); ++p) {
        if (out.size() == 3) {
            more = true;
            break;
        }
        QTextLayout layout(paragraphs[p], font);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            if (out.size() == 3) {
                more = true;
                break;
            }
            out << paragraphs[p].mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (paragraphs[p].isEmpty() && out.size() < 3) out << QString();
    }
    if (more && !out.isEmpty()) {
        QString last = out.last();
        const QString ellipsis = QString::fromUtf8("…");
        while (!last.isEmpty() && fm.horizontalAdvance(last + ellipsis) > width) last.chop(1);
        out.last() = last + ellipsis;
    }
    return out.join('\n');
}

QToolButton* iconButton(const std::string& symbol, const QString& help, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIcon(Symbols::icon(symbol));
    b->setFixedSize(24, 24);
    b->setToolTip(help);
    b->setAccessibleName(help);
    return b;
}

}  // namespace

HistoryRow::HistoryRow(Dictation d, bool copied, bool playing, bool selected, Actions actions, QWidget* parent,
                       AppIcons* icons)
    : QWidget(parent), d_(std::move(d)), copied_(copied), playing_(playing), selected_(selected),
      actions_(std::move(actions)) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);

    auto* iconBox = new QVBoxLayout();
    iconBox->setContentsMargins(0, 1, 0, 0);
    iconBox->addWidget(new AppIconView(d_.bundleID, 24, this, icons));
    iconBox->addStretch(1);
    row->addLayout(iconBox);

    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(false);
    // The three lines are broken at the label's own width (see eventFilter), so the row
    // takes the width it is given.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text_->setMinimumWidth(60);
    text_->installEventFilter(this);
    text_->setText(threeLines(QString::fromStdString(d_.text), text_->font(), 520));
    text_->setToolTip(QString());
    text_->setObjectName("rowText");
    column->addWidget(text_);

    facts_ = new QWidget(this);
    auto* line = new QHBoxLayout(facts_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(5);
    auto dot = [&] { line->addWidget(caption(QString::fromUtf8("·"), facts_)); };
    line->addWidget(caption(QString::fromStdString(d_.appName), facts_));
    dot();
    line->addWidget(caption(QString::fromStdString(HistoryPage::shortTimeText(d_.date)), facts_));
    dot();
    line->addWidget(caption(QString::fromStdString(HistoryPage::wordsText(d_.words)), facts_));
    dot();
    line->addWidget(caption(QString::fromStdString(Fmt::duration(d_.seconds)), facts_));
    if (d_.latencyMs) {
        dot();
        auto* l = caption(QString::fromStdString(HistoryPage::latencyText(*d_.latencyMs)), facts_);
        l->setToolTip("Key-up to text inserted");
        line->addWidget(l);
    }
    if (d_.audioURL) {
        dot();
        play_ = new QToolButton(facts_);
        play_->setAutoRaise(true);
        play_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        play_->setText(playing_ ? "Stop" : "Play");
        play_->setIcon(Symbols::icon(playing_ ? "stop.fill" : "play.fill"));
        play_->setIconSize(QSize(12, 12));
        QFont pf = play_->font();
        pf.setPointSizeF(pf.pointSizeF() * 0.85);
        pf.setWeight(QFont::DemiBold);
        play_->setFont(pf);
        QPalette pp = play_->palette();
        pp.setColor(QPalette::ButtonText, brandViolet());
        play_->setPalette(pp);
        connect(play_, &QToolButton::clicked, this, [this] {
            if (actions_.onPlay) actions_.onPlay();
        });
        line->addWidget(play_);
        wave_ = caption(QString(), nullptr);
        wave_->setPixmap(Symbols::icon("waveform").pixmap(12, 12));
        wave_->setContentsMargins(2, 0, 2, 0);
        // The mark is the shared recording drag source: a press on it starts a drag (and
        // never selects the row), a move of more than 4 points hands out the named file.
        waveDrag_ = new DragSourceView(wave_, facts_);
        waveDrag_->url = *d_.audioURL;
        waveDrag_->fileName = RecordingStore::fileName(d_.text);
        waveDrag_->store = actions_.recordings;
        waveDrag_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        line->addWidget(waveDrag_);
    }
    line->addStretch(1);
    column->addWidget(facts_);
    row->addLayout(column, 1);

    controls_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(controls_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    copy_ = iconButton(copied_ ? "checkmark" : "doc.on.doc", "Copy", controls_);
    delete_ = iconButton("trash", "Delete", controls_);
    connect(copy_, &QToolButton::clicked, this, [this] {
        if (actions_.onCopy) actions_.onCopy();
    });
    connect(delete_, &QToolButton::clicked, this, [this] {
        if (actions_.onDelete) actions_.onDelete();
    });
    buttons->addWidget(copy_);
    buttons->addWidget(delete_);
    QSizePolicy keep = controls_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);  // the text never reflows when the controls appear
    controls_->setSizePolicy(keep);
    row->addWidget(controls_, 0, Qt::AlignVCenter);
    updateControls();
}

QString HistoryRow::textShown() const { return text_->text(); }

QString HistoryRow::factsText() const {
    QStringList parts;
    for (auto* w : facts_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w == waveDrag_) {
            parts << "[waveform]";
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            parts << l->text();
        } else if (auto* b = qobject_cast<QToolButton*>(w)) {
            parts << b->text();
        }
    }
    return parts.join(' ');
}

bool HistoryRow::controlsVisible() const { return hover_ || copied_; }

void HistoryRow::setHovered(bool on) {
    if (hover_ == on) return;
    hover_ = on;
    updateControls();
}

void HistoryRow::updateControls() {
    controls_->setVisible(controlsVisible());
    if (waveDrag_) {
        waveDrag_->setToolTip(hover_ ? "Drag into a message to send the recording" : QString());
        waveDrag_->setCursor(hover_ ? Qt::OpenHandCursor : Qt::ArrowCursor);
    }
    update();
}

void HistoryRow::enterEvent(QEnterEvent*) { setHovered(true); }
void HistoryRow::leaveEvent(QEvent*) { setHovered(false); }

void HistoryRow::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && actions_.onPress) actions_.onPress(e->modifiers());
    QWidget::mousePressEvent(e);
}

QStringList HistoryRow::menuItems() const {
    QStringList items{"Copy"};
    if (d_.audioURL) items << "Show Recording in Files";
    items << "Delete";
    return items;
}

void HistoryRow::triggerMenuItem(const QString& title) {
    if (title == "Copy" && actions_.onCopy) actions_.onCopy();
    else if (title == "Show Recording in Files" && d_.audioURL && actions_.onReveal) actions_.onReveal();
    else if (title == "Delete" && actions_.onDelete) actions_.onDelete();
}

void HistoryRow::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    for (const auto& item : menuItems()) menu.addAction(item);
    if (QAction* chosen = menu.exec(e->globalPos())) triggerMenuItem(chosen->text());
}

bool HistoryRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_ && event->type() == QEvent::Resize) {
        const QString shown = threeLines(QString::fromStdString(d_.text), text_->font(), text_->contentsRect().width());
        if (shown != text_->text()) text_->setText(shown);
    }
    return QWidget::eventFilter(watched, event);
}

void HistoryRow::setSelected(bool on) {
    if (selected_ == on) return;
    selected_ = on;
    update();
}

void HistoryRow::paintEvent(QPaintEvent*) {
    if (!selected_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    QColor c = brandViolet();
    c.setAlphaF(0.14f);
    p.fillPath(path, c);
}

}  // namespace wendlow
