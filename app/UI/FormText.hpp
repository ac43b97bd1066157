#pragma once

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

}  // namespace wendlow
