#include "app/UI/PacksSection.hpp"

#include "app/UI/FormText.hpp"
#include "app/UI/Symbols.hpp"

#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace wendlow {

namespace {

QLabel* secondary(const QString& text, QWidget* parent, double scale = 1.0) {
    return secondaryLabel(text, parent, scale);
}

std::optional<std::filesystem::path> defaultChoose(QWidget* parent) {
    QFileDialog dialog(nullptr, QString());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::LookIn, "One word or phrase per line, spelled the way you want it typed.");
    dialog.setMimeTypeFilters({"text/plain", "application/octet-stream"});
    dialog.setWindowTitle("One word or phrase per line, spelled the way you want it typed.");
    (void)parent;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

}  // namespace

PacksSection::PacksSection(PackCatalog& catalog, ChooseFile choose, QWidget* parent)
    : QWidget(parent), catalog_(catalog), choose_(std::move(choose)) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 12, 16, 12);
    v->setSpacing(8);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel("Packs", this);
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    header->addWidget(title);
    header->addStretch(1);
    import_ = new QPushButton(QString::fromUtf8("Import a list…"), this);
    QFont bf = import_->font();
    bf.setPointSizeF(bf.pointSizeF() * 0.9);
    import_->setFont(bf);
    connect(import_, &QPushButton::clicked, this, [this] { showGuide(); });
    header->addWidget(import_);
    v->addLayout(header);

    rows_ = new QWidget(this);
    rowsBox_ = new QVBoxLayout(rows_);
    rowsBox_->setContentsMargins(0, 0, 0, 0);
    rowsBox_->setSpacing(0);
    v->addWidget(rows_);

    auto* note = secondary(PacksText::note, this, 0.85);
    note->setWordWrap(true);
    v->addWidget(note);
    error_ = new QLabel(this);
    QFont ef = error_->font();
    ef.setPointSizeF(ef.pointSizeF() * 0.85);
    error_->setFont(ef);
    QPalette ep = error_->palette();
    ep.setColor(QPalette::WindowText, QColor(255, 59, 48));
    error_->setPalette(ep);
    error_->setWordWrap(true);
    error_->setObjectName("importError");
    error_->hide();
    v->addWidget(error_);

    guide_ = buildGuide();
    reload();
}

QWidget* PacksSection::buildGuide() {
    auto* g = new QFrame(this, Qt::Popup);
    g->setFrameShape(QFrame::StyledPanel);
    g->setFixedWidth(400);
    auto* v = new QVBoxLayout(g);
    v->setContentsMargins(18, 18, 18, 18);
    v->setSpacing(10);
    auto* title = new QLabel("Import a list", g);
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    v->addWidget(title);
    auto* what = secondary("A plain text file, one word or phrase per line, spelled exactly the way you want it "
                           "typed. Blank lines and lines starting with # are ignored. The file's name becomes the "
                           "pack's name.",
                           g);
    what->setWordWrap(true);
    v->addWidget(what);
    auto* sample = new QLabel("# Team vocabulary\nKubernetes\nFigma\nAda Lovelace\nCorvenith Labs", g);
    QFont mono("monospace");
    mono.setStyleHint(QFont::Monospace);
    sample->setFont(mono);
    sample->setMargin(10);
    sample->setStyleSheet("background: rgba(127,127,127,0.10); border-radius: 8px;");
    v->addWidget(sample);
    auto* good = secondary("Good for a team's product names, a project's jargon, or the names of everyone you write "
                           "to. Share the file; each person imports it. Nothing leaves the computer.",
                           g);
    good->setWordWrap(true);
    v->addWidget(good);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", g);
    connect(cancel, &QPushButton::clicked, g, &QWidget::hide);
    auto* chooseButton = new QPushButton(QString::fromUtf8("Choose File…"), g);
    chooseButton->setDefault(true);
    chooseButton->setAutoDefault(true);
    connect(chooseButton, &QPushButton::clicked, this, [this] { importList(); });
    buttons->addWidget(cancel);
    buttons->addWidget(chooseButton);
    v->addLayout(buttons);
    g->hide();
    return g;
}

bool PacksSection::guideShown() const { return guide_->isVisible(); }

void PacksSection::showGuide() {
    guide_->adjustSize();
    const QPoint below = import_->mapToGlobal(QPoint(import_->width() / 2 - guide_->width() / 2, import_->height()));
    guide_->move(below);
    guide_->show();
}

void PacksSection::reload() {
    packs_ = catalog_.builtIn();
    auto more = catalog_.imported();
    packs_.insert(packs_.end(), more.begin(), more.end());
    auto ids = catalog_.enabledIds();
    enabled_ = std::set<std::string>(ids.begin(), ids.end());
    rebuildRows();
}

void PacksSection::rebuildRows() {
    while (auto* item = rowsBox_->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (const auto& pack : packs_) {
        auto* row = new QWidget(rows_);
        row->setObjectName(QString::fromStdString("pack:" + pack.id));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        h->setSpacing(10);
        h->addWidget(new QLabel(QString::fromStdString(pack.name), row));
        auto* count = secondary(QString::fromStdString(PacksText::countText(pack.count)), row);
        count->setObjectName("count");
        h->addWidget(count);
        h->addStretch(1);
        if (!pack.builtIn) {
            auto* remove = new QToolButton(row);
            remove->setAutoRaise(true);
            remove->setIcon(Symbols::icon("minus.circle"));
            remove->setToolTip("Remove this list");
            remove->setAccessibleName("Remove this list");
            remove->setObjectName("remove");
            connect(remove, &QToolButton::clicked, this, [this, pack] { this->remove(pack); });
            h->addWidget(remove);
        }
        auto* toggle = new QCheckBox(row);
        toggle->setObjectName("switch");
        toggle->setAccessibleName(QString::fromStdString(pack.name));
        toggle->setChecked(enabled_.count(pack.id) > 0);
        connect(toggle, &QCheckBox::clicked, this, [this, pack](bool on) { setEnabled(pack, on); });
        h->addWidget(toggle);
        rowsBox_->addWidget(row);
    }
    if (importError_) {
        error_->setText(QString::fromStdString(*importError_));
        error_->show();
    } else {
        error_->clear();
        error_->hide();
    }
}

std::optional<QString> PacksSection::importError() const {
    if (!importError_) return std::nullopt;
    return QString::fromStdString(*importError_);
}

QCheckBox* PacksSection::switchFor(const std::string& id) const {
    auto* row = rows_->findChild<QWidget*>(QString::fromStdString("pack:" + id));
    return row ? row->findChild<QCheckBox*>("switch") : nullptr;
}

QToolButton* PacksSection::removeButtonFor(const std::string& id) const {
    auto* row = rows_->findChild<QWidget*>(QString::fromStdString("pack:" + id));
    return row ? row->findChild<QToolButton*>("remove") : nullptr;
}

QString PacksSection::countTextFor(const std::string& id) const {
    auto* row = rows_->findChild<QWidget*>(QString::fromStdString("pack:" + id));
    auto* l = row ? row->findChild<QLabel*>("count") : nullptr;
    return l ? l->text() : QString();
}

void PacksSection::setEnabled(const PackCatalog::Pack& pack, bool on) {
    catalog_.setEnabled(pack, on);
    auto ids = catalog_.enabledIds();  // the switch shows what was stored
    enabled_ = std::set<std::string>(ids.begin(), ids.end());
    rebuildRows();
}

void PacksSection::remove(const PackCatalog::Pack& pack) {
    catalog_.remove(pack);
    reload();
}

void PacksSection::importList() {
    guide_->hide();  // the guide closes before the file chooser opens
    auto file = choose_ ? choose_() : defaultChoose(this);
    if (!file) return;  // cancelled: the list and any error line stay as they were
    try {
        catalog_.importFile(*file);
        importError_.reset();
    } catch (const std::exception& e) {
        importError_ = e.what();
    }
    reload();
}

}  // namespace wendlow
