#include "app/UI/Card.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace wendlow {

Card::Card(int padding, QWidget* parent) : QFrame(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->setSpacing(0);
    setAttribute(Qt::WA_StyledBackground, false);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double half = 0.25;  // half the hairline: the stroke stays inside the bounds
    QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    QPainterPath path;
    path.addRoundedRect(r, cornerRadius, cornerRadius);
    const QColor window = palette().color(QPalette::Window);
    const QColor fill = window.lightness() > 128 ? window.darker(104) : window.lighter(125);
    p.fillPath(path, fill);
    QColor line = palette().color(QPalette::Mid);
    line.setAlphaF(0.5f);
    p.setPen(QPen(line, 0.5));
    p.drawPath(path);
}

StatTile::StatTile(const std::string& value, const std::string& label, std::optional<std::string> detail,
                   QWidget* parent)
    : Card(16, parent) {
    auto* stack = contentLayout();
    stack->setSpacing(4);
    stack->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    value_ = new QLabel(QString::fromStdString(value), this);
    QFont vf = value_->font();
    vf.setPointSizeF(26 * 0.75 * 1.33);
    vf.setWeight(QFont::DemiBold);
    vf.setStyleHint(QFont::SansSerif);
    value_->setFont(vf);
    value_->setObjectName("statValue");
    stack->addWidget(value_);

    label_ = new QLabel(QString::fromStdString(label), this);
    QFont lf = label_->font();
    lf.setWeight(QFont::Medium);
    label_->setFont(lf);
    QPalette lp = label_->palette();
    lp.setColor(QPalette::WindowText, lp.color(QPalette::PlaceholderText).darker(130));
    label_->setPalette(lp);
    label_->setObjectName("statLabel");
    label_->setWordWrap(true);  // narrow tiles wrap their words instead of widening the row
    stack->addWidget(label_);

    if (detail) {
        detail_ = new QLabel(QString::fromStdString(*detail), this);
        QFont df = detail_->font();
        df.setPointSizeF(df.pointSizeF() * 0.85);
        detail_->setFont(df);
        detail_->setWordWrap(true);
        QPalette dp = detail_->palette();
        dp.setColor(QPalette::WindowText, dp.color(QPalette::PlaceholderText));
        detail_->setPalette(dp);
        detail_->setObjectName("statDetail");
        stack->addWidget(detail_);
    }
    stack->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

}  // namespace wendlow
