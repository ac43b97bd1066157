#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QWidget>

#include <vector>

class QTimer;

namespace wendlow {

// Decorative level bars that move by themselves (the demo animation, no microphone):
// `bars` bars of `barWidth` with `gap` between them, in one colour, while shown.
class DemoBars : public QWidget {
    Q_OBJECT
public:
    DemoBars(int bars, double barWidth, double gap, QColor colour, QSizeF frame, QWidget* parent = nullptr);
    bool animating() const;
    // The bar heights drawn `t` seconds into the animation.
    std::vector<double> heightsAt(double t) const;

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    int bars_;
    double barWidth_, gap_;
    QColor colour_;
    QSizeF frame_;
    QTimer* frames_;
    QElapsedTimer clock_;
};

}  // namespace wendlow
