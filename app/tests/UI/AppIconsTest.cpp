// The icons of the applications that received dictations: found through their desktop
// entries, kept once found, asked again when missing, and a neutral tile when there is none.

#include "app/UI/AppIcons.hpp"

#include "QtFixture.hpp"
#include "app/Store/HistoryStore.hpp"
#include "app/Store/RecordingPlayer.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/UI/HistoryView.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Pasteboard/Pasteboard.hpp"

#include <QImage>
#include <QPalette>

#include <fstream>

namespace wendlow {
namespace {

namespace fs = std::filesystem;

class AppIconsTest : public test::QtTest {
protected:
    // A desktop entry "<id>.desktop" under `dataRoot`/applications with the given body.
    static fs::path writeEntry(const fs::path& dataRoot, const std::string& id, const std::string& body) {
        fs::create_directories(dataRoot / "applications");
        const fs::path entry = dataRoot / "applications" / (id + ".desktop");
        std::ofstream(entry) << body;
        return entry;
    }
    // A 64 × 64 picture of one colour.
    fs::path writePicture(const std::string& name, QColor colour) {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(colour);
        const fs::path file = root() / (name + ".png");
        image.save(QString::fromStdString(file.string()));
        return file;
    }
    static QImage drawn(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_ARGB32); }
};

TEST_F(AppIconsTest, LooksUpOnceAndAsksAgainAfterAMiss) {
    std::map<std::string, int> located;
    int drawnIcons = 0;
    QPixmap red(32, 32);
    red.fill(Qt::red);
    AppIcons icons(
        [&](const std::string& id) -> std::optional<fs::path> {
            ++located[id];
            if (id == "org.example.Red" || id == "org.example.Blank") return fs::path("/apps") / id;
            return std::nullopt;
        },
        [&](const fs::path& where) {
            ++drawnIcons;
            return where.filename() == "org.example.Red" ? QIcon(red) : QIcon();
        });

    // No identifier: the placeholder without asking anything.
    EXPECT_FALSE(icons.icon(std::nullopt));
    EXPECT_TRUE(located.empty());
    // An empty identifier is asked about, like any other, and found nowhere.
    EXPECT_FALSE(icons.icon(std::string()));
    EXPECT_EQ(located[""], 1);

    // Found: asked once, the same icon from then on.
    const auto first = icons.icon(std::string("org.example.Red"));
    ASSERT_TRUE(first);
    const auto again = icons.icon(std::string("org.example.Red"));
    ASSERT_TRUE(again);
    EXPECT_EQ(first->cacheKey(), again->cacheKey());
    EXPECT_EQ(located["org.example.Red"], 1);
    EXPECT_EQ(drawnIcons, 1);

    // Not installed, or installed without an icon: asked again at every look-up.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(icons.icon(std::string("org.example.Gone")));
        EXPECT_FALSE(icons.icon(std::string("org.example.Blank")));
    }
    EXPECT_EQ(located["org.example.Gone"], 3);
    EXPECT_EQ(located["org.example.Blank"], 3);
    // Another application is its own entry.
    EXPECT_FALSE(icons.icon(std::string("org.example.red")));
}

TEST_F(AppIconsTest, DesktopEntriesAreFoundInTheDataFoldersInOrder) {
    const fs::path home = root() / "data", first = root() / "share1", second = root() / "share2";
    env_->set("XDG_DATA_DIRS", fs::path(first.string() + ":" + second.string()));
    writeEntry(second, "org.example.Both", "[Desktop Entry]\nIcon=b\n");
    writeEntry(first, "org.example.Both", "[Desktop Entry]\nIcon=a\n");
    writeEntry(second, "org.example.Last", "[Desktop Entry]\nIcon=c\n");
    writeEntry(home, "org.example.Home", "[Desktop Entry]\nIcon=d\n");
    writeEntry(first, "org.example.Home", "[Desktop Entry]\nIcon=e\n");

    EXPECT_EQ(AppIcons::desktopEntry("org.example.Both"), first / "applications" / "org.example.Both.desktop");
    EXPECT_EQ(AppIcons::desktopEntry("org.example.Last"), second / "applications" / "org.example.Last.desktop");
    EXPECT_EQ(AppIcons::desktopEntry("org.example.Home"), home / "applications" / "org.example.Home.desktop");
    EXPECT_EQ(AppIcons::desktopEntry("org.example.None"), std::nullopt);
    // An identifier never names a path outside the applications folders.
    writeEntry(first, "evil", "[Desktop Entry]\nIcon=f\n");
    for (const char* id : {"", ".", "..", "../applications/evil", "sub/evil"})
        EXPECT_EQ(AppIcons::desktopEntry(id), std::nullopt) << id;
}

// A dictation's identifier is the window's class ("Mousepad"), which seldom names the entry's
// file: the entry is found by its StartupWMClass= line, then by a file named after the class or
// ending in it as a reverse-DNS name, letter case aside.
TEST_F(AppIconsTest, DesktopEntriesAreFoundByWindowClass) {
    const fs::path home = root() / "data", share = root() / "share";
    env_->set("XDG_DATA_DIRS", share);
    const fs::path apps = share / "applications";
    writeEntry(share, "org.xfce.mousepad", "[Desktop Entry]\nName=Mousepad\nIcon=a\n");
    writeEntry(share, "org.example.Viewer", "[Desktop Entry]\nIcon=b\nStartupWMClass=viewer-main\n");
    writeEntry(share, "a.Thing", "[Desktop Entry]\nIcon=c\n");
    writeEntry(share, "zzz", "[Desktop Entry]\nIcon=d\nStartupWMClass=Thing\n");
    writeEntry(share, "actions", "[Desktop Entry]\nIcon=e\n[Desktop Action New]\nStartupWMClass=Other\n");
    writeEntry(share, "Calc", "[Desktop Entry]\nIcon=f\n");
    writeEntry(home, "mine", "[Desktop Entry]\nIcon=g\nStartupWMClass=Shared\n");
    writeEntry(share, "theirs", "[Desktop Entry]\nIcon=h\nStartupWMClass=Shared\n");
    std::ofstream(apps / "notes.txt") << "[Desktop Entry]\nStartupWMClass=Notes\n";
    const std::vector<std::pair<std::string, std::optional<fs::path>>> cases{
        {"Mousepad", apps / "org.xfce.mousepad.desktop"},
        {"mousepad", apps / "org.xfce.mousepad.desktop"},
        {"viewer-main", apps / "org.example.Viewer.desktop"},
        {"Viewer-Main", apps / "org.example.Viewer.desktop"},
        {"Thing", apps / "zzz.desktop"},  // the class line before a name that ends in it
        {"calc", apps / "Calc.desktop"},
        {"Shared", home / "applications" / "mine.desktop"},
        {"Other", std::nullopt},  // an action's line is not the entry's
        {"Notes", std::nullopt},  // not a desktop entry
        {"pad", std::nullopt},
        {"xfce.mousepad2", std::nullopt},
        {"ousepad", std::nullopt},
    };
    for (const auto& [id, entry] : cases) EXPECT_EQ(AppIcons::desktopEntry(id), entry) << id;
}

TEST_F(AppIconsTest, TheEntrysOwnIconLineIsRead) {
    const fs::path red = writePicture("red", QColor(220, 20, 20));
    const fs::path blue = writePicture("blue", QColor(20, 20, 220));
    struct Case {
        const char* body;
        std::optional<QColor> colour;  // none: no icon
    };
    const std::vector<Case> cases{
        {"[Desktop Entry]\nName=Red\nIcon=%R\n", QColor(220, 20, 20)},
        // Only the main group counts, not an action's own icon before or after it.
        {"[Desktop Action New]\nIcon=%B\n[Desktop Entry]\nIcon=%R\n", QColor(220, 20, 20)},
        {"[Desktop Entry]\nName=Red\n[Desktop Action New]\nIcon=%B\n", std::nullopt},
        {"[Desktop Entry]\nIcon=  %B  \n", QColor(20, 20, 220)},
        {"[Desktop Entry]\nIcon=\n", std::nullopt},
        {"[Desktop Entry]\nName=No icon\n", std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string body = c.body;
        for (auto [mark, file] : {std::pair{"%R", red}, std::pair{"%B", blue}})
            if (auto at = body.find(mark); at != std::string::npos) body.replace(at, 2, file.string());
        SCOPED_TRACE(body);
        const QIcon icon = AppIcons::desktopEntryIcon(writeEntry(root() / "entries", "e" + std::to_string(n++), body));
        if (!c.colour) {
            EXPECT_TRUE(icon.isNull() || icon.availableSizes().isEmpty());
            continue;
        }
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.pixmap(16, 16).toImage().pixelColor(8, 8).rgb(), c.colour->rgb());
    }
}

// The history row shows the receiving application's icon from its desktop entry, and the
// neutral tile (the page's grey ink, rounded) for an application that is not installed.
TEST_F(AppIconsTest, HistoryRowsShowTheApplicationsIconOrTheTile) {
    const fs::path support = root() / "data" / "Wendlow";
    fs::create_directories(support);
    writeEntry(root() / "data", "org.example.RowRed", "[Desktop Entry]\nIcon=" +
                                                          writePicture("rowred", QColor(220, 20, 20)).string() + "\n");
    RecordingStore recordings(support / "Recordings", root() / "cache" / "Drag");
    HistoryStore history(support, recordings);
    platform::NotificationCenter center;
    RecordingPlayer player(recordings, [](const fs::path&, std::function<void()>) { return nullptr; }, center);
    platform::MemoryPasteboard pasteboard;
    platform::VirtualClock clock;
    const Date now = std::chrono::system_clock::now();
    writeEntry(root() / "data", "org.example.rowblue", "[Desktop Entry]\nIcon=" +
                                                           writePicture("rowblue", QColor(220, 20, 20)).string() + "\n");
    for (const auto& [text, id] : {std::pair<std::string, std::optional<std::string>>{"Sent to red", "org.example.RowRed"},
                                   {"Sent to a window of class Rowblue", "Rowblue"},
                                   {"Sent to a removed app", "org.example.RowGone"},
                                   {"Sent nowhere known", std::nullopt}}) {
        Dictation d;
        d.text = text;
        d.bundleID = id;
        d.appName = "Editor";
        d.date = now - std::chrono::minutes(5);
        history.add(d);
    }
    pump();
    HistoryViewServices s;
    s.player = &player;
    s.recordings = &recordings;
    s.pasteboard = &pasteboard;
    s.center = &center;
    s.clock = &clock;
    s.main = &platform::MainQueue::shared();
    s.now = [now] { return now; };
    HistoryView view(history, s);
    view.resize(760, 900);
    view.show();
    pump();

    const auto views = view.findChildren<AppIconView*>();
    ASSERT_EQ(views.size(), 4);
    int icons = 0, tiles = 0;
    const QColor ink = view.palette().color(QPalette::WindowText);
    for (auto* v : views) {
        EXPECT_EQ(v->size(), QSize(24, 24));
        const QImage image = drawn(*v);
        if (!v->showsPlaceholder()) {
            ++icons;
            // The icon fills its square.
            for (QPoint p : {QPoint(1, 1), QPoint(12, 12), QPoint(22, 22)})
                EXPECT_EQ(image.pixelColor(p).rgb(), QColor(220, 20, 20).rgb()) << p.x() << "," << p.y();
            continue;
        }
        ++tiles;
        // The tile: rounded (its corner shows the row), filled faintly in the page's ink, the
        // symbol in grey; no colour of its own anywhere.
        const QColor corner = image.pixelColor(0, 0), edge = image.pixelColor(12, 1);
        EXPECT_NE(corner.rgb(), edge.rgb()) << "rounded corners";
        int drawnPixels = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                EXPECT_LE(std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}), 12)
                    << "grey at " << x << "," << y;
                drawnPixels += c.rgb() != corner.rgb();
            }
        EXPECT_GT(drawnPixels, 24 * 24 / 2);
        // The tile is darker than the row behind it on a light page (lighter on a dark one).
        EXPECT_LT(std::abs(edge.lightness() - ink.lightness()), std::abs(corner.lightness() - ink.lightness()));
    }
    EXPECT_EQ(icons, 2) << "the entry named by its reverse-DNS name too";
    EXPECT_EQ(tiles, 2);
}

}  // namespace
}  // namespace wendlow
