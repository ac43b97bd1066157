#include "app/UI/AppIcons.hpp"

#include "app/UI/Symbols.hpp"
#include "platform/Paths.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace wendlow {

namespace fs = std::filesystem;

AppIcons& AppIcons::shared() {
    static AppIcons icons(&AppIcons::desktopEntry, &AppIcons::desktopEntryIcon);
    return icons;
}

std::optional<QIcon> AppIcons::icon(const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    if (auto it = cache_.find(*id); it != cache_.end()) return it->second;
    auto where = locate_(*id);
    if (!where) return std::nullopt;
    QIcon image = iconFor_(*where);
    if (image.isNull()) return std::nullopt;
    cache_.emplace(*id, image);
    return image;
}

std::optional<fs::path> AppIcons::desktopEntry(const std::string& id) {
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") return std::nullopt;
    std::vector<fs::path> roots{platform::dataHome()};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    for (std::string d; std::getline(list, d, ':');)
        if (!d.empty()) roots.emplace_back(d);
    std::error_code ec;
    for (const auto& root : roots) {
        fs::path entry = root / "applications" / (id + ".desktop");
        if (fs::is_regular_file(entry, ec)) return entry;
    }
    return std::nullopt;
}

QIcon AppIcons::desktopEntryIcon(const fs::path& entry) {
    std::ifstream in(entry);
    std::string line;
    bool inMain = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') inMain = line == "[Desktop Entry]";
        if (!inMain || line.rfind("Icon=", 0) != 0) continue;
        const QString name = QString::fromStdString(line.substr(5)).trimmed();
        if (name.isEmpty()) return QIcon();
        if (name.startsWith('/')) return QIcon(name);
        return QIcon::fromTheme(name);
    }
    return QIcon();
}

AppIconView::AppIconView(std::optional<std::string> bundleID, int size, QWidget* parent, AppIcons* icons)
    : QWidget(parent), size_(size) {
    icon_ = (icons ? *icons : AppIcons::shared()).icon(bundleID);
    setFixedSize(size, size);
}

void AppIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (icon_) {
        icon_->paint(&p, rect());
        return;
    }
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), size_ * 0.22, size_ * 0.22);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.2f * 0.6f);
    p.fillPath(tile, fill);
    const int glyph = size_ / 2;
    QIcon app = Symbols::icon("app");
    QRect g((size_ - glyph) / 2, (size_ - glyph) / 2, glyph, glyph);
    if (!app.isNull()) app.paint(&p, g);
    else {
        p.setPen(QPen(palette().color(QPalette::PlaceholderText), 1.2));
        p.drawRoundedRect(QRectF(g).adjusted(1, 1, -1, -1), glyph * 0.25, glyph * 0.25);
    }
}

}  // namespace wendlow
