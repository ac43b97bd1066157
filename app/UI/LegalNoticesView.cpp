#include "app/UI/LegalNoticesView.hpp"

#include "app/Support/Brand.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace wendlow {

LegalNoticesView::LegalNoticesView(QWidget* parent)
    : LegalNoticesView(QString::fromStdString(Brand::legalNotice()), parent) {}

LegalNoticesView::LegalNoticesView(const QString& notice, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Legal notices");
    setModal(true);
    setFixedSize(440, 300);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(22, 22, 22, 22);
    v->setSpacing(14);
    auto* heading = new QLabel("Legal notices", this);
    QFont hf = heading->font();
    hf.setWeight(QFont::DemiBold);
    heading->setFont(hf);
    v->addWidget(heading);
    text_ = new QTextBrowser(this);
    text_->setPlainText(notice);
    text_->setOpenExternalLinks(true);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFocusPolicy(Qt::NoFocus);  // Return reaches the default button
    QPalette p = text_->palette();
    QColor c = p.color(QPalette::Text);
    c.setAlphaF(0.62f);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::Base, Qt::transparent);
    text_->setPalette(p);
    v->addWidget(text_, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    done_ = new QPushButton("Done", this);
    done_->setDefault(true);
    done_->setAutoDefault(true);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done_);
    v->addLayout(buttons);
}

}  // namespace wendlow
