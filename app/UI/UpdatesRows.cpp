#include "app/UI/UpdatesRows.hpp"

#include "app/Support/Brand.hpp"
#include "app/Support/MainBundle.hpp"
#include "app/Support/Updater.hpp"
#include "app/UI/ApplicationIcon.hpp"
#include "app/UI/BrandWordmark.hpp"
#include "app/UI/FormText.hpp"
#include "platform/TaskPool.hpp"
#include "platform/Updater.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace wendlow {

namespace {

std::string counted(long long n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

}  // namespace

std::string UpdatesRows::relative(TimePoint when, TimePoint now) {
    using namespace std::chrono;
    const long long s = duration_cast<seconds>(now - when).count();
    const bool future = s < 0;
    const long long a = future ? -s : s;
    auto phrase = [future](const std::string& amount) { return future ? "in " + amount : amount + " ago"; };
    if (a < 1) return "now";
    if (a < 60) return phrase(counted(a, "second"));
    if (a < 3600) return phrase(counted(a / 60, "minute"));
    if (a < 86400) return phrase(counted(a / 3600, "hour"));
    const long long days = a / 86400;
    if (days == 1) return future ? "tomorrow" : "yesterday";
    if (days < 7) return phrase(counted(days, "day"));
    if (days < 30) return days / 7 == 1 ? (future ? "next week" : "last week") : phrase(counted(days / 7, "week"));
    if (days < 365) return days / 30 == 1 ? (future ? "next month" : "last month") : phrase(counted(days / 30, "month"));
    return days / 365 == 1 ? (future ? "next year" : "last year") : phrase(counted(days / 365, "year"));
}

std::string UpdatesRows::statusText(const std::string& version, bool configured, std::optional<TimePoint> lastCheck,
                                    TimePoint now) {
    std::string s = "Version " + version;
    if (configured && lastCheck) s += " \u00B7 checked " + relative(*lastCheck, now);
    return s;
}

std::string UpdatesRows::explanation(const std::string& host) {
    // Without a host to name (no web site or feed configured) the sentence does not name one.
    return "Once a day, quietly" + (host.empty() ? std::string() : ", from " + host) +
           ". Updates are signed and install in place. No account, no tracking, and nothing you say is ever sent.";
}

UpdatesRows::UpdatesRows(QWidget* parent) : UpdatesRows(parent, Services{}) {}

UpdatesRows::UpdatesRows(QWidget* parent, Services services) : QWidget(parent), services_(std::move(services)) {
    configured_ = services_.configured.value_or(Updater::isConfigured());
    if (!services_.updater) services_.updater = &Updater::shared().controller();
    if (!services_.now) services_.now = [] { return std::chrono::system_clock::now(); };
    if (!services_.check) {
        // A user-initiated check on a worker; its result window comes from the updater's
        // listener, as for the menu items.
        platform::Updater* updater = services_.updater;
        services_.check = [updater] { platform::TaskPool::shared().submit([updater] { updater->checkNow(true); }); };
    }
    platform::Updater& updater = *services_.updater;
    lastCheck_ = updater.lastCheck();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(14);
    auto* icon = new QLabel(this);
    icon->setObjectName("appIcon");
    icon->setPixmap(applicationIcon(44));
    icon->setFixedSize(44, 44);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new Wordmark(20, this), 0, Qt::AlignLeft);
    status_ = new QLabel(this);
    status_->setObjectName("updateStatus");
    makeSecondary(*status_);
    texts->addWidget(status_);
    row->addLayout(texts);
    row->addStretch(1);
    check_ = new QPushButton(QString::fromUtf8("Check for Updates\u2026"), this);
    check_->setObjectName("Check for Updates");
    check_->setEnabled(configured_);
    connect(check_, &QPushButton::clicked, this, [this] {
        services_.check();
        // Shown at once, before the check itself completes.
        lastCheck_ = services_.now();
        refreshStatus();
    });
    row->addWidget(check_, 0, Qt::AlignVCenter);
    column->addLayout(row);

    if (configured_) {
        automatic_ = new QCheckBox("Check for updates automatically", this);
        automatic_->setObjectName("Check for updates automatically");
        automatic_->setChecked(updater.automaticChecks());
        connect(automatic_, &QCheckBox::toggled, this, [this](bool on) { services_.updater->setAutomaticChecks(on); });
        column->addWidget(automatic_);
        const std::string site = Brand::website().value_or("");
        std::string host = QUrl(QString::fromStdString(site)).host().toStdString();
        if (host.empty()) host = site;
        // The updates come from the feed: its host when no web site is configured.
        if (host.empty())
            host = QUrl(QString::fromStdString(Updater::configFrom(MainBundle::main().info).feedURL)).host().toStdString();
        auto* note = formCaption(explanation(host), this);
        note->setObjectName("updateExplanation");
        column->addWidget(note);
    }
    refreshStatus();
}

void UpdatesRows::refreshStatus() {
    status_->setText(QString::fromStdString(statusText(Brand::version(), configured_, lastCheck_, services_.now())));
}

}  // namespace wendlow
