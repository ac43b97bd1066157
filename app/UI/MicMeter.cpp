#include "app/UI/MicMeter.hpp"

#include "app/Capture/InputDevices.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace wendlow {

namespace {

class MeterBar : public QWidget {
public:
    explicit MeterBar(MicMeterModel& model, QWidget* parent) : QWidget(parent), model_(model) { setFixedSize(200, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(model_.testing() ? 1.0 : 0.5);
        const double w = width(), h = height();
        QColor track = palette().color(QPalette::WindowText);
        track.setAlphaF(0.18f);
        p.setPen(Qt::NoPen);
        p.setBrush(track);
        p.drawRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);
        const double filled = w * model_.levelValue();
        if (filled > 0) {
            QLinearGradient g(0, 0, filled, 0);
            g.setColorAt(0, Qt::green);
            g.setColorAt(1.0 / 3, Qt::green);
            g.setColorAt(2.0 / 3, Qt::yellow);
            g.setColorAt(1, Qt::red);
            p.setBrush(g);
            p.drawRoundedRect(QRectF(0, 0, filled, h), h / 2, h / 2);
        }
        QColor marker = palette().color(QPalette::WindowText);
        marker.setAlphaF(0.6f);
        p.setBrush(marker);
        p.drawRect(QRectF(w * model_.peak(), 0, 2, h));
    }

private:
    MicMeterModel& model_;
};

}  // namespace

std::shared_ptr<platform::AudioInput> machineAudioInput() {
    static std::shared_ptr<platform::AudioInput> input = InputDevices::makeSystemInput();
    return input;
}

MicMeter::MicMeter(const std::string& deviceUID, std::shared_ptr<platform::AudioInput> input, QWidget* parent)
    : QWidget(parent) {
    model_ = std::make_unique<MicMeterModel>(input ? std::move(input) : machineAudioInput(), deviceUID);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    bar_ = new MeterBar(*model_, this);
    error_ = new QLabel(this);
    error_->setStyleSheet("color: red;");
    QFont f = error_->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    error_->setFont(f);
    column->addWidget(bar_, 0, Qt::AlignRight);
    column->addWidget(error_, 0, Qt::AlignRight);
    row->addLayout(column);
    button_ = new QPushButton(this);
    row->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, [this] { model_->toggle(); });
    model_->onChange = [this] { refresh(); };
    refresh();
}

MicMeter::~MicMeter() { model_->onChange = nullptr; }

void MicMeter::setDeviceUID(const std::string& uid) { model_->setDeviceUID(uid); }

void MicMeter::hideEvent(QHideEvent* event) {
    if (model_->testing()) model_->stop();
    QWidget::hideEvent(event);
}

void MicMeter::refresh() {
    button_->setText(QString::fromStdString(model_->buttonTitle()));
    error_->setVisible(model_->error().has_value());
    error_->setText(QString::fromStdString(model_->error().value_or("")));
    bar_->update();
}

}  // namespace wendlow
