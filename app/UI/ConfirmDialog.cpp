#include "app/UI/ConfirmDialog.hpp"

#include "app/Support/Brand.hpp"

#include <QPushButton>

namespace wendlow {

std::unique_ptr<QMessageBox> ConfirmDialog::make(const QString& question, const QString& message,
                                                 const QString& action, QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QString::fromStdString(Brand::name()), question,
                                             QMessageBox::Cancel, parent);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    box->addButton(action, QMessageBox::DestructiveRole);
    box->setDefaultButton(QMessageBox::Cancel);
    return box;
}

bool ConfirmDialog::ask(const QString& question, const QString& message, const QString& action, QWidget* parent) {
    auto box = make(question, message, action, parent);
    box->exec();
    return box->clickedButton() && box->buttonRole(box->clickedButton()) == QMessageBox::DestructiveRole;
}

}  // namespace wendlow
