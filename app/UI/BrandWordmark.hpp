#pragma once

#include "app/UI/BrandColor.hpp"

#include <QColor>
#include <QFont>
#include <QWidget>

namespace wendlow {

QColor toQColor(const RGBA& c);
// The heavy face of the wordmark: "AvenirNext-Heavy" where installed, else the nearest
// heavy sans-serif.
QFont wordmarkFont(double size);
// Whether the widget is shown on a dark background (the palette's window colour).
bool isDarkAppearance(const QWidget& widget);

// The product name as the two-part brand wordmark at a point size; follows the light or
// dark palette by itself.
class Wordmark : public QWidget {
    Q_OBJECT
public:
    explicit Wordmark(double size, QWidget* parent = nullptr);
    WordmarkLayout layout() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    double size_;
};

}  // namespace wendlow
