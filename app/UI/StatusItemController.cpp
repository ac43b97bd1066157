#include "app/UI/StatusItemController.hpp"

#include "app/App/PageRequest.hpp"
#include "app/Capture/Shortcut.hpp"
#include "app/HUD/HUDContent.hpp"
#include "app/Store/HistoryStore.hpp"
#include "app/Support/Brand.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/Defaults.hpp"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace wendlow {

StatusItemController::StatusItemController(AppState& state, HistoryStore* history)
    : StatusItemController(state, history, Environment{platform::Clock::steady(), nullptr, true}) {}

StatusItemController::StatusItemController(AppState& state, HistoryStore* history, Environment env)
    : state_(state), history_(history), env_(std::move(env)), self_(std::make_shared<StatusItemController*>(this)) {
    if (!env_.clock) env_.clock = platform::Clock::steady();
    actions.openLink = [](const std::string& link) {
        const QUrl url(QString::fromStdString(link));
        if (url.isValid()) QDesktopServices::openUrl(url);
    };
    actions.showMain = [](const std::string& tab) {
        if (const auto page = mainTabFromRawValue(tab)) requestPage(*page);
    };
    actions.togglePause = [weak = std::weak_ptr<StatusItemController*>(self_)] {
        if (auto s = weak.lock(); s && *s) (*s)->state_.paused.set(!(*s)->state_.paused.get());
    };
    actions.copy = [](const std::string& text) {
        if (auto* cb = QGuiApplication::clipboard()) {
            cb->clear();
            cb->setText(QString::fromStdString(text));
        }
    };
    actions.quit = [] { QCoreApplication::quit(); };

    menu_ = std::make_unique<QMenu>();
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(); });
    // Made whether or not a tray is there yet: the icon docks when a tray appears later.
    if (env_.useTray) {
        tray_ = new QSystemTrayIcon(this);
        tray_->setContextMenu(menu_.get());
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
        });
    }
    draw();
    applyVisibility();
    auto& defaults = platform::Defaults::standard();
    std::weak_ptr<StatusItemController*> weak = self_;
    platform::MainQueue* q = env_.queue;
    subs_.push_back(defaults.didChange.subscribe([weak, q](const std::string&) {
        auto apply = [weak] {
            if (auto s = weak.lock(); s && *s) (*s)->applyVisibility();
        };
        (q ? *q : platform::MainQueue::shared()).post(apply);
    }));
    subs_.push_back(state_.phase.subscribe([this](const AppState::Phase&) { chooseLook(); }));
    subs_.push_back(state_.paused.subscribe([this](const bool&) { chooseLook(); }));
    chooseLook();
}

StatusItemController::~StatusItemController() {
    *self_ = nullptr;
    if (animation_) *animation_ = true;
    for (auto& t : *timers_) t.cancel();
}

MenuBarIcon::Look StatusItemController::lookFor(const AppState& s) {
    if (s.paused.get()) return MenuBarIcon::Look::paused();
    const auto& phase = s.phase.get();
    if (phase.is<AppState::Phase::Listening>()) return MenuBarIcon::Look::listening();
    if (phase.is<AppState::Phase::Processing>()) return MenuBarIcon::Look::processing();
    return MenuBarIcon::Look::resting();
}

std::string StatusItemController::labelFor(const AppState& s) {
    const std::string& name = Brand::name();
    if (s.paused.get()) return name + ", paused";
    const auto& phase = s.phase.get();
    if (phase.is<AppState::Phase::Listening>()) return name + ", listening";
    if (phase.is<AppState::Phase::Processing>()) return name + ", typing";
    return name;
}

MenuBarIcon::Look StatusItemController::between(const MenuBarIcon::Look& from, const MenuBarIcon::Look& to,
                                                double e) {
    MenuBarIcon::Look out;
    const std::size_t n = std::min(from.heights.size(), to.heights.size());
    for (std::size_t i = 0; i < n; ++i) out.heights.push_back(from.heights[i] + e * (to.heights[i] - from.heights[i]));
    out.alpha = from.alpha + e * (to.alpha - from.alpha);
    return out;
}

void StatusItemController::chooseLook() { refreshIcon(lookFor(state_)); }

void StatusItemController::refreshIcon(const MenuBarIcon::Look& target) {
    label_ = labelFor(state_);
    if (tray_) tray_->setToolTip(QString::fromStdString(label_));
    if (target == shown_) return;
    if (animation_) *animation_ = true;
    std::erase_if(*timers_, [](const platform::Timer& x) { return !x.pending(); });
    auto cancelled = std::make_shared<bool>(false);
    animation_ = cancelled;
    const MenuBarIcon::Look from = shown_;
    std::weak_ptr<StatusItemController*> weak = self_;
    platform::MainQueue* q = env_.queue ? env_.queue : &platform::MainQueue::shared();
    auto clock = env_.clock;
    // Eight frames 30 ms apart, eased out (cubic).
    auto frame = std::make_shared<std::function<void(int)>>();
    std::weak_ptr<std::function<void(int)>> weakFrame = frame;
    auto timers = timers_;
    *frame = [weak, cancelled, from, target, q, clock, weakFrame, timers](int k) {
        timers->push_back(clock->schedule(platform::milliseconds(30), [=] {
            q->post([=] {
                auto s = weak.lock();
                if (!s || !*s || *cancelled) return;
                StatusItemController& c = **s;
                if (k < 8) {
                    const double w = std::pow(1 - double(k) / 8, 3);
                    c.shown_ = between(from, target, 1 - w);
                    c.draw();
                    if (auto next = weakFrame.lock()) (*next)(k + 1);
                } else {
                    c.shown_ = target;
                    c.draw();
                }
            });
        }));
    };
    frameKeeper_ = frame;  // keeps the chain of frames alive until the next animation
    (*frame)(1);
}

QImage StatusItemController::trayGlyph(const MenuBarIcon::Look& look, const QPalette& palette) {
    const QImage glyph = BrandWave::glyphImage(18, look.alpha, look.heights, 2)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto tinted = [&](const QColor& colour) {
        QImage out = glyph;
        QPainter p(&out);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(out.rect(), colour);
        return out;
    };
    // The theme's text colour, ringed by one pixel of its window colour: the glyph reads on a
    // tray of either brightness, whichever the theme guessed.
    const QImage ink = tinted(palette.color(QPalette::WindowText));
    const QImage ring = tinted(palette.color(QPalette::Window));
    QImage out(glyph.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy) p.drawImage(dx, dy, ring);
    p.drawImage(0, 0, ink);
    return out;
}

void StatusItemController::draw() {
    if (!tray_) return;
    tray_->setIcon(QIcon(QPixmap::fromImage(trayGlyph(shown_, QGuiApplication::palette()))));
}

void StatusItemController::applyVisibility() {
    visible_ = platform::Defaults::standard().boolean(Prefs::Key::showMenuBarIcon);
    if (tray_) tray_->setVisible(visible_);
}

std::vector<MenuEntry> StatusItemController::menuModel() const {
    StatusMenuInputs in;
    in.accessibilityMissing = state_.accessibilityMissing.get();
    in.warm = state_.warm.get();
    in.warmError = state_.warmError.get();
    // A long error shows in its one-line form; the main window's footer has the whole text.
    if (in.warmError && state_.warmErrorBrief.get()) in.warmError = state_.warmErrorBrief.get()->line;
    in.paused = state_.paused.get();
    in.triggerLabel = HUDContent::triggerLabel();
    // The newest dictations, whatever the Summary page is searching or showing.
    if (history_) in.recent = history_->database().page(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 3);
    in.updaterConfigured = updaterConfigured && updaterConfigured();
    in.brandName = Brand::name();
    return StatusMenu::build(in, actions);
}

namespace {
// Titles are shown as written: a "&" in a dictation is not a mnemonic marker.
QString literal(const std::string& title) { return QString::fromStdString(title).replace('&', QStringLiteral("&&")); }

void fill(QMenu* menu, const std::vector<MenuEntry>& entries) {
    for (const auto& e : entries) {
        switch (e.kind) {
        case MenuEntry::Kind::separator: menu->addSeparator(); break;
        case MenuEntry::Kind::submenu: fill(menu->addMenu(literal(e.title)), e.submenu); break;
        case MenuEntry::Kind::item: {
            QAction* a = menu->addAction(literal(e.title));
            a->setEnabled(e.enabled);
            if (!e.key.empty()) a->setShortcut(QKeySequence(QString::fromStdString("Ctrl+" + e.key)));
            if (e.run) QObject::connect(a, &QAction::triggered, menu, [run = e.run] { run(); });
            break;
        }
        }
    }
}
}  // namespace

void StatusItemController::menuNeedsUpdate() {
    menu_->clear();
    fill(menu_.get(), menuModel());
}

void StatusItemController::debugFlashMenu(double seconds) {
    std::weak_ptr<StatusItemController*> weak = self_;
    platform::MainQueue* q = env_.queue ? env_.queue : &platform::MainQueue::shared();
    timers_->push_back(env_.clock->schedule(platform::seconds(seconds), [weak, q] {
        q->post([weak] {
            if (auto s = weak.lock(); s && *s) (*s)->menu_->close();
        });
    }));
    menu_->popup(QCursor::pos());
}

}  // namespace wendlow
