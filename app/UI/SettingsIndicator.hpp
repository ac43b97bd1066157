#pragma once

#include "app/HUD/Theme.hpp"
#include "app/Support/Prefs.hpp"
#include "app/UI/BrandColor.hpp"

#include <QElapsedTimer>
#include <QWidget>

class QTimer;

#include <functional>
#include <string>
#include <vector>

namespace wendlow {

// The accents' swatch colours (as the indicator draws them) and their help labels.
struct AccentPalette {
    static RGBA color(Prefs::Accent accent);
    static const char* label(Prefs::Accent accent);
    // The mono swatch takes a black checkmark, every other one white.
    static bool darkCheckmark(Prefs::Accent accent) { return accent == Prefs::Accent::mono; }
};

// The six indicator positions as a miniature screen; writes "hudPosition".
class PositionGrid : public QWidget {
    Q_OBJECT
public:
    explicit PositionGrid(QWidget* parent = nullptr);
    static const char* helpLabel(Prefs::HUDPosition p);
    // The cell of a stored value; -1 when the value names no position.
    static int selectedIndex(const std::string& stored);
    void choose(Prefs::HUDPosition p);
    std::function<void()> onChange;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
};

// One swatch per accent; writes "accent".
class AccentSwatches : public QWidget {
    Q_OBJECT
public:
    explicit AccentSwatches(QWidget* parent = nullptr);
    void choose(Prefs::Accent accent);
    std::function<void()> onChange;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
};

// A live copy of the indicator's pill: the indicator's own capsule chrome in the chosen look
// and shadow around its level bars (18 bars, 84 × 20) in the chosen accent, animating the
// synthetic demo levels while it is on screen.
class PillPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int bars = 18;
    static constexpr double barWidth = 2.5, barGap = 2, barsWidth = 84, barsHeight = 20;

    explicit PillPreview(QWidget* parent = nullptr);
    void set(Prefs::Accent accent, Prefs::PillLook look, Prefs::PillShadow shadow);
    Prefs::Accent accent() const { return accent_; }
    Prefs::PillLook look() const { return look_; }
    Prefs::PillShadow shadow() const { return shadow_; }
    // The chrome drawn around the bars, as the indicator draws it.
    PillChrome chrome() const { return {look_, shadow_}; }
    // The bars' colour: the indicator's accent colour.
    Rgba barColor() const;
    // The demo animation runs while the preview is shown.
    bool animating() const;
    // The bar heights `t` seconds into the demo.
    static std::vector<double> demoHeights(double t);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Prefs::Accent accent_ = Prefs::Accent::purple;
    Prefs::PillLook look_ = Prefs::PillLook::black;
    Prefs::PillShadow shadow_ = Prefs::PillShadow::soft;
    QTimer* frames_ = nullptr;
    QElapsedTimer demoClock_;
};

}  // namespace wendlow
