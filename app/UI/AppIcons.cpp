#include "app/UI/AppIcons.hpp"

#include "app/UI/Symbols.hpp"
#include "platform/Paths.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cctype>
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

namespace {

std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The value of `key` in the entry's main group, trimmed; empty when absent.
std::string mainGroupValue(const fs::path& entry, const std::string& key) {
    std::ifstream in(entry);
    std::string line;
    bool inMain = false;
    const std::string prefix = key + "=";
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') inMain = line == "[Desktop Entry]";
        if (!inMain || line.rfind(prefix, 0) != 0) continue;
        return QString::fromStdString(line.substr(prefix.size())).trimmed().toStdString();
    }
    return {};
}

std::vector<fs::path> dataRoots() {
    std::vector<fs::path> roots{platform::dataHome()};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    for (std::string d; std::getline(list, d, ':');)
        if (!d.empty()) roots.emplace_back(d);
    return roots;
}

// The desktop entries of the applications folders, in folder order, each folder's by name.
std::vector<fs::path> allEntries(const std::vector<fs::path>& roots) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& root : roots) {
        std::vector<fs::path> folder;
        for (fs::directory_iterator it(root / "applications", ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".desktop" && it->is_regular_file(ec)) folder.push_back(it->path());
        std::sort(folder.begin(), folder.end());
        out.insert(out.end(), folder.begin(), folder.end());
    }
    return out;
}

}  // namespace

std::optional<fs::path> AppIcons::desktopEntry(const std::string& id) {
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") return std::nullopt;
    const auto roots = dataRoots();
    std::error_code ec;
    for (const auto& root : roots) {
        fs::path entry = root / "applications" / (id + ".desktop");
        if (fs::is_regular_file(entry, ec)) return entry;
    }
    // The identifier is often a window class ("Mousepad"), which names the entry only through
    // its StartupWMClass= line or the last part of a reverse-DNS name (org.xfce.mousepad).
    const std::string wanted = lowered(id);
    const auto entries = allEntries(roots);
    for (const auto& entry : entries)
        if (lowered(mainGroupValue(entry, "StartupWMClass")) == wanted) return entry;
    for (const auto& entry : entries) {
        const std::string name = lowered(entry.stem().string());
        const auto dot = name.rfind('.');
        if (name == wanted || (dot != std::string::npos && name.substr(dot + 1) == wanted)) return entry;
    }
    return std::nullopt;
}

QIcon AppIcons::desktopEntryIcon(const fs::path& entry) {
    const QString name = QString::fromStdString(mainGroupValue(entry, "Icon"));
    if (name.isEmpty()) return QIcon();
    if (name.startsWith('/')) return QIcon(name);
    return QIcon::fromTheme(name);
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
