#include "app/HUD/HUDView.hpp"

#include "app/App/PageRequest.hpp"
#include "app/Capture/AudioRecorder.hpp"
#include "app/HUD/PillPainter.hpp"
#include "app/HUD/Theme.hpp"
#include "app/HUD/TypeOn.hpp"
#include "app/UI/RecordingDrag.hpp"
#include "app/UI/Symbols.hpp"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTimer>
#include <QToolTip>

#include <chrono>
#include <cmath>

namespace wendlow {

namespace {

QColor qcolor(const Rgba& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)); }

Rgba accent() {
    const QColor h = QApplication::palette().color(QPalette::Highlight);
    return Theme::color(Prefs::accent(), Rgba{h.redF(), h.greenF(), h.blueF(), 1});
}

// The symbols are the application's own drawings (never glyphs a font may lack); their
// size is the design's symbol font size.
double symbolSide(double fontSize) { return std::round(fontSize * 1.05); }

void drawSymbol(QPainter& p, const std::string& name, const QRectF& box, double fontSize, const QColor& colour) {
    const double side = symbolSide(fontSize);
    Symbols::paint(p, name, QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), colour);
}

QFont pillFont(double size, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPixelSize(int(std::lround(size)));  // points of the design are pixels here
    f.setWeight(weight);
    return f;
}

double textWidth(const QString& s, double size, QFont::Weight w) { return QFontMetricsF(pillFont(size, w)).horizontalAdvance(s); }

constexpr double glyphButton = 22;

// The recording chip's label: symbol and "Drag audio" on a capsule.
class ChipLabel : public QWidget {
public:
    bool hover = false;
    QSize sizeHint() const override {
        const double w = symbolSide(13) + 6 +
                         textWidth("Drag audio", 12, QFont::DemiBold) + 20;
        return QSize(int(std::ceil(w)), 26);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        p.setPen(Qt::NoPen);
        p.setBrush(hover ? QColor(Qt::white) : qcolor(Rgba{1, 1, 1, 0.14}));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(hover ? QColor(Qt::black) : qcolor(Theme::onGlass));
        const double sw = symbolSide(13);
        drawSymbol(p, "waveform.circle.fill", QRectF(10, 0, sw, r.height()), 13,
                   hover ? QColor(Qt::black) : qcolor(Theme::onGlass));
        p.setFont(pillFont(12, QFont::DemiBold));
        p.drawText(QRectF(10 + sw + 6, 0, r.width() - sw - 26, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   "Drag audio");
    }
};

}  // namespace

HUDView::HUDView(AppState& state, std::function<void()> onCopy, std::function<void()> onDismiss,
                 std::shared_ptr<platform::Clock> clock, platform::MainQueue* queue, QWidget* parent)
    : QWidget(parent),
      state_(state),
      onCopy_(std::move(onCopy)),
      onDismiss_(std::move(onDismiss)),
      clock_(clock ? std::move(clock) : platform::Clock::steady()),
      queue_(queue),
      self_(std::make_shared<HUDView*>(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setFixedSize(int(HUDContent::panelWidth), int(HUDContent::panelHeight));
    onOpenSettings = [] { requestPage(MainTab::settings); };
    inputName = [] { return AudioRecorder::shownInputName(); };

    auto* label = new ChipLabel;
    chip_ = new DragSourceView(label, this);
    chip_->onHover = [this, label](bool on) {
        chipHover_ = on;
        label->hover = on;
        label->update();
    };
    chip_->hide();

    frameTimer_ = new QTimer(this);
    frameTimer_->setInterval(16);
    connect(frameTimer_, &QTimer::timeout, this, [this] { refresh(); });

    auto redraw = [this](const auto&) { refresh(); };
    subs_.push_back(state_.phase.subscribe([this](const AppState::Phase&) { phaseChanged(); }));
    subs_.push_back(state_.bands.subscribe([this](const std::vector<float>&) { refresh(); }));
    subs_.push_back(state_.listeningSince.subscribe([this](const auto&) {
        restartLongHold();
        refresh();
    }));
    subs_.push_back(state_.lastAudio.subscribe(redraw));
    subs_.push_back(state_.lastAudioName.subscribe(redraw));
    subs_.push_back(state_.processingNote.subscribe(redraw));
    subs_.push_back(state_.warm.subscribe(redraw));
    subs_.push_back(state_.microphone.subscribe([this](AppState::Microphone m) {
        if (m == AppState::Microphone::noAudio) inputName_ = inputName ? inputName() : std::nullopt;
        refresh();
    }));
    phaseAt_ = now() - 100;
    presenceFrom_ = presenceTo_ = state_.phase.get().is<AppState::Phase::Idle>() ? 0 : 1;
    identity_ = HUDContent::make(inputs()).identity;
    previousPhase_ = state_.phase.get();
    rowShownAt_ = now();
    // A view made while processing shows that row now: its stop button's delay starts here.
    if (identity_ == "processing") startStopDelay();
    restartLongHold();
    updateMask();
}

HUDView::~HUDView() {
    *self_ = nullptr;
    for (auto& t : timers_) t.cancel();
}

void HUDView::keep(platform::Timer t) {
    std::erase_if(timers_, [](const platform::Timer& x) { return !x.pending(); });
    timers_.push_back(std::move(t));
}

double HUDView::now() const { return platform::toSeconds(clock_->now().time_since_epoch()); }

HUDInputs HUDView::inputs() const { return inputsFor(state_.phase.get()); }

HUDInputs HUDView::inputsFor(const AppState::Phase& phase) const {
    HUDInputs in;
    in.phase = phase;
    in.warm = state_.warm.get();
    in.listeningSince = state_.listeningSince.get();
    in.lastAudio = state_.lastAudio.get();
    in.lastAudioName = state_.lastAudioName.get();
    in.processingNote = state_.processingNote.get();
    in.inputName = inputName_;
    in.microphone = state_.microphone.get();
    in.triggerMode = Prefs::triggerMode();
    in.triggerLabel = HUDContent::triggerLabel();
    in.hovering = hovering_;
    in.longHold = longHold_;
    in.showStop = showStop_;
    return in;
}

PillContent HUDView::content() const { return HUDContent::make(inputs()); }

void HUDView::phaseChanged() {
    const bool idle = state_.phase.get().is<AppState::Phase::Idle>();
    const double t = now();
    // The show/hide spring continues from wherever it is.
    presenceFrom_ = presence();
    presenceTo_ = idle ? 0 : 1;
    phaseAt_ = t;
    settled_ = false;
    if (!identity_.empty()) lastShown_ = HUDContent::make(inputsFor(previousPhase_));
    previousPhase_ = state_.phase.get();
    if (auto n = state_.phase.get().as<AppState::Phase::NotHeard>(); n && n->silent)
        inputName_ = inputName ? inputName() : std::nullopt;
    const std::string previous = identity_;
    const PillContent c = content();
    if (c.identity != previous) {
        identity_ = c.identity;
        if (stopRun_) *stopRun_ = true;
        showStop_ = false;
        // Going idle, the last row fades out as it was: typed out, faded in, its copy mark kept.
        if (!c.identity.empty()) {
            rowShownAt_ = t;
            copied_ = false;
            ++rowsShown_;
        }
        if (c.identity == "processing") startStopDelay();
    }
    if (!state_.phase.get().is<AppState::Phase::Listening>()) hovering_ = false;
    refresh();
}

std::shared_ptr<bool> HUDView::later(double seconds, std::function<void(HUDView&)> then) {
    auto flag = std::make_shared<bool>(false);
    std::weak_ptr<HUDView*> weak = self_;
    platform::MainQueue* q = queue_ ? queue_ : &platform::MainQueue::shared();
    keep(clock_->schedule(platform::seconds(seconds), [weak, flag, q, then = std::move(then)] {
        q->post([weak, flag, then] {
            auto s = weak.lock();
            if (!s || !*s || *flag) return;
            then(**s);
        });
    }));
    return flag;
}

void HUDView::startStopDelay() {
    stopRun_ = later(stopDelaySeconds, [](HUDView& v) {
        v.showStop_ = true;
        v.refresh();
    });
}

void HUDView::restartLongHold() {
    if (longHoldRun_) *longHoldRun_ = true;
    longHold_ = false;
    if (!state_.listeningSince.get()) return;
    longHoldRun_ = later(longHoldSeconds, [](HUDView& v) {
        if (!v.state_.phase.get().is<AppState::Phase::Listening>()) return;
        v.longHold_ = true;
        v.refresh();
    });
}

void HUDView::setHovering(bool on) {
    if (hovering_ == on) return;
    hovering_ = on;
    refresh();
}

void HUDView::clickCopyGlyph() {
    onCopy_();
    copied_ = true;
    // Each click clears the mark 1.2 s after itself; a later click does not extend it. The mark
    // belongs to the row clicked: a row shown since (even one of the same text) keeps its own.
    const std::uint64_t row = rowsShown_;
    later(copiedSeconds, [row](HUDView& v) {
        if (v.rowsShown_ != row) return;
        v.copied_ = false;
        v.refresh();
    });
    refresh();
}

void HUDView::finishAnimations() {
    settled_ = true;
    rowShownAt_ = now() - 10;
    refresh();
}

void HUDView::refresh() {
    updateMask();
    update();
    const double t = now();
    const bool moving = !settled_ && t - phaseAt_ < Theme::springSoft.settleTime();
    const bool live = !state_.phase.get().is<AppState::Phase::Idle>();
    if ((moving || live) && isVisible()) {
        if (!frameTimer_->isActive()) frameTimer_->start();
    } else {
        frameTimer_->stop();
    }
}

std::vector<HUDView::Laid> HUDView::layoutRow(const PillContent& c, QRectF& pill) const {
    std::vector<Laid> out;
    double x = 0;
    const double t = now();
    for (const auto& item : c.items) {
        double w = 0, h = 22;
        switch (item.kind) {
        case PillItem::Kind::listeningDot: w = 12; h = 12; break;
        case PillItem::Kind::waveform:
        case PillItem::Kind::shimmer:
        case PillItem::Kind::progressRing: w = item.width; h = item.height; break;
        case PillItem::Kind::elapsed: w = textWidth("00:00", 11, QFont::Medium); break;
        case PillItem::Kind::label: {
            w = textWidth(QString::fromStdString(item.text), item.fontSize, QFont::Medium);
            if (item.maxWidth > 0 && w > item.maxWidth) w = item.maxWidth;
            break;
        }
        case PillItem::Kind::symbol: w = symbolSide(13); break;
        case PillItem::Kind::typeOn: {
            const TypeOn typeOn{item.text};
            const auto f = typeOn.frame(t - rowShownAt_);
            double tw = textWidth(QString::fromStdString(f.prefix), 13, QFont::Medium);
            tw = std::min(tw, item.maxWidth - 30);
            w = tw + 10 + symbolSide(11);
            break;
        }
        case PillItem::Kind::copyGlyph:
        case PillItem::Kind::dismiss:
        case PillItem::Kind::settingsGlyph: w = glyphButton; h = glyphButton; break;
        case PillItem::Kind::audioChip: w = chip_->sizeHint().width(); h = 26; break;
        case PillItem::Kind::copyButton:
            w = symbolSide(11) + 5 +
                textWidth(QString::fromStdString(item.text), 12, QFont::DemiBold) + 20;
            h = 26;
            break;
        }
        if (!out.empty()) x += c.spacing;
        out.push_back({item, QRectF(x, -h / 2, w, h)});
        x += w;
    }
    const double contentWidth = x;
    const double pw = PillChrome::width(contentWidth), ph = PillChrome::height;
    const PillPlacement pl = HUDContent::placement(Prefs::hudPosition());
    const double pad = PillPlacement::padding;
    const double px = pad + (width() - 2 * pad - pw) * pl.alignX;
    const double py = pad + (height() - 2 * pad - ph) * pl.alignY;
    pill = QRectF(px, py, pw, ph);
    for (auto& l : out) l.rect.translate(px + PillChrome::paddingX, py + ph / 2);
    return out;
}

QRectF HUDView::pillRect() const {
    QRectF pill;
    const PillContent c = content();
    if (c.identity.empty()) return {};
    layoutRow(c, pill);
    return pill;
}

QRectF HUDView::itemRect(PillItem::Kind kind) const {
    QRectF pill;
    for (const auto& l : layoutRow(content(), pill))
        if (l.item.kind == kind) return l.rect;
    return {};
}

double HUDView::presence() const {
    // Going away (towards 0) moves with the soft spring, coming in with the plain one.
    const Animation& anim = presenceTo_ == 0 ? Theme::springSoft : Theme::spring;
    const double since = now() - phaseAt_;
    // Once the spring has settled (and the frames have stopped) it is at its target exactly.
    const double progress = settled_ || since >= anim.settleTime() ? 1.0 : anim.progress(since);
    return presenceFrom_ + (presenceTo_ - presenceFrom_) * progress;
}

QRectF HUDView::movedPill(const QRectF& pill, double presence) const {
    const PillPlacement pl = HUDContent::placement(Prefs::hudPosition());
    const double scale = PillPlacement::hiddenScale + (1 - PillPlacement::hiddenScale) * presence;
    const QPointF anchor(pill.left() + pill.width() * pl.anchorX, pill.top() + pill.height() * pl.anchorY);
    const QRectF scaled(anchor.x() + (pill.left() - anchor.x()) * scale, anchor.y() + (pill.top() - anchor.y()) * scale,
                        pill.width() * scale, pill.height() * scale);
    return scaled.translated(0, pl.hiddenOffsetY * (1 - presence));
}

QRectF HUDView::drawnRect() const { return drawnRect(true); }

QRectF HUDView::drawnRect(bool withShadow) const { return drawnShape(withShadow).rect.intersected(QRectF(rect())); }

HUDView::DrawnShape HUDView::drawnShape(bool withShadow) const {
    const bool idle = state_.phase.get().is<AppState::Phase::Idle>();
    const PillContent c = idle ? lastShown_ : content();
    const double shown = presence();
    if (c.identity.empty() || shown <= 0.001) return {};
    QRectF pill;
    layoutRow(c, pill);
    const QRectF r = movedPill(pill, shown);
    const double ends = std::min(r.width(), r.height()) / 2;
    if (!withShadow) return {r, ends};
    // The shadows reach beyond the capsule (see paintEvent): each is the capsule grown by up to
    // half its blur and moved down, so a box grown by the most of both, with corners of the
    // capsule's ends grown as much, holds them all.
    const PillChrome chrome{Prefs::pillLook(), Prefs::pillShadow()};
    double grow = 0, down = 0;
    for (const auto& sh : chrome.shadows()) {
        if (sh.opacity <= 0) continue;
        grow = std::max(grow, sh.radius / 2);
        down = std::max(down, sh.y);
    }
    return {r.adjusted(-grow, -grow, grow, grow + down), ends + grow};
}

void HUDView::setShadowInShape(bool on) {
    if (shadowInShape_ == on) return;
    shadowInShape_ = on;
    updateMask();
}

void HUDView::updateMask() {
    const DrawnShape drawn = drawnShape(shadowInShape_);
    QRegion region;
    if (drawn.rect.intersected(QRectF(rect())).isEmpty()) {
        // Nothing is drawn: keep a single pixel so the window stays mapped, clicks pass.
        region = QRegion(0, 0, 1, 1);
    } else {
        // The window's shape is what is drawn (the capsule, its shadow, and while it comes and
        // goes the moving pill), so the rest of the panel lets clicks through and the fade-out
        // is not cut off.
        // With the shadow in the shape a compositor blends the window, so pixels beyond what is
        // drawn stay clear: the shape then reaches a pixel further and cuts no softened edge.
        const double margin = shadowInShape_ ? 1 : 0;
        QPainterPath path;
        path.addRoundedRect(drawn.rect.adjusted(-margin, -margin, margin, margin), drawn.radius + margin,
                            drawn.radius + margin);
        region = QRegion(path.toFillPolygon().toPolygon()) & QRegion(rect());
    }
    if (region != shape_) {
        shape_ = region;
        setMask(region);
        if (onShapeChanged) onShapeChanged();
    }
    // The chip follows its slot.
    const QRectF r = itemRect(PillItem::Kind::audioChip);
    if (r.isEmpty()) {
        chip_->hide();
    } else {
        chip_->setGeometry(r.toAlignedRect());
        if (auto* a = state_.lastAudio.get() ? &*state_.lastAudio.get() : nullptr) chip_->url = *a;
        chip_->fileName = state_.lastAudioName.get();
        for (const auto& item : content().items)
            if (item.kind == PillItem::Kind::audioChip) {
                chip_->setToolTip(QString::fromStdString(item.tooltip));
                chip_->setAccessibleName(QString::fromStdString(item.accessibilityLabel));
            }
        chip_->show();
    }
}

std::string HUDView::toolTipAt(QPointF point) const {
    QRectF pill;
    for (const auto& l : layoutRow(content(), pill))
        if (!l.item.tooltip.empty() && l.rect.contains(point)) return l.item.tooltip;
    return {};
}

bool HUDView::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const std::string tip = toolTipAt(help->pos());
        if (tip.empty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            QToolTip::showText(help->globalPos(), QString::fromStdString(tip), this);
        }
        return true;
    }
    return QWidget::event(e);
}

void HUDView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const double t = now();
    const bool idle = state_.phase.get().is<AppState::Phase::Idle>();
    const double presence = this->presence();
    // Going idle, the last row fades out with the pill; settled idle draws nothing.
    const PillContent c = idle ? lastShown_ : content();
    if (c.identity.empty() || presence <= 0.001) return;
    QRectF pill;
    const auto row = layoutRow(c, pill);
    const PillPlacement pl = HUDContent::placement(Prefs::hudPosition());
    // Show and hide: scale about the edge anchor, move towards the edge, fade.
    const double scale = PillPlacement::hiddenScale + (1 - PillPlacement::hiddenScale) * presence;
    const QPointF anchor(pill.left() + pill.width() * pl.anchorX, pill.top() + pill.height() * pl.anchorY);
    p.translate(0, pl.hiddenOffsetY * (1 - presence));
    p.translate(anchor);
    p.scale(scale, scale);
    p.translate(-anchor);
    p.setOpacity(std::clamp(presence, 0.0, 1.0));

    paintPillChrome(p, pill, PillChrome{Prefs::pillLook(), Prefs::pillShadow()});

    // A new row enters with the blur-and-fade transition (here: fade and scale).
    const BlurFade fade{1 - Theme::spring.progress(t - rowShownAt_)};
    p.save();
    p.setOpacity(p.opacity() * std::clamp(fade.opacity(), 0.0, 1.0));
    const QPointF mid = pill.center();
    p.translate(mid);
    p.scale(fade.scale(), fade.scale());
    p.translate(-mid);
    for (const auto& l : row) drawItem(p, l);
    p.restore();
}

void HUDView::drawItem(QPainter& p, const Laid& l) const {
    const PillItem& it = l.item;
    const QRectF r = l.rect;
    const double t = now();
    const QColor on = qcolor(Theme::onGlass), dim = qcolor(Theme::onGlassDim);
    const QColor acc = qcolor(accent());
    auto roundButton = [&](bool hot, const std::string& symbol) {
        p.setPen(Qt::NoPen);
        p.setBrush(hot ? QColor(Qt::white) : QColor::fromRgbF(1, 1, 1, 0.12f));
        p.drawEllipse(r);
        drawSymbol(p, symbol, r, 10, hot ? QColor(Qt::black) : dim);
    };
    switch (it.kind) {
    case PillItem::Kind::listeningDot:
        drawSymbol(p, "lock.fill", r, 9, dim);
        break;
    case PillItem::Kind::waveform: {
        auto* self = const_cast<HUDView*>(this);
        const platform::TimePoint tp = clock_->now();
        const auto targets = LevelBars::targets(state_.bands.get(), it.bars);
        double mean = 0;
        for (double v : targets) mean += v;
        mean /= std::max<std::size_t>(targets.size(), 1);
        if (barCount_ != it.bars) {
            self->barCount_ = it.bars;
            self->bars_.regrid(std::size_t(it.bars), 2, tp);
        }
        std::vector<double> heights;
        if (mean < 0.02) {
            if (breathingSince_ < 0) self->breathingSince_ = t;
            const auto base = LevelBars::breathingBase(it.bars, r.height());
            for (int i = 0; i < it.bars; ++i)
                heights.push_back(LevelBars::breathingHeight(base.at(std::size_t(i)), i, t - breathingSince_));
        } else {
            self->breathingSince_ = -1;
            std::vector<double> want;
            for (double v : targets) want.push_back(r.height() * (it.excited ? 0.9 : 0.82) * v);
            self->bars_.animateTo(want, tp);
            heights = bars_.at(tp);
        }
        const auto rects = LevelBars::layout(heights, 2.5, 2, r.width(), r.height(), devicePixelRatioF());
        for (std::size_t i = 0; i < rects.size(); ++i) {
            QColor c = acc;
            c.setAlphaF(float(LevelBars::barAlpha(int(i), int(rects.size()))));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            const auto& b = rects.at(i);
            const QRectF bar(r.left() + b.centerX - b.width / 2, r.top() + b.centerY - b.height / 2, b.width, b.height);
            p.drawRoundedRect(bar, b.width / 2, b.width / 2);
        }
        break;
    }
    case PillItem::Kind::elapsed: {
        const auto since = state_.listeningSince.get();
        const double secs = since ? std::chrono::duration<double>(std::chrono::system_clock::now() - *since).count() : 0;
        p.setPen(dim);
        p.setFont(pillFont(11, QFont::Medium));
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(elapsedText(secs)));
        break;
    }
    case PillItem::Kind::progressRing: {
        const QRectF ring = r.adjusted(1, 1, -1, -1);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 2, Qt::SolidLine, Qt::FlatCap));
        p.drawEllipse(ring);
        p.setPen(QPen(acc, 2, Qt::SolidLine, Qt::RoundCap));
        const double trim = LevelBars::ringTrim(state_.warm.get().fraction);
        p.drawArc(ring, 90 * 16, -int(std::lround(trim * 360 * 16)));
        break;
    }
    case PillItem::Kind::label: {
        p.setPen(it.dim ? dim : on);
        p.setFont(pillFont(it.fontSize, QFont::Medium));
        const QString text = QFontMetricsF(p.font()).elidedText(QString::fromStdString(it.text), Qt::ElideRight, r.width() + 0.5);
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, text);
        break;
    }
    case PillItem::Kind::shimmer: {
        const QRectF track(r.left(), r.center().y() - 1, r.width(), 2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(1, 1, 1, 0.12f));
        p.drawRoundedRect(track, 1, 1);
        const double ref = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 978307200.0;
        const double off = LevelBars::shimmerOffset(ref, r.width());
        QPainterPath clip;
        clip.addRoundedRect(track, 1, 1);
        p.save();
        p.setClipPath(clip);
        const QRectF hi(track.left() + (r.width() - 0.35 * r.width()) / 2 + off, track.top(), 0.35 * r.width(), 2);
        QLinearGradient g(hi.topLeft(), hi.topRight());
        g.setColorAt(0, Qt::transparent);
        g.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.9f));
        g.setColorAt(1, Qt::transparent);
        p.setBrush(g);
        p.drawRoundedRect(hi, 1, 1);
        p.restore();
        break;
    }
    case PillItem::Kind::symbol:
        drawSymbol(p, it.symbol, r, 13, acc);
        break;
    case PillItem::Kind::typeOn: {
        const TypeOn typeOn{it.text};
        const auto f = typeOn.frame(t - rowShownAt_);
        p.setFont(pillFont(13, QFont::Medium));
        p.setPen(on);
        const double check = symbolSide(11);
        const QRectF textRect(r.left(), r.top(), r.width() - 10 - check, r.height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(p.font()).elidedText(QString::fromStdString(f.prefix), Qt::ElideRight, textRect.width() + 0.5));
        // The check mark keeps its place while it is invisible, so the row does not jump.
        const auto mark = typeOn.checkMark(t - rowShownAt_);
        const QRectF box(r.right() - check, r.top(), check, r.height());
        p.save();
        p.setOpacity(p.opacity() * mark.opacity);
        p.translate(box.center());
        p.scale(mark.scale, mark.scale);
        p.translate(-box.center());
        drawSymbol(p, "checkmark", box, 11, acc);
        p.restore();
        break;
    }
    case PillItem::Kind::copyGlyph: {
        const bool hot = copied_ || (hover_.count(int(it.kind)) && hover_.at(int(it.kind)));
        roundButton(hot, copied_ ? "checkmark" : "doc.on.doc");
        break;
    }
    case PillItem::Kind::dismiss:
    case PillItem::Kind::settingsGlyph:
        roundButton(hover_.count(int(it.kind)) && hover_.at(int(it.kind)), it.symbol);
        break;
    case PillItem::Kind::audioChip: break;  // a child widget
    case PillItem::Kind::copyButton: {
        p.setPen(Qt::NoPen);
        p.setBrush(it.copied ? QColor::fromRgbF(1, 1, 1, 0.14f) : QColor(Qt::white));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const QColor ink = it.copied ? dim : QColor(Qt::black);
        const double sw = symbolSide(11);
        drawSymbol(p, it.symbol, QRectF(r.left() + 10, r.top(), sw, r.height()), 11, ink);
        p.setPen(ink);
        p.setFont(pillFont(12, QFont::DemiBold));
        p.drawText(QRectF(r.left() + 10 + sw + 5, r.top(), r.width() - sw - 25, r.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(it.text));
        break;
    }
    }
}

void HUDView::mousePressEvent(QMouseEvent* e) {
    QRectF pill;
    const auto row = layoutRow(content(), pill);
    for (const auto& l : row) {
        if (!l.rect.contains(e->position())) continue;
        switch (l.item.kind) {
        case PillItem::Kind::copyGlyph: clickCopyGlyph(); return;
        case PillItem::Kind::copyButton: onCopy_(); return;
        case PillItem::Kind::dismiss: onDismiss_(); return;
        case PillItem::Kind::settingsGlyph:
            if (onOpenSettings) onOpenSettings();
            return;
        default: break;
        }
    }
}

void HUDView::mouseMoveEvent(QMouseEvent* e) {
    QRectF pill;
    const auto row = layoutRow(content(), pill);
    std::map<int, bool> hover;
    for (const auto& l : row) hover[int(l.item.kind)] = l.rect.contains(e->position());
    if (hover != hover_) {
        hover_ = hover;
        update();
    }
    if (state_.phase.get().is<AppState::Phase::Listening>()) setHovering(pill.contains(e->position()));
}

void HUDView::leaveEvent(QEvent*) {
    hover_.clear();
    setHovering(false);
    update();
}

}  // namespace wendlow
