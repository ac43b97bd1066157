#include "app/UI/Placeholder.hpp"

#include "app/UI/Symbols.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace wendlow {

Placeholder::Placeholder(const std::string& symbol, const std::string& title, const std::string& description,
                         QWidget* parent)
    : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    // Never squeezed below what its symbol and lines need: the symbol must not run into the title.
    v->setSizeConstraint(QLayout::SetMinimumSize);
    v->setContentsMargins(16, 24, 16, 24);
    v->setSpacing(8);
    // The lines take the whole width (their text centred), so a wrapped description is as tall
    // as the layout reckoned; centring each line at its own width wrapped it into more lines than
    // that, and the symbol ran into the title.
    v->addStretch(1);
    auto* image = new QLabel(this);
    image->setPixmap(Symbols::icon(symbol).pixmap(40, 40));
    image->setAlignment(Qt::AlignCenter);
    image->setFixedSize(40, 40);
    v->addWidget(image, 0, Qt::AlignHCenter);
    title_ = new QLabel(QString::fromStdString(title), this);
    QFont tf = title_->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.35);
    tf.setWeight(QFont::Bold);
    title_->setFont(tf);
    title_->setAlignment(Qt::AlignCenter);
    title_->setObjectName("placeholderTitle");
    v->addWidget(title_);
    description_ = new QLabel(QString::fromStdString(description), this);
    description_->setWordWrap(true);
    description_->setAlignment(Qt::AlignCenter);
    QPalette p = description_->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText).darker(120));
    description_->setPalette(p);
    description_->setObjectName("placeholderDescription");
    v->addWidget(description_);
    v->addStretch(1);
}

QString Placeholder::title() const { return title_->text(); }
QString Placeholder::description() const { return description_->text(); }

}  // namespace wendlow
