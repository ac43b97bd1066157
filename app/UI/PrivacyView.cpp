#include "app/UI/PrivacyView.hpp"

#include "app/Store/DictionaryStore.hpp"
#include "app/Store/HistoryStore.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Support/Brand.hpp"
#include "app/Support/Log.hpp"
#include "app/Support/Paths.hpp"
#include "app/Support/Prefs.hpp"
#include "app/Text/SmartCleaner.hpp"
#include "app/UI/Card.hpp"
#include "app/UI/ConfirmDialog.hpp"
#include "app/UI/FormText.hpp"
#include "app/UI/Symbols.hpp"
#include "platform/Defaults.hpp"
#include "platform/Paths.hpp"

#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace wendlow {

namespace {

QLabel* secondary(const QString& text, QWidget* parent) { return secondaryLabel(text, parent); }

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setWeight(QFont::DemiBold);
    l->setFont(f);
    l->setContentsMargins(6, 8, 0, 0);
    return l;
}

}  // namespace

PrivacyViewServices PrivacyViewServices::standard() {
    PrivacyViewServices s;
    s.support = Paths::support();
    s.historyDB = Paths::historyDB();
    s.dictionary = Paths::dictionary();
    s.logFolder = Log::logFolder();
    s.home = platform::homeDirectory();
    s.keepRecordings = [] { return platform::Defaults::standard().boolean(Prefs::Key::keepRecordings); };
    s.resetPrefs = [] { Prefs::reset(); };
    s.languageModel = [] { return SmartCleaner::status().kind != SmartCleaner::Status::Case::notEligible; };
    return s;
}

PrivacyView::PrivacyView(HistoryStore& history, DictionaryStore& dictionary, RecordingStore& recordings,
                         PrivacyViewServices services, QWidget* parent)
    : QWidget(parent), history_(history), dictionary_(dictionary), recordings_(recordings),
      services_(std::move(services)) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->addWidget(scroll_);
    subscriptions_.push_back(history_.entries.subscribe([this](const auto&) { scheduleRebuild(); }));
    subscriptions_.push_back(dictionary_.subscribe([this](const auto&) { scheduleRebuild(); }));
    rebuild();
}

void PrivacyView::scheduleRebuild() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) rebuild();
    });
}

void PrivacyView::rebuild() {
    pending_ = false;
    const std::string app = Brand::name();
    sections_.clear();
    howTexts_.clear();
    recordings_label_ = nullptr;
    deleteRecordings_ = nullptr;

    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(20, 16, 20, 20);
    v->setSpacing(8);

    // The untitled section.
    sections_ << QString();
    auto* intro = new Card(14, content);
    intro->contentLayout()->setSpacing(10);
    auto* head = new QHBoxLayout();
    auto* shield = new QLabel(intro);
    shield->setPixmap(Symbols::icon("lock.shield.fill").pixmap(20, 20));
    head->addWidget(shield);
    auto* headline = new QLabel(QString::fromStdString(PrivacyPage::headline()), intro);
    QFont hf = headline->font();
    hf.setPointSizeF(hf.pointSizeF() * 1.25);
    hf.setWeight(QFont::DemiBold);
    headline->setFont(hf);
    head->addWidget(headline);
    head->addStretch(1);
    intro->contentLayout()->addLayout(head);
    auto* introText = secondary(QString::fromStdString(PrivacyPage::intro(app)), intro);
    introText->setWordWrap(true);
    intro->contentLayout()->addWidget(introText);
    v->addWidget(intro);

    // How it works.
    sections_ << "How it works";
    v->addWidget(sectionTitle("How it works", content));
    auto* how = new Card(14, content);
    how->contentLayout()->setSpacing(8);
    const bool keep = services_.keepRecordings ? services_.keepRecordings() : false;
    const bool languageModel = services_.languageModel ? services_.languageModel() : true;
    for (const auto& row : PrivacyPage::howItWorks(keep, PrivacyPage::websiteDomain(), Brand::sourceURL(),
                                                     Paths::support().string(), languageModel)) {
        auto* h = new QHBoxLayout();
        h->setSpacing(12);
        auto* icon = new QLabel(how);
        icon->setPixmap(Symbols::icon(row.symbol).pixmap(16, 16));
        icon->setFixedWidth(20);
        icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        h->addWidget(icon, 0, Qt::AlignTop);
        auto* text = new QLabel(QString::fromStdString(row.text), how);
        text->setWordWrap(true);
        h->addWidget(text, 1);
        how->contentLayout()->addLayout(h);
        howTexts_ << text->text();
    }
    v->addWidget(how);

    // Your data.
    sections_ << "Your data";
    v->addWidget(sectionTitle("Your data", content));
    auto* data = new Card(14, content);
    auto* form = new QFormLayout();
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(10);
    auto* locRow = new QHBoxLayout();
    locRow->setSpacing(10);
    location_ = secondary(QString::fromStdString(
                              PrivacyPage::abbreviatingHome(services_.support.string(), services_.home.string())),
                          data);
    QFont mono("monospace");
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(location_->font().pointSizeF() * 0.95);
    location_->setFont(mono);
    location_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path shortens in the middle to the room it has; the whole path is its tooltip.
    location_->setProperty("fullText", location_->text());
    location_->setToolTip(location_->text());
    location_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    location_->setMinimumWidth(80);
    location_->installEventFilter(this);
    locRow->addWidget(location_, 1);
    auto* revealButton = new QPushButton("Show in Files", data);
    connect(revealButton, &QPushButton::clicked, this, [this] { reveal(); });
    locRow->addWidget(revealButton);
    form->addRow("Location", locRow);
    historyCount_ = secondary(QString::fromStdString(PrivacyPage::historyCountText(history_.stats.get().allCount)), data);
    form->addRow("History", historyCount_);
    dictionaryCount_ = secondary(
        QString::fromStdString(PrivacyPage::termsCountText(static_cast<std::int64_t>(dictionary_.terms().size()))),
        data);
    form->addRow("Dictionary", dictionaryCount_);
    const std::int64_t bytes = recordings_.totalBytes();
    if (bytes >= 1) {
        auto* recRow = new QHBoxLayout();
        recRow->setSpacing(10);
        recordings_label_ = secondary(QString::fromStdString(PrivacyPage::byteCountText(bytes)), data);
        recRow->addWidget(recordings_label_);
        deleteRecordings_ = new QPushButton(QString::fromUtf8("Delete Recordings…"), data);
        connect(deleteRecordings_, &QPushButton::clicked, this, [this] { deleteRecordings(); });
        recRow->addWidget(deleteRecordings_);
        recRow->addStretch(1);
        form->addRow("Recordings", recRow);
    }
    deleteEverything_ = new QPushButton(QString::fromUtf8("Delete Everything…"), data);
    QPalette dp = deleteEverything_->palette();
    dp.setColor(QPalette::ButtonText, QColor(255, 59, 48));
    deleteEverything_->setPalette(dp);
    connect(deleteEverything_, &QPushButton::clicked, this, [this] { requestDeleteEverything(); });
    form->addRow(deleteEverything_);
    data->contentLayout()->addLayout(form);
    v->addWidget(data);
    v->addStretch(1);
    scroll_->setWidget(content);
}

QString PrivacyView::locationText() const { return location_->property("fullText").toString(); }

bool PrivacyView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == location_ && event->type() == QEvent::Resize) {
        const QString full = location_->property("fullText").toString();
        const QString shown = location_->fontMetrics().elidedText(full, Qt::ElideMiddle, location_->contentsRect().width());
        if (shown != location_->text()) location_->setText(shown);
        location_->setProperty("elides", shown != full);
    }
    return QWidget::eventFilter(watched, event);
}
QString PrivacyView::historyText() const { return historyCount_->text(); }
QString PrivacyView::dictionaryText() const { return dictionaryCount_->text(); }
QString PrivacyView::recordingsText() const { return recordings_label_ ? recordings_label_->text() : QString(); }

void PrivacyView::reveal() {
    auto plan = PrivacyPage::revealPlan({services_.historyDB, services_.dictionary}, services_.support);
    std::vector<std::filesystem::path> targets = plan.select.empty() ? std::vector{plan.open} : plan.select;
    if (services_.reveal) {
        services_.reveal(targets);
        return;
    }
    const auto folder = plan.select.empty() ? plan.open : plan.select.front().parent_path();
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

void PrivacyView::deleteRecordings() {
    PrivacyPage::deleteRecordings(recordings_);
    // The size is read when the page is next built, as the setting is.
}

void PrivacyView::requestDeleteEverything() {
    const QString title = QString::fromStdString(PrivacyPage::wipeTitle(Brand::name()));
    const QString message = PrivacyPage::wipeMessage;
    bool go = false;
    if (services_.confirm) {
        go = services_.confirm(title, message, "Delete Everything");
    } else {
        go = ConfirmDialog::ask(title, message, "Delete Everything", this);
    }
    if (!go) return;
    PrivacyPage::deleteEverything(
        {history_, dictionary_, recordings_, services_.logFolder, services_.resetPrefs});
    scheduleRebuild();
}

}  // namespace wendlow
