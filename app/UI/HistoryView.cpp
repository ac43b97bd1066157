#include "app/UI/HistoryView.hpp"

#include "app/Store/RecordingPlayer.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Support/Brand.hpp"
#include "app/Support/Notifications.hpp"
#include "app/UI/Card.hpp"
#include "app/UI/ConfirmDialog.hpp"
#include "app/UI/HistoryExport.hpp"
#include "app/UI/HistoryRow.hpp"
#include "app/UI/DemoBars.hpp"
#include "app/UI/Placeholder.hpp"
#include "app/UI/SummaryStats.hpp"
#include "app/UI/Symbols.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Pasteboard/Pasteboard.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QFileInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace wendlow {

namespace {

constexpr HistoryStore::Range kRanges[4] = {HistoryStore::Range::today, HistoryStore::Range::week,
                                            HistoryStore::Range::month, HistoryStore::Range::all};

QLabel* styled(const QString& text, double scale, QFont::Weight weight, int level, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setWeight(weight);
    l->setFont(f);
    if (level > 0) {
        QPalette p = l->palette();
        QColor c = p.color(QPalette::WindowText);
        c.setAlphaF(level == 1 ? 0.62f : 0.42f);
        p.setColor(QPalette::WindowText, c);
        l->setPalette(p);
    }
    return l;
}

std::optional<std::filesystem::path> defaultExportFile(QWidget* parent, const QString& suggested) {
    // The panel opens where the user keeps documents, never in whatever folder the process
    // was started from.
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({"Plain text (*.txt)", "Markdown (*.md)", "CSV (*.csv)", "JSON (*.json)"});
    dialog.setDirectory(QString::fromStdString(HistoryView::exportFolder().string()));
    dialog.selectFile(suggested + ".txt");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    QString file = dialog.selectedFiles().constFirst();
    if (QFileInfo(file).suffix().isEmpty()) {
        const QString filter = dialog.selectedNameFilter();
        const int star = filter.indexOf("*.");
        if (star >= 0) file += filter.mid(star + 1, filter.indexOf(')', star) - star - 1);
    }
    return std::filesystem::path(file.toStdString());
}

}  // namespace

HistoryView::HistoryView(HistoryStore& history, HistoryViewServices services, QWidget* parent)
    : QWidget(parent), history_(history), services_(std::move(services)) {
    static std::shared_ptr<platform::Clock> steady = platform::Clock::steady();
    platform::Clock& clock = services_.clock ? *services_.clock : *steady;
    platform::MainQueue& main = services_.main ? *services_.main : platform::MainQueue::shared();
    copied_ = std::make_unique<HistoryPage::CopiedFeedback>(clock, main, [this] { scheduleRebuild(); });

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // The toolbar: search, range and export.
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(16, 10, 16, 6);
    bar->setSpacing(10);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText("Search");
    search_->setClearButtonEnabled(true);
    search_->setAccessibleName("Search");
    search_->setMinimumWidth(180);
    // The page names the query when nothing matches: it follows the field even when the
    // matches stay the same (none for "z", none for "zz").
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) {
        history_.setQuery(t.toStdString());
        scheduleRebuild();
    });
    bar->addWidget(search_, 1);
    auto* rangeBox = new QWidget(this);
    rangeBox->setToolTip("How far back to show");
    rangeBox->setAccessibleName("Range");
    auto* rangeRow = new QHBoxLayout(rangeBox);
    rangeRow->setContentsMargins(0, 0, 0, 0);
    rangeRow->setSpacing(0);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(rangeBox);
        b->setText(QString::fromStdString(SummaryStats::label(kRanges[i])));
        b->setCheckable(true);
        b->setToolTip("How far back to show");
        group->addButton(b, i);
        rangeRow->addWidget(b);
        rangeButtons_[i] = b;
        connect(b, &QToolButton::clicked, this, [this, i] { history_.setRange(kRanges[i]); });
    }
    bar->addWidget(rangeBox);
    export_ = new QPushButton(Symbols::icon("square.and.arrow.up"), "Export", this);
    export_->setToolTip("Export all dictations");
    connect(export_, &QPushButton::clicked, this, [this] { exportHistory(); });
    bar->addWidget(export_);
    page->addLayout(bar);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->addWidget(scroll_, 1);

    subscriptions_.push_back(history_.entries.subscribe([this](const auto&) { scheduleRebuild(); }));
    subscriptions_.push_back(history_.stats.subscribe([this](const auto&) { scheduleRebuild(); }));
    subscriptions_.push_back(history_.hasMore.subscribe([this](const auto&) { scheduleRebuild(); }));
    subscriptions_.push_back(history_.unavailable.subscribe([this](const auto&) { scheduleRebuild(); }));
    subscriptions_.push_back(history_.notice.subscribe([this](const auto&) { scheduleRebuild(); }));
    subscriptions_.push_back(history_.subscribeRange([this](const auto&) { scheduleRebuild(); }));
    platform::NotificationCenter& center =
        services_.center ? *services_.center : platform::NotificationCenter::defaultCenter();
    subscriptions_.push_back(center.addObserver(wendlowPlaybackChanged, [this](const platform::Notification&) {
        playingID_ = services_.player ? services_.player->playingID() : std::nullopt;
        scheduleRebuild();
    }));
    setFocusPolicy(Qt::StrongFocus);
    rebuild();
}

HistoryView::~HistoryView() = default;

QToolButton* HistoryView::rangeButton(HistoryStore::Range r) const {
    for (int i = 0; i < 4; ++i)
        if (kRanges[i] == r) return rangeButtons_[i];
    return nullptr;
}

void HistoryView::scheduleRebuild() {
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (rebuildPending_) rebuild();
    });
}

QWidget* HistoryView::buildStats() {
    const auto view = HistoryPage::statsView(history_.stats.get(), history_.range(), HistoryPage::triggerText());
    statsTexts_.clear();
    auto* block = new QWidget;
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    auto* card = new Card(20, block);
    auto* cardRow = new QHBoxLayout();
    cardRow->setSpacing(14);
    auto* left = new QVBoxLayout();
    left->setSpacing(6);
    left->addWidget(styled("Time saved", 0.95, QFont::DemiBold, 1, card));
    auto* figureRow = new QHBoxLayout();
    figureRow->setSpacing(8);
    auto* figure = styled(QString::fromStdString(view.figure), 2.6, QFont::Bold, 0, card);
    QPalette fp = figure->palette();
    fp.setColor(QPalette::WindowText, savingGreen());
    figure->setPalette(fp);
    figure->setObjectName("timeSaved");
    figureRow->addWidget(figure, 0, Qt::AlignBaseline);
    figureRow->addWidget(styled(QString::fromStdString(view.scope), 0.95, QFont::Normal, 1, card), 0,
                         Qt::AlignBaseline);
    figureRow->addStretch(1);
    left->addLayout(figureRow);
    statsTexts_ << QString::fromStdString(view.figure) << QString::fromStdString(view.scope);
    for (std::size_t i = 0; i < view.lines.size(); ++i) {
        const bool small = view.lines.size() == 2 && i == 1;
        auto* l = styled(QString::fromStdString(view.lines[i]), small ? 0.85 : 0.95, QFont::Normal,
                         view.lines.size() == 2 && i == 0 ? 1 : 2, card);
        l->setWordWrap(true);
        left->addWidget(l);
        statsTexts_ << l->text();
    }
    cardRow->addLayout(left, 1);
    // Decorative bars in the saving green, moving by themselves.
    QColor green = savingGreen();
    green.setAlphaF(0.8f);
    auto* bars = new DemoBars(8, 2.5, 2.05, green, QSizeF(24.7, 907.0 / 36), card);
    bars->setObjectName("savedBars");
    cardRow->addWidget(bars, 0, Qt::AlignTop);
    card->contentLayout()->addLayout(cardRow);
    v->addWidget(card);

    auto* tiles = new QHBoxLayout();
    tiles->setSpacing(12);
    for (const auto& t : view.tiles) {
        tiles->addWidget(new StatTile(t.value, t.label, t.detail, block));
        statsTexts_ << QString::fromStdString(t.value + " " + t.label + (t.detail ? " " + *t.detail : ""));
    }
    v->addLayout(tiles);
    return block;
}

void HistoryView::rebuild() {
    rebuildPending_ = false;
    const auto& stats = history_.stats.get();
    const auto& entries = history_.entries.get();
    const std::string& query = history_.query();
    const HistoryStore::Range range = history_.range();
    for (int i = 0; i < 4; ++i) rangeButtons_[i]->setChecked(kRanges[i] == range);
    export_->setEnabled(stats.allCount > 0);

    const int scrollPos = scroll_->widget() ? scroll_->verticalScrollBar()->value() : 0;
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(16, 8, 16, 16);
    v->setSpacing(16);
    rows_.clear();
    sectionLabels_.clear();
    placeholder_ = nullptr;
    loadMore_ = nullptr;
    clear_ = nullptr;
    statsShown_ = false;
    emptyFace_ = stats.allCount == 0;
    if (const auto& notice = history_.notice.get()) {
        auto* banner = styled(QString::fromStdString(*notice), 0.95, QFont::Normal, 1, content);
        banner->setWordWrap(true);
        v->addWidget(banner);
    }

    if (const auto& why = history_.unavailable.get()) {
        placeholder_ = new Placeholder("exclamationmark.triangle", HistoryPage::unavailableTitle,
                                       HistoryPage::unavailableHint(*why), content);
        v->addWidget(placeholder_);
        v->addStretch(1);
    } else if (emptyFace_) {
        v->addWidget(buildStats());
        statsShown_ = true;
        placeholder_ = new Placeholder("waveform", HistoryPage::emptyTitle,
                                       HistoryPage::emptyHint(HistoryPage::triggerText()), content);
        v->addWidget(placeholder_);
        v->addStretch(1);
    } else {
        v->setSpacing(6);
        if (query.empty()) {
            auto* stat = buildStats();
            stat->setContentsMargins(0, 6, 0, 14);
            v->addWidget(stat);
            statsShown_ = true;
        }
        if (entries.empty()) {
            if (!query.empty())
                placeholder_ = new Placeholder("magnifyingglass", HistoryPage::noResultsTitle(query),
                                               HistoryPage::noResultsHint, content);
            else
                placeholder_ = new Placeholder("calendar", HistoryPage::emptyRangeTitle(range),
                                               HistoryPage::emptyRangeHint, content);
            v->addWidget(placeholder_);
        }
        const Date now = services_.now ? services_.now() : std::chrono::system_clock::now();
        for (const auto& day : HistoryPage::grouped(entries, now)) {
            auto* header = styled(QString::fromStdString(day.label), 0.95, QFont::DemiBold, 1, content);
            header->setContentsMargins(8, 10, 0, 2);
            header->setObjectName("dayHeader");
            v->addWidget(header);
            sectionLabels_ << header->text();
            for (const auto& d : day.dictations) {
                HistoryRow::Actions a;
                const platform::Uuid id = d.id;
                a.onCopy = [this, d] { copy(d); };
                a.onDelete = [this, id] { history_.remove({id}); };
                a.onPlay = [this, id] {
                    if (services_.player) services_.player->toggle(id);
                };
                a.onReveal = [this, d] {
                    if (!d.audioURL) return;
                    if (services_.reveal) services_.reveal(*d.audioURL);
                    else
                        QDesktopServices::openUrl(
                            QUrl::fromLocalFile(QString::fromStdString(d.audioURL->parent_path().string())));
                };
                a.recordings = services_.recordings;
                a.onPress = [this, id](Qt::KeyboardModifiers m) { select(id, m); };
                auto* row = new HistoryRow(d, copied_->id() == id, playingID_ == id, selection_.count(id) > 0,
                                           std::move(a), content, services_.icons);
                v->addWidget(row);
                rows_.push_back(row);
            }
        }
        if (history_.hasMore.get()) {
            loadMore_ = new QPushButton(Symbols::icon("arrow.down.circle"),
                                        QString::fromStdString(HistoryPage::remainingLabel(
                                            query, stats.count, entries.size())),
                                        content);
            loadMore_->setMinimumHeight(32);
            connect(loadMore_, &QPushButton::clicked, this, [this] { history_.loadMore(); });
            auto* box = new QWidget(content);
            auto* bl = new QVBoxLayout(box);
            bl->setContentsMargins(0, 6, 0, 6);
            bl->addWidget(loadMore_);
            v->addWidget(box);
        }
        clear_ = new QPushButton(QString::fromUtf8("Clear History…"), content);
        clear_->setFlat(true);
        QPalette cp = clear_->palette();
        QColor red(255, 59, 48);
        red.setAlphaF(0.85f);
        cp.setColor(QPalette::ButtonText, red);
        clear_->setPalette(cp);
        connect(clear_, &QPushButton::clicked, this, [this] { requestClear(); });
        auto* clearRow = new QHBoxLayout();
        clearRow->setContentsMargins(0, 10, 0, 10);
        clearRow->addStretch(1);
        clearRow->addWidget(clear_);
        clearRow->addStretch(1);
        v->addLayout(clearRow);
        v->addStretch(1);
    }
    scroll_->setWidget(content);  // deletes the previous content
    scroll_->verticalScrollBar()->setValue(scrollPos);
}

void HistoryView::putOnClipboard(const std::string& text) {
    if (services_.pasteboard) services_.pasteboard->writeString(text);
    else if (auto* cb = QGuiApplication::clipboard()) cb->setText(QString::fromStdString(text));
}

void HistoryView::copy(const Dictation& d) {
    putOnClipboard(d.text);
    copied_->copied(d.id);
}

QString HistoryView::copySelection() {
    const std::string text = HistoryPage::copiedText(history_.entries.get(), selection_);
    putOnClipboard(text);
    return QString::fromStdString(text);
}

void HistoryView::selectAllShown() {
    selection_.clear();
    for (auto* row : rows_) selection_.insert(row->dictation().id);
    for (auto* row : rows_) row->setSelected(true);
}

void HistoryView::deleteSelection() {
    history_.remove(selection_);
    selection_.clear();
    scheduleRebuild();
}

bool HistoryView::confirm(const QString& title, const QString& message, const QString& action) {
    if (services_.confirm) return services_.confirm(title, message, action);
    return ConfirmDialog::ask(title, message, action, this);
}

void HistoryView::requestClear() {
    const auto title = QString::fromStdString(HistoryPage::clearTitle(history_.stats.get().allCount));
    const auto message = QString::fromStdString(HistoryPage::clearMessage(Brand::name()));
    if (!confirm(title, message, "Clear History")) return;
    history_.clear();
    selection_.clear();
    scheduleRebuild();
}

void HistoryView::select(const platform::Uuid& id, Qt::KeyboardModifiers m) {
    if (m & (Qt::ControlModifier | Qt::MetaModifier)) {
        if (!selection_.erase(id)) selection_.insert(id);
    } else if ((m & Qt::ShiftModifier) && anchor_) {
        bool inside = false;
        for (const auto& d : history_.entries.get()) {
            const bool edge = d.id == id || d.id == *anchor_;
            if (edge || inside) selection_.insert(d.id);
            if (edge && id != *anchor_) inside = !inside;
        }
    } else {
        selection_ = {id};
    }
    anchor_ = id;
    setFocus();
    // In place: the pressed row stays alive through the rest of its gesture.
    for (auto* row : rows_) row->setSelected(selection_.count(row->dictation().id) > 0);
}

std::filesystem::path HistoryView::exportFolder() {
    const std::filesystem::path documents =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    std::error_code ec;
    if (!documents.empty() && std::filesystem::is_directory(documents, ec)) return documents;
    return QDir::homePath().toStdString();
}

void HistoryView::exportHistory() {
    const QString suggested = QString::fromStdString(Brand::name() + " history");
    auto file = services_.chooseExportFile ? services_.chooseExportFile(suggested) : defaultExportFile(this, suggested);
    if (!file) return;
    const ExportFormat format = exportFormatFor(*file);
    const std::string bytes = wendlow::exportHistory(format, history_.all(), Brand::name(), &exportDisplayDate);
    writeExport(*file, bytes);  // a failed write leaves the target as it was; nothing is shown
}

void HistoryView::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::Delete) || e->key() == Qt::Key_Backspace) {
        deleteSelection();
        return;
    }
    if (e->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        selectAllShown();
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace wendlow
