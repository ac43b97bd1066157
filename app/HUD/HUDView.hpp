#pragma once

#include "app/App/AppState.hpp"
#include "app/HUD/HUDContent.hpp"
#include "app/HUD/LevelBars.hpp"
#include "platform/Clock.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Signal.hpp"

#include <QRectF>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTimer;

namespace wendlow {

class DragSourceView;

// The pill: one capsule that follows the dictation phase. Draws the row that HUDContent
// describes, runs the long-hold, stop-button and copied delays, and sends clicks on its
// controls to onCopy / onDismiss. Everything the pill does not draw lets clicks through.
class HUDView : public QWidget {
    Q_OBJECT
public:
    HUDView(AppState& state, std::function<void()> onCopy, std::function<void()> onDismiss,
            std::shared_ptr<platform::Clock> clock = nullptr, platform::MainQueue* queue = nullptr,
            QWidget* parent = nullptr);
    ~HUDView() override;

    // Opens the Settings page (the silent row's gear); posts "wendlow.showTab" by default.
    std::function<void()> onOpenSettings;
    // The name of the microphone a silent take came from, asked when such a take is shown;
    // the recorder's current input by default.
    std::function<std::optional<std::string>()> inputName;

    // The row as it is drawn now, and the pill's rectangle in the view.
    PillContent content() const;
    QRectF pillRect() const;
    // Where a control of `kind` is drawn (empty when it is not shown).
    QRectF itemRect(PillItem::Kind kind) const;
    // The tooltip of the control at `point` (empty where there is none).
    std::string toolTipAt(QPointF point) const;
    // What is drawn at this moment, shadows included, moving with the show and hide effects
    // (empty once the pill has faded out). The window's shape follows it.
    QRectF drawnRect() const;
    QRectF drawnRect(bool withShadow) const;
    // The region of the view that belongs to the window: what is drawn, rounded like the
    // capsule. Without a compositor the shadows are left out, since nothing could blend them.
    QRegion shape() const { return shape_; }
    void setShadowInShape(bool on);
    bool shadowInShape() const { return shadowInShape_; }
    // Called whenever shape() changes (the window shapes itself after it).
    std::function<void()> onShapeChanged;
    bool hovering() const { return hovering_; }
    bool longHold() const { return longHold_; }
    bool copied() const { return copied_; }
    DragSourceView* audioChip() const { return chip_; }
    // Settles every animation at once (screenshots and tests).
    void finishAnimations();

    static constexpr double longHoldSeconds = 10;
    static constexpr double stopDelaySeconds = 1.5;
    static constexpr double copiedSeconds = 1.2;

protected:
    bool event(QEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    struct Laid {
        PillItem item;
        QRectF rect;
    };
    HUDInputs inputs() const;
    HUDInputs inputsFor(const AppState::Phase& phase) const;
    std::vector<Laid> layoutRow(const PillContent& c, QRectF& pill) const;
    void phaseChanged();
    void startStopDelay();  // the processing row's stop button, 1.5 s after the row is shown
    void restartLongHold();
    void setHovering(bool on);
    void clickCopyGlyph();
    void refresh();
    void updateMask();
    double now() const;  // seconds on the clock
    double presence() const;  // 0 hidden .. 1 shown, along the show and hide spring
    QRectF movedPill(const QRectF& pill, double presence) const;
    // What is drawn, not cut to the view: a rounded box whose corners hold the capsule's ends
    // and every shadow capsule around them.
    struct DrawnShape {
        QRectF rect;
        double radius = 0;
    };
    DrawnShape drawnShape(bool withShadow) const;
    void drawItem(class QPainter& p, const Laid& l) const;

    AppState& state_;
    std::function<void()> onCopy_, onDismiss_;
    std::shared_ptr<platform::Clock> clock_;
    platform::MainQueue* queue_;
    void keep(platform::Timer t);
    // Runs `then` on the main queue `seconds` from now unless the flag it returns has been
    // raised by then or the view has gone.
    std::shared_ptr<bool> later(double seconds, std::function<void(HUDView&)> then);
    std::vector<platform::Timer> timers_;  // pending delays, cancelled with the view
    std::vector<platform::Subscription> subs_;
    std::shared_ptr<HUDView*> self_;

    bool hovering_ = false;
    bool longHold_ = false;
    bool showStop_ = false;
    bool copied_ = false;
    std::shared_ptr<bool> longHoldRun_, stopRun_;
    std::string identity_;
    std::optional<std::string> inputName_;  // asked when a silent take is shown
    AppState::Phase previousPhase_;
    PillContent lastShown_;  // the row that fades out when the phase goes idle
    double rowShownAt_ = 0;      // when the current row appeared (typed-on start, fade-in)
    std::uint64_t rowsShown_ = 0;  // rows shown so far; a copy mark clears only on its own row
    double phaseAt_ = -100;      // when the phase last changed
    double presenceFrom_ = 0, presenceTo_ = 0;
    bool settled_ = false;
    std::map<int, bool> hover_;  // control kind -> hovered
    BarHeights bars_;
    int barCount_ = 0;
    double breathingSince_ = -1;
    QTimer* frameTimer_;
    DragSourceView* chip_ = nullptr;
    bool chipHover_ = false;
    bool shadowInShape_ = true;
    QRegion shape_;
};

}  // namespace wendlow
