#pragma once

#include "app/UI/OnboardingFlow.hpp"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QPlainTextEdit;
class QVBoxLayout;

namespace wendlow {

// The row of numbered dots with step titles. A step is drawn done only once the user is
// past it and its condition is met.
class StepBar : public QWidget {
    Q_OBJECT
public:
    explicit StepBar(QWidget* parent = nullptr);
    void set(int current, std::array<bool, 5> done);
    // Whether step `i` shows its checkmark.
    bool drawnDone(int i) const { return i < current_ && done_[static_cast<std::size_t>(i)]; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int current_ = 0;
    std::array<bool, 5> done_{};
};

// The content of the first-run window (560 × 540): the hero, the step bar, the card of the
// current step and the footer.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    OnboardingView(std::unique_ptr<OnboardingFlow> flow, QWidget* parent = nullptr);
    ~OnboardingView() override;
    OnboardingFlow& flow() { return *flow_; }
    StepBar* stepBar() const { return bar_; }
    QPushButton* primaryButton() const { return primary_; }
    QPushButton* backButton() const { return back_; }
    QWidget* card() const { return card_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    std::unique_ptr<OnboardingFlow> flow_;
    StepBar* bar_;
    QVBoxLayout* cardSlot_;
    QWidget* card_ = nullptr;
    int cardStep_ = -1;
    QPushButton* back_;
    QPushButton* primary_;
    QPlainTextEdit* tryBox_ = nullptr;
};

}  // namespace wendlow
