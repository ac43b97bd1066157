#pragma once

#include <QFrame>
#include <QLabel>

#include <optional>
#include <string>

class QVBoxLayout;

namespace wendlow {

// The rounded container of statistics and onboarding steps: a card background one step
// away from the window's, a 0.5-point hairline inside its edge, no shadow.
class Card : public QFrame {
    Q_OBJECT
public:
    // `padding` insets the content on all four sides; add the content to contentLayout().
    explicit Card(int padding, QWidget* parent = nullptr);
    QVBoxLayout* contentLayout() const { return layout_; }

    static constexpr double cornerRadius = 14.0;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* layout_;
};

// One statistic: a big figure, its label and, when present, a detail line.
class StatTile : public Card {
    Q_OBJECT
public:
    StatTile(const std::string& value, const std::string& label, std::optional<std::string> detail = std::nullopt,
             QWidget* parent = nullptr);

    QString value() const { return value_->text(); }
    QString label() const { return label_->text(); }
    // Null when the tile has no detail line.
    QLabel* detailLabel() const { return detail_; }

private:
    QLabel* value_;
    QLabel* label_;
    QLabel* detail_ = nullptr;
};

}  // namespace wendlow
