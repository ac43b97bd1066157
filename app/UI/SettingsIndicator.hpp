#pragma once

#include "app/Support/Prefs.hpp"
#include "app/UI/BrandColor.hpp"

#include <QWidget>

#include <functional>
#include <string>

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

// A still copy of the indicator's pill in the chosen accent, look and shadow.
class PillPreview : public QWidget {
    Q_OBJECT
public:
    explicit PillPreview(QWidget* parent = nullptr);
    void set(Prefs::Accent accent, Prefs::PillLook look, Prefs::PillShadow shadow);
    Prefs::Accent accent() const { return accent_; }
    Prefs::PillLook look() const { return look_; }
    Prefs::PillShadow shadow() const { return shadow_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Prefs::Accent accent_ = Prefs::Accent::purple;
    Prefs::PillLook look_ = Prefs::PillLook::black;
    Prefs::PillShadow shadow_ = Prefs::PillShadow::soft;
};

}  // namespace wendlow
