#include "app/UI/OnboardingWindow.hpp"

#include "app/UI/ApplicationIcon.hpp"
#include "app/UI/BrandWave.hpp"
#include "app/UI/Symbols.hpp"
#include "app/UI/BrandWordmark.hpp"
#include "app/UI/OnboardingProgress.hpp"
#include "app/UI/ShortcutRecorder.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QGraphicsDropShadowEffect>
#include <QIcon>
#include <QImage>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace wendlow {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The bar of the model progress: a 6-point track with the accent fill, never narrower than
// its own height so that 0% still shows a dot.
class ProgressTrack : public QWidget {
public:
    ProgressTrack(double fraction, QWidget* parent) : QWidget(parent), fraction_(fraction) {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    double fillWidth() const { return ModelProgress::fillWidth(width(), fraction_); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor track = palette().color(QPalette::WindowText);
        track.setAlphaF(0.16f);
        p.setBrush(track);
        p.drawRoundedRect(QRectF(rect()), 3, 3);
        p.setBrush(palette().color(QPalette::Highlight));
        p.drawRoundedRect(QRectF(0, 0, fillWidth(), height()), 3, 3);
    }

private:
    double fraction_;
};

QWidget* progressBlock(const WarmProgress& progress, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName("modelProgress");
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 2, 0, 0);
    v->setSpacing(10);
    auto* stages = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(ModelProgress::stageLabels[static_cast<std::size_t>(i)], block);
        const auto look = ModelProgress::labelLook(i, progress.phase);
        QFont f = l->font();
        f.setPointSizeF(12);
        f.setWeight(look == ModelProgress::LabelLook::current ? QFont::DemiBold : QFont::Medium);
        l->setFont(f);
        if (look == ModelProgress::LabelLook::done) l->setStyleSheet("color: green;");
        else if (look == ModelProgress::LabelLook::upcoming) l->setForegroundRole(QPalette::PlaceholderText);
        stages->addWidget(l);
        if (i < 2) stages->addWidget(new QLabel("\u203A", block));
    }
    stages->addStretch();
    auto* percent = new QLabel(q(ModelProgress::percentText(progress)), block);
    percent->setObjectName("percent");
    stages->addWidget(percent);
    v->addLayout(stages);
    auto* bar = new ProgressTrack(ModelProgress::overall(progress), block);
    bar->setObjectName("bar");
    v->addWidget(bar);
    auto* detailRow = new QHBoxLayout;
    auto* detail = new QLabel(q(ModelProgress::detail(progress)), block);
    detail->setObjectName("detail");
    detailRow->addWidget(detail);
    detailRow->addStretch();
    detailRow->addWidget(new QLabel("Runs on the processor", block));
    v->addLayout(detailRow);
    return block;
}

// The application's icon at 84 × 84 with its drop shadow: the desktop's window icon when the
// application set one, else the brand mark in white on a violet tile.
QLabel* heroIcon(QWidget* parent) {
    constexpr int side = 84;
    const QPixmap pixmap = applicationIcon(side);
    auto* label = new QLabel(parent);
    label->setObjectName("appIcon");
    label->setPixmap(pixmap);
    label->setFixedSize(side, side);
    auto* shadow = new QGraphicsDropShadowEffect(label);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.35f));
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 8);
    label->setGraphicsEffect(shadow);
    return label;
}

// The step card's badge: a 40 × 40 circle, green when the step is done, else the accent
// colour, faint; the symbol on it in full colour, 16 points.
QPixmap stepBadge(const std::string& symbol, bool done, qreal ratio) {
    ratio = std::max<qreal>(ratio, 2);
    QPixmap pixmap(int(40 * ratio), int(40 * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = done ? QColor(52, 199, 89) : toQColor(BrandColor::violet);
    QColor fill = ink;
    fill.setAlphaF(done ? 0.18f : 0.14f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(0, 0, 40, 40));
    Symbols::paint(p, symbol, QRectF(11, 11, 18, 18), ink);
    return pixmap;
}

QFont stepFont(const QFont& base, int pixels, QFont::Weight weight) {
    QFont f = base;
    f.setPixelSize(pixels);  // points of the design are pixels here
    f.setWeight(weight);
    return f;
}

constexpr int stepDot = 18, stepGap = 6, stepConnectorMin = 4, stepConnectorPad = 6;

}  // namespace

StepBar::StepBar(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(22);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize StepBar::sizeHint() const {
    // Every title on one line at its ideal width (the current one is semibold), the
    // connectors at their shortest.
    int w = 0;
    for (std::size_t i = 0; i < OnboardingFlow::stepTitles.size(); ++i)
        w += stepDot + stepGap +
             QFontMetrics(stepFont(font(), 12, QFont::DemiBold)).horizontalAdvance(OnboardingFlow::stepTitles[i]) + 2;
    const int n = int(OnboardingFlow::stepTitles.size());
    w += (n - 1) * (stepConnectorMin + 2 * stepConnectorPad);
    return {w, 22};
}

QSize StepBar::minimumSizeHint() const { return sizeHint(); }

void StepBar::set(int current, std::array<bool, 5> done) {
    current_ = current;
    done_ = done;
    update();
}

void StepBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int n = 5;
    int fixed = 0;
    for (int i = 0; i < n; ++i) {
        const QFont t = stepFont(font(), 12, i == current_ ? QFont::DemiBold : QFont::Normal);
        fixed += stepDot + stepGap + QFontMetrics(t).horizontalAdvance(OnboardingFlow::stepTitles[std::size_t(i)]);
    }
    const double connector =
        std::max(double(stepConnectorMin), (width() - fixed - double(stepConnectorPad) * (2 * n - 2)) / (n - 1));
    double x = 0;
    const double mid = height() / 2.0;
    for (int i = 0; i < n; ++i) {
        const bool current = i == current_;
        const bool done = drawnDone(i);
        QColor fill = current ? toQColor(BrandColor::violet) : done ? QColor(52, 199, 89) : palette().color(QPalette::WindowText);
        if (!current && !done) fill.setAlphaF(0.18f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        const QRectF dot(x, mid - 9, stepDot, stepDot);
        p.drawEllipse(dot);
        if (done) {
            Symbols::paint(p, "checkmark", dot.adjusted(4.5, 4.5, -4.5, -4.5), Qt::white);
        } else {
            p.setPen(current ? QColor(Qt::white) : palette().color(QPalette::PlaceholderText));
            p.setFont(stepFont(font(), 10, QFont::Bold));
            p.drawText(dot, Qt::AlignCenter, QString::number(i + 1));
        }
        x += stepDot + stepGap;
        const QFont t = stepFont(font(), 12, current ? QFont::DemiBold : QFont::Normal);
        p.setFont(t);
        p.setPen(current ? palette().color(QPalette::WindowText) : palette().color(QPalette::PlaceholderText));
        const QString title = OnboardingFlow::stepTitles[std::size_t(i)];
        const int w = QFontMetrics(t).horizontalAdvance(title);
        p.drawText(QRectF(x, 0, w + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
        x += w;
        if (i < n - 1) {
            x += stepConnectorPad;
            p.fillRect(QRectF(x, mid - 0.5, connector, 1), palette().color(QPalette::Mid));
            x += connector + stepConnectorPad;
        }
    }
}

OnboardingView::OnboardingView(std::unique_ptr<OnboardingFlow> flow, QWidget* parent)
    : QWidget(parent), flow_(std::move(flow)) {
    setObjectName("onboarding");
    setFixedSize(560, 540);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Highlight, toQColor(BrandColor::violet));
    setPalette(palette);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 22, 0, 22);
    column->setSpacing(0);
    column->addWidget(heroIcon(this), 0, Qt::AlignHCenter);
    column->addSpacing(4 + 10);
    auto* wordmark = new Wordmark(32, this);
    column->addWidget(wordmark, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    auto* tagline = new QLabel("Why type? Just say it. All on this computer.", this);
    tagline->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(tagline, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    bar_ = new StepBar(this);
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(32, 0, 32, 0);
    barRow->addWidget(bar_);
    column->addLayout(barRow);
    column->addSpacing(16);
    cardSlot_ = new QVBoxLayout;
    cardSlot_->setContentsMargins(32, 0, 32, 0);
    column->addLayout(cardSlot_);
    column->addStretch(1);
    column->addSpacing(16);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(32, 0, 32, 0);
    back_ = new QPushButton("Back", this);
    back_->setObjectName("Back");
    footer->addWidget(back_);
    footer->addStretch();
    primary_ = new QPushButton(this);
    primary_->setObjectName("primary");
    footer->addWidget(primary_);
    column->addLayout(footer);
    connect(back_, &QPushButton::clicked, this, [this] { flow_->pressBack(); });
    connect(primary_, &QPushButton::clicked, this, [this] {
        if (flow_->step() == 4) flow_->pressFinish();
        else flow_->pressContinue();
    });
    flow_->onChange = [this] { refresh(); };
    refresh();
}

OnboardingView::~OnboardingView() {
    flow_->onChange = nullptr;
    flow_->stopPolling();
}

void OnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    flow_->startPolling();
}

void OnboardingView::hideEvent(QHideEvent* event) {
    // Hidden (also while the window is being destroyed): nothing is rebuilt for the stop.
    auto onChange = std::move(flow_->onChange);
    flow_->onChange = nullptr;
    flow_->stopPolling();
    flow_->onChange = std::move(onChange);
    QWidget::hideEvent(event);
}

void OnboardingView::keyPressEvent(QKeyEvent* event) {
    const auto footer = flow_->footer();
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool escape = event->key() == Qt::Key_Escape;
    if ((enter && footer.key == OnboardingFlow::FooterKey::returnKey) ||
        (escape && footer.key == OnboardingFlow::FooterKey::escapeKey)) {
        if (footer.enabled) primary_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingView::refresh() {
    bar_->set(flow_->step(), flow_->doneFlags());
    const auto footer = flow_->footer();
    back_->setVisible(footer.back);
    primary_->setText(q(footer.primary));
    primary_->setEnabled(footer.enabled);
    primary_->setDefault(footer.prominent);

    const auto c = flow_->card();
    // The card is rebuilt as a whole; the try-it box keeps its text across redraws.
    if (card_) {
        cardSlot_->removeWidget(card_);
        card_->deleteLater();
        tryBox_ = nullptr;
    }
    auto* card = new QFrame(this);
    card->setObjectName("card");
    card->setFrameShape(QFrame::StyledPanel);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(22, 22, 22, 22);
    v->setSpacing(14);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* badge = new QLabel(card);
    badge->setObjectName("badge");
    badge->setPixmap(stepBadge(c.done ? "checkmark" : c.icon, c.done, badge->devicePixelRatioF()));
    badge->setFixedSize(40, 40);
    badge->setAccessibleName(q(c.done ? "done" : c.icon));
    header->addWidget(badge);
    auto* title = new QLabel(q(c.title), card);
    title->setObjectName("title");
    QFont tf = title->font();
    tf.setPointSizeF(17);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    header->addWidget(title);
    header->addStretch();
    v->addLayout(header);
    auto* text = new QLabel(q(c.text), card);
    text->setObjectName("text");
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    if (c.detail) text->setToolTip(q(*c.detail));
    v->addWidget(text);
    if (flow_->step() == 2) {
        auto* segments = new QWidget(card);
        auto* h = new QHBoxLayout(segments);
        h->setContentsMargins(0, 0, 0, 0);
        for (const auto& [value, label] : {std::pair{"fn", "\U0001F310 Globe / Fn"}, std::pair{"custom", "Custom"}}) {
            auto* b = new QPushButton(QString::fromUtf8(label), segments);
            b->setObjectName(QString("trigger-") + value);
            b->setCheckable(true);
            b->setChecked(flow_->trigger() == value);
            std::string v2 = value;
            connect(b, &QPushButton::clicked, this, [this, v2] { QTimer::singleShot(0, this, [this, v2] { flow_->setTrigger(v2); }); });
            h->addWidget(b);
        }
        h->addStretch();
        v->addWidget(segments);
        if (flow_->showsRecorder()) v->addWidget(new ShortcutRecorder(card));
    }
    if (flow_->showsTryBox()) {
        tryBox_ = new QPlainTextEdit(card);
        tryBox_->setObjectName("tryBox");
        tryBox_->setPlaceholderText("Your words will land here");
        tryBox_->setPlainText(q(flow_->tryText()));
        // Five lines where the card has room; a longer card text (after the first try) leaves
        // it three, so the card never runs under the footer.
        const int line = tryBox_->fontMetrics().lineSpacing();
        tryBox_->setMinimumHeight(3 * line + 16);
        tryBox_->setMaximumHeight(5 * line + 24);
        tryBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(tryBox_, &QPlainTextEdit::textChanged, this, [this] {
            if (!tryBox_) return;
            const std::string t = tryBox_->toPlainText().toStdString();
            const bool wasTried = flow_->tried();
            auto saved = flow_->onChange;
            flow_->onChange = nullptr;  // typing keeps the box; only the first text changes the card
            flow_->setTryText(t);
            flow_->onChange = saved;
            if (!wasTried && flow_->tried()) QTimer::singleShot(0, this, [this] { refresh(); });
        });
        v->addWidget(tryBox_);
        if (cardStep_ != 4) QTimer::singleShot(0, tryBox_, [box = tryBox_] { box->setFocus(); });
    }
    if (c.progress) v->addWidget(progressBlock(*c.progress, card));
    if (!c.done && (c.action || c.secondary)) {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        if (c.action) {
            auto* a = new QPushButton(q(*c.action), card);
            a->setObjectName("action");
            connect(a, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { flow_->pressAction(); }); });
            buttons->addWidget(a);
        }
        if (c.secondary) {
            auto* s = new QPushButton(q(*c.secondary), card);
            s->setObjectName("secondary");
            connect(s, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { flow_->pressSecondary(); }); });
            buttons->addWidget(s);
        }
        buttons->addStretch();
        v->addSpacing(2);
        v->addLayout(buttons);
    }
    cardSlot_->addWidget(card);
    card_ = card;
    if (tryBox_ && cardStep_ == 4) {
        tryBox_->moveCursor(QTextCursor::End);
        tryBox_->setFocus();
    }
    cardStep_ = flow_->step();
}

}  // namespace wendlow
