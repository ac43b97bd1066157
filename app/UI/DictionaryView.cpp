#include "app/UI/DictionaryView.hpp"

#include "app/Store/DictionaryStore.hpp"
#include "app/Support/Brand.hpp"
#include "app/UI/FormText.hpp"
#include "app/UI/Placeholder.hpp"
#include "app/UI/Symbols.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace wendlow {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

bool blankOfSpacesAndTabs(const QString& s) {
    for (QChar c : s)
        if (c != ' ' && c != '\t') return false;
    return true;
}

}  // namespace

DictionaryView::DictionaryView(DictionaryStore& dictionary, PackCatalog* packs, PacksSection::ChooseFile choose,
                               QWidget* parent)
    : QWidget(parent), dictionary_(dictionary) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* addRow = new QHBoxLayout();
    addRow->setContentsMargins(20, 14, 20, 14);
    addRow->setSpacing(10);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText("Add a name or a phrase, spelled the way you want it");
    field_->setMinimumHeight(30);
    connect(field_, &QLineEdit::returnPressed, this, [this] { add(); });
    connect(field_, &QLineEdit::textChanged, this, [this] { updateAddEnabled(); });
    addRow->addWidget(field_, 1);
    add_ = new QPushButton("Add", this);
    add_->setDefault(true);
    add_->setMinimumHeight(30);
    QPalette ap = add_->palette();
    ap.setColor(QPalette::Button, brandViolet());
    ap.setColor(QPalette::ButtonText, Qt::white);
    add_->setPalette(ap);
    connect(add_, &QPushButton::clicked, this, [this] { add(); });
    addRow->addWidget(add_);
    v->addLayout(addRow);

    stack_ = new QStackedWidget(this);
    list_ = new QListWidget(stack_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->installEventFilter(this);
    stack_->addWidget(list_);
    empty_ = new Placeholder("character.book.closed", "Your words, your spelling",
                             "Product names, people, jargon. " + Brand::name() +
                                 " fixes anything that sounds like them.",
                             stack_);
    stack_->addWidget(empty_);
    v->addWidget(stack_, 1);

    v->addWidget(divider(this));
    if (packs) {
        packs_ = new PacksSection(*packs, std::move(choose), this);
        v->addWidget(packs_);
        v->addWidget(divider(this));
    }
    auto* note = new QLabel("Applied after recognition, on this computer. Recognition itself stays unchanged, so the "
                            "model never sees your list.",
                            this);
    note->setWordWrap(true);
    note->setContentsMargins(16, 10, 16, 10);
    makeSecondary(*note, 0.85);
    v->addWidget(note);

    subscription_ = dictionary_.subscribe([this](const auto&) { refresh(); });
    refresh();
    updateAddEnabled();
}

void DictionaryView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    QTimer::singleShot(0, field_, [f = field_] { f->setFocus(Qt::OtherFocusReason); });
}

void DictionaryView::updateAddEnabled() { add_->setEnabled(!blankOfSpacesAndTabs(field_->text())); }

bool DictionaryView::showsEmptyState() const { return stack_->currentWidget() == empty_; }

QStringList DictionaryView::shownTerms() const {
    QStringList out;
    for (int i = 0; i < list_->count(); ++i) out << list_->item(i)->data(Qt::UserRole).toString();
    return out;
}

std::optional<std::string> DictionaryView::selection() const {
    auto items = list_->selectedItems();
    if (items.isEmpty()) return std::nullopt;
    return items.front()->data(Qt::UserRole).toString().toStdString();
}

void DictionaryView::refresh() {
    const auto selected = selection();
    list_->clear();
    for (const auto& term : dictionary_.terms()) {
        auto* item = new QListWidgetItem(list_);
        const QString t = QString::fromStdString(term);
        item->setData(Qt::UserRole, t);
        auto* row = new QWidget(list_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(8, 2, 8, 2);
        h->addWidget(new QLabel(t, row));
        h->addStretch(1);
        auto* remove = new QToolButton(row);
        remove->setAutoRaise(true);
        remove->setIcon(Symbols::icon("minus.circle"));
        remove->setToolTip("Remove");
        remove->setAccessibleName("Remove");
        connect(remove, &QToolButton::clicked, this, [this, term] { removeTerm(term); });
        h->addWidget(remove);
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
        if (selected && *selected == term) item->setSelected(true);
    }
    stack_->setCurrentWidget(dictionary_.terms().empty() ? static_cast<QWidget*>(empty_) : list_);
}

void DictionaryView::add() {
    if (dictionary_.add(field_->text().toStdString())) field_->clear();
    // A refused term (empty, or already there in any letter case) leaves the field as typed.
}

void DictionaryView::removeTerm(const std::string& term) { dictionary_.remove(term); }

void DictionaryView::deleteSelection() {
    auto term = selection();
    if (!term) return;
    list_->clearSelection();
    dictionary_.remove(*term);
}

bool DictionaryView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->matches(QKeySequence::Delete) || k->key() == Qt::Key_Backspace) {
            deleteSelection();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace wendlow
