#pragma once

#include <QIcon>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace wendlow {

// Icons of the applications that received dictations, by their identifier (on this
// desktop the desktop-entry id, "org.gnome.TextEditor"). Found icons are kept for the life
// of the cache; a miss is asked again next time. Main thread only.
class AppIcons {
public:
    // Where the application with an id is installed (its desktop entry); none when absent.
    using Locate = std::function<std::optional<std::filesystem::path>(const std::string& id)>;
    // The icon for an installed application's location.
    using IconFor = std::function<QIcon(const std::filesystem::path& location)>;

    AppIcons(Locate locate, IconFor iconFor) : locate_(std::move(locate)), iconFor_(std::move(iconFor)) {}

    // The process-wide cache over the desktop entries in the XDG data folders.
    static AppIcons& shared();

    std::optional<QIcon> icon(const std::optional<std::string>& id);

    // The desktop entry "<id>.desktop" under $XDG_DATA_HOME and $XDG_DATA_DIRS "applications";
    // else, for a window class, the entry whose StartupWMClass= is `id`, then the one named
    // `id` or ending in ".<id>" (org.xfce.mousepad for "Mousepad"), letter case aside.
    static std::optional<std::filesystem::path> desktopEntry(const std::string& id);
    // The entry's "Icon=" as a theme name or a file.
    static QIcon desktopEntryIcon(const std::filesystem::path& entry);

    static constexpr int nominalSize = 32;

private:
    Locate locate_;
    IconFor iconFor_;
    std::map<std::string, QIcon> cache_;
};

// The application's icon at `size` × `size`, or a neutral placeholder tile.
class AppIconView : public QWidget {
    Q_OBJECT
public:
    AppIconView(std::optional<std::string> bundleID, int size, QWidget* parent = nullptr,
                AppIcons* icons = nullptr);
    bool showsPlaceholder() const { return !icon_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<QIcon> icon_;
    int size_;
};

}  // namespace wendlow
