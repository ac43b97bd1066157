#pragma once

#include <QWidget>

#include <string>

class QLabel;

namespace wendlow {

// The layout for missing content: a large symbol over a title, over a description.
class Placeholder : public QWidget {
    Q_OBJECT
public:
    Placeholder(const std::string& symbol, const std::string& title, const std::string& description,
                QWidget* parent = nullptr);
    QString title() const;
    QString description() const;

private:
    QLabel* title_;
    QLabel* description_;
};

}  // namespace wendlow
