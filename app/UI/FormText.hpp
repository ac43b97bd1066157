#pragma once

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QString>

#include <string>

namespace wendlow {

// The secondary text under a form row: wrapped, in the placeholder colour.
inline QLabel* formCaption(const std::string& text, QWidget* parent) {
    auto* l = new QLabel(QString::fromStdString(text), parent);
    l->setWordWrap(true);
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// Dims a label to the pages' secondary look (62 % of the text colour), its font scaled by
// `scale` when that is not 1.
inline void makeSecondary(QLabel& label, double scale = 1.0) {
    if (scale != 1.0) {
        QFont f = label.font();
        f.setPointSizeF(f.pointSizeF() * scale);
        label.setFont(f);
    }
    QPalette p = label.palette();
    QColor c = p.color(QPalette::WindowText);
    c.setAlphaF(0.62f);
    p.setColor(QPalette::WindowText, c);
    label.setPalette(p);
}

inline QLabel* secondaryLabel(const QString& text, QWidget* parent, double scale = 1.0) {
    auto* l = new QLabel(text, parent);
    makeSecondary(*l, scale);
    return l;
}

}  // namespace wendlow
