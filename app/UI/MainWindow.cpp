#include "app/UI/MainWindow.hpp"

#include "app/App/AppState.hpp"
#include "app/Store/DictionaryStore.hpp"
#include "app/Store/HistoryStore.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Support/Brand.hpp"
#include "app/Support/Notifications.hpp"
#include "app/UI/AppPackCatalog.hpp"
#include "app/UI/ApplicationIcon.hpp"
#include "app/UI/BrandWordmark.hpp"
#include "app/UI/DictionaryView.hpp"
#include "app/UI/FormText.hpp"
#include "app/UI/HistoryView.hpp"
#include "app/UI/PrivacyView.hpp"
#include "app/UI/StatusFooter.hpp"
#include "app/UI/Symbols.hpp"
#include "platform/Defaults.hpp"
#include "platform/NotificationCenter.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace wendlow {

namespace {

constexpr const char* kFrameKey = "mainWindowFrame";

QWidget* brandRow(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(14, 6, 14, 8);
    h->setSpacing(10);
    auto* icon = new QLabel(row);
    icon->setObjectName("appIcon");
    icon->setPixmap(applicationIcon(34));
    icon->setFixedSize(34, 34);
    h->addWidget(icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    auto* mark = new Wordmark(18, row);
    mark->setObjectName("wordmark");
    texts->addWidget(mark, 0, Qt::AlignLeft);
    auto* tagline = new QLabel("Why type? Just say it.", row);
    makeSecondary(*tagline, 0.85);
    texts->addWidget(tagline);
    h->addLayout(texts);
    h->addStretch(1);
    return row;
}

// The stand-in for a page nobody has plugged in yet.
QWidget* pendingPage(MainTab tab, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    auto* l = new QLabel(QString::fromStdString(title(tab)), w);
    l->setAlignment(Qt::AlignCenter);
    v->addWidget(l);
    return w;
}

}  // namespace

SidebarRow::SidebarRow(MainTab tab, QWidget* parent) : QAbstractButton(parent), tab_(tab) {
    setCheckable(true);
    setText(QString::fromStdString(title(tab)));
    setIcon(Symbols::icon(symbol(tab)));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SidebarRow::sizeHint() const {
    const int h = fontMetrics().height() + 8 + 4;
    return {fontMetrics().horizontalAdvance(text()) + 56, std::max(h, 28)};
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(8, 1, -8, -1);  // the list's row insets
    if (isChecked()) {
        QPainterPath path;
        path.addRoundedRect(r, 8, 8);
        p.fillPath(path, brandViolet());
    }
    const QColor fg = isChecked() ? QColor(Qt::white) : palette().color(QPalette::WindowText);
    const int iconSize = 16;
    const QRect iconRect(int(r.left()) + 8, int(r.center().y()) - iconSize / 2, iconSize, iconSize);
    icon().paint(&p, iconRect);
    p.setPen(fg);
    p.drawText(QRectF(iconRect.right() + 8, r.top(), r.width() - iconSize - 24, r.height()),
               Qt::AlignVCenter | Qt::AlignLeft, text());
}

StatusFooter::StatusFooter(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(14 + 7 + 8, 10, 14, 10);
    label_ = new QLabel(this);
    makeSecondary(*label_, 0.85);
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(label_, 1);
    subscriptions_.push_back(state_.warm.subscribe([this](const auto&) { refresh(); }));
    subscriptions_.push_back(state_.warmError.subscribe([this](const auto&) { refresh(); }));
    subscriptions_.push_back(state_.warmErrorBrief.subscribe([this](const auto&) { refresh(); }));
    refresh();
}

QString StatusFooter::text() const { return full_; }

void StatusFooter::refresh() {
    const auto& warm = state_.warm.get();
    const auto& error = state_.warmError.get();
    full_ = QString::fromStdString(StatusFooterText::text(warm, error, state_.warmErrorBrief.get()));
    switch (StatusFooterText::dot(warm, error)) {
    case StatusFooterText::Dot::green: dot_ = QColor(52, 199, 89); break;
    case StatusFooterText::Dot::red: dot_ = QColor(255, 59, 48); break;
    case StatusFooterText::Dot::orange: dot_ = QColor(255, 149, 0); break;
    }
    // The whole error text, also when the line shows its short form.
    label_->setToolTip(error ? QString::fromStdString(*error) : full_);
    const int width = std::max(40, label_->width());
    label_->setText(label_->fontMetrics().elidedText(full_, Qt::ElideRight, width));  // one line
    update();
}

void StatusFooter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(dot_);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(14, height() / 2.0 - 3.5, 7, 7));
    // Keep the elision in step with the width.
    const QString shown = label_->fontMetrics().elidedText(full_, Qt::ElideRight, std::max(40, label_->width()));
    if (shown != label_->text()) label_->setText(shown);
}

MainWindow::MainWindow(MainWindowContext context, MainTab initial, QWidget* parent)
    : QMainWindow(parent), context_(context),
      center_(context.center ? *context.center : platform::NotificationCenter::defaultCenter()), tab_(initial) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setUnifiedTitleAndToolBarOnMac(true);
    setMinimumSize(720, 460);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    sidebar_ = new QWidget(split);
    sidebar_->setMinimumWidth(sidebarMin);
    sidebar_->setMaximumWidth(sidebarMax);
    auto* side = new QVBoxLayout(sidebar_);
    side->setContentsMargins(0, 8, 0, 0);
    side->setSpacing(0);
    side->addWidget(brandRow(sidebar_));
    auto* list = new QVBoxLayout();
    list->setContentsMargins(0, 4, 0, 4);
    list->setSpacing(2);
    for (MainTab t : allMainTabs) {
        auto* row = new SidebarRow(t, sidebar_);
        row->setChecked(t == tab_);
        connect(row, &QAbstractButton::clicked, this, [this, t] { select(t); });
        list->addWidget(row);
        rows_[t] = row;
    }
    list->addStretch(1);
    side->addLayout(list, 1);
    footer_ = new StatusFooter(context_.state, sidebar_);
    side->addWidget(footer_);

    detail_ = new QWidget(split);
    detailLayout_ = new QVBoxLayout(detail_);
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    detailLayout_->setSpacing(0);
    // The detail column's top: the page's title and, at the right, "How to use". The sidebar
    // runs the window's full height beside it, so no band spans the window empty.
    auto* header = new QWidget(detail_);
    header->setObjectName("pageHeader");
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 8, 8, 4);
    pageTitle_ = new QLabel(header);
    pageTitle_->setObjectName("pageTitle");
    QFont titleFont = pageTitle_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    pageTitle_->setFont(titleFont);
    headerRow->addWidget(pageTitle_);
    headerRow->addStretch(1);
    howToUse_ = new QAction(Symbols::icon("questionmark.circle"), "How to use", this);
    howToUse_->setToolTip(QString::fromStdString("How to use " + Brand::name()));
    connect(howToUse_, &QAction::triggered, this, [this] { center_.post(wendlowShowOnboarding); });
    auto* help = new QToolButton(header);
    help->setObjectName("howToUse");
    help->setDefaultAction(howToUse_);
    help->setToolButtonStyle(Qt::ToolButtonIconOnly);
    help->setAutoRaise(true);
    help->setIconSize(QSize(20, 20));
    headerRow->addWidget(help);
    detailLayout_->addWidget(header);
    split->addWidget(sidebar_);
    split->addWidget(detail_);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({sidebarIdeal, 860 - sidebarIdeal});
    setCentralWidget(split);

    for (MainTab t : allMainTabs) factories_[t] = defaultFactory(t);

    showTab_ = center_.addObserver(wendlowShowTab, [this](const platform::Notification& n) {
        if (const auto* t = std::any_cast<MainTab>(&n.object)) select(*t);
    });

    resize(860, 560);
    const std::string saved = platform::Defaults::standard().string(kFrameKey).value_or("");
    if (!saved.empty()) {
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(saved)));
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    showPage();
}

MainWindow::~MainWindow() = default;

PageFactory MainWindow::defaultFactory(MainTab tab) {
    switch (tab) {
    case MainTab::history:
        return [this](QWidget* parent) -> QWidget* {
            HistoryViewServices s;
            s.player = context_.player;
            s.recordings = &context_.recordings;
            s.center = &center_;
            return new HistoryView(context_.history, s, parent);
        };
    case MainTab::dictionary:
        return [this](QWidget* parent) -> QWidget* {
            PackCatalog* packs = context_.packs ? context_.packs : appPackCatalog();
            return new DictionaryView(context_.dictionary, packs, {}, parent);
        };
    case MainTab::privacy:
        return [this](QWidget* parent) -> QWidget* {
            return new PrivacyView(context_.history, context_.dictionary, context_.recordings,
                                   PrivacyViewServices::standard(), parent);
        };
    case MainTab::style:
    case MainTab::settings:
        return [tab](QWidget* parent) { return pendingPage(tab, parent); };
    }
    return {};
}

void MainWindow::setPageFactory(MainTab tab, PageFactory factory) {
    factories_[tab] = std::move(factory);
    if (tab == tab_) showPage();
}

SidebarRow* MainWindow::sidebarRow(MainTab tab) const {
    auto it = rows_.find(tab);
    return it == rows_.end() ? nullptr : it->second;
}

void MainWindow::select(MainTab tab) {
    for (auto& [t, row] : rows_) row->setChecked(t == tab);
    if (tab == tab_ && page_) return;
    tab_ = tab;
    showPage();
}

void MainWindow::showPage() {
    if (page_) {
        detailLayout_->removeWidget(page_);
        page_->hide();
        page_->deleteLater();
        page_ = nullptr;
    }
    const auto& factory = factories_[tab_];
    page_ = factory ? factory(detail_) : pendingPage(tab_, detail_);
    detailLayout_->addWidget(page_);
    page_->show();
    setWindowTitle(QString::fromStdString(title(tab_)));
    pageTitle_->setText(QString::fromStdString(title(tab_)));
}

void MainWindow::present() {
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    platform::Defaults::standard().set(kFrameKey, saveGeometry().toBase64().toStdString());
    hide();  // kept for the next showMain
    e->ignore();
}

}  // namespace wendlow
