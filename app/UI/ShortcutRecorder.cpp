#include "app/UI/ShortcutRecorder.hpp"

#include "platform/Keys/X11KeyTap.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace wendlow {

namespace {

// The red circle, 6 by 6 points, shown before the text while recording.
QIcon recordingDot() {
    QPixmap dot(12, 12);
    dot.setDevicePixelRatio(2);
    dot.fill(Qt::transparent);
    QPainter p(&dot);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::red);
    p.drawEllipse(QRectF(0, 0, 6, 6));
    return QIcon(dot);
}

}  // namespace

ShortcutRecorder::ShortcutRecorder(QWidget* parent, ShortcutRecorderModel::TapFactory tapFactory) : QWidget(parent) {
    if (!tapFactory) tapFactory = [] { return std::make_unique<platform::X11KeyTap>(); };
    model_ = std::make_unique<ShortcutRecorderModel>(std::move(tapFactory), [] { QApplication::beep(); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    record_ = new QPushButton(this);
    record_->setMinimumWidth(150);
    row->addWidget(record_);
    clear_ = new QToolButton(this);
    clear_->setAutoRaise(true);
    clear_->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    clear_->setToolTip("Clear");
    row->addWidget(clear_);
    row->addStretch();
    connect(record_, &QPushButton::clicked, this, [this] { model_->press(); });
    connect(clear_, &QToolButton::clicked, this, [this] { model_->clear(); });
    model_->onChange = [this] { refresh(); };
    refresh();
}

ShortcutRecorder::~ShortcutRecorder() { model_->onChange = nullptr; }

void ShortcutRecorder::hideEvent(QHideEvent* event) {
    model_->stop();
    QWidget::hideEvent(event);
}

void ShortcutRecorder::refresh() {
    const bool recording = model_->recording();
    record_->setText(QString::fromStdString(model_->label()));
    record_->setIcon(recording ? recordingDot() : QIcon());
    record_->setIconSize(QSize(6, 6));
    QFont f = record_->font();
    f.setPointSizeF(13);
    f.setWeight(model_->labelBold() ? QFont::DemiBold : QFont::Normal);
    record_->setFont(f);
    clear_->setVisible(model_->clearVisible());
}

}  // namespace wendlow
