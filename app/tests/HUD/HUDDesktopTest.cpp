// The indicator on a real X desktop (Xvfb + openbox): focus, screenshots, dragging out.
#include "app/HUD/HUDController.hpp"
#include "app/HUD/HUDView.hpp"
#include "app/HUD/HUDWindow.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Support/Prefs.hpp"
#include "app/UI/RecordingDrag.hpp"

#include "GuiTestSupport.hpp"
#include "TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QWindow>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

using namespace wendlow;
using P = AppState::Phase;
using K = PillItem::Kind;

namespace {

class DropTarget : public QWidget {
public:
    QList<QUrl> dropped;
    bool draggingAtDrop = false;
    bool hudShownAtDrop = false;
    QWidget* hud = nullptr;
    Qt::DropAction offered = Qt::IgnoreAction;
    DropTarget() { setAcceptDrops(true); }
    void dragEnterEvent(QDragEnterEvent* e) override {
        offered = e->possibleActions() == Qt::CopyAction ? Qt::CopyAction : Qt::IgnoreAction;
        e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent* e) override {
        dropped = e->mimeData()->urls();
        draggingAtDrop = DragSourceView::isDragging;
        hudShownAtDrop = hud && hud->isVisible();
        e->acceptProposedAction();
    }
};

class HUDDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        HUD_REQUIRE_DESKTOP();
        env = std::make_unique<test::TestEnvironment>();
        gui = std::make_unique<hudtest::GuiApp>(true);
        Prefs::registerDefaults();
    }
    void TearDown() override {
        gui.reset();
        env.reset();
    }
    std::unique_ptr<test::TestEnvironment> env;
    std::unique_ptr<hudtest::GuiApp> gui;
};

std::string xdo(const std::string& args) { return "xdotool " + args + " >/dev/null 2>&1"; }

QPoint global(QWidget* w, const QRectF& r) { return w->mapToGlobal(r.center().toPoint()); }

}  // namespace

TEST_F(HUDDesktopTest, ClickingThePillNeverMovesTheKeyboardFocus) {
    QLineEdit field;
    field.setWindowTitle("hud-focus-field");
    field.setGeometry(200, 200, 300, 40);
    field.show();
    field.activateWindow();
    ASSERT_TRUE(hudtest::spinUntil([&] { return QGuiApplication::focusWindow() == field.windowHandle(); },
                                   std::chrono::milliseconds(3000)))
        << "the test field never got the focus";

    AppState state;
    HUDController hud(state);
    int copies = 0;
    hud.onCopy = [&] { ++copies; };
    state.phase = P::done("Hello there");
    hud.present(platform::ScreenRect{200, 200, 300, 40});
    auto* window = static_cast<HUDWindow*>(hud.window());
    ASSERT_TRUE(hudtest::spinUntil([&] { return window->isVisible() && !window->ignoresMouseEvents(); },
                                   std::chrono::milliseconds(2000)));
    window->view()->finishAnimations();
    hudtest::spinFor(std::chrono::milliseconds(300));
    const QPoint at = global(window->view(), window->view()->itemRect(K::copyGlyph));
    ASSERT_EQ(hudtest::runOnDisplay(xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                                        " click 1")),
              0);
    ASSERT_TRUE(hudtest::spinUntil([&] { return copies == 1; }, std::chrono::milliseconds(2000)))
        << "the click did not reach the pill";
    hudtest::spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(QGuiApplication::focusWindow(), field.windowHandle());
    EXPECT_TRUE(field.hasFocus());
    EXPECT_FALSE(window->isActiveWindow());

    // While idle the panel lets every click through.
    state.phase = P::idle();
    ASSERT_TRUE(hudtest::spinUntil([&] { return window->ignoresMouseEvents(); }, std::chrono::milliseconds(2000)));
    EXPECT_TRUE(window->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
}

TEST_F(HUDDesktopTest, ScreenshotsOfEveryPhase) {
    AppState state;
    state.warm = WarmProgress{WarmProgress::Phase::ready, 1};
    HUDController hud(state);
    hud.present(platform::ScreenRect{0, 0, 1280, 800});
    auto* window = static_cast<HUDWindow*>(hud.window());
    window->view()->inputName = [] { return std::optional<std::string>("USB Microphone"); };
    const auto folder = hudtest::artifactsFolder();
    std::vector<float> bands;
    for (int i = 0; i < 10; ++i) bands.push_back(0.8f - 0.07f * i);
    struct Shot {
        std::string name;
        P phase;
    };
    const std::vector<Shot> shots{
        {"listening", P::listening(false)},   {"listening-locked", P::listening(true)},
        {"processing", P::processing()},      {"done", P::done("Meet me at the station at five")},
        {"notHeard", P::notHeard(false)},     {"silent", P::notHeard(true)},
        {"error", P::error("The microphone couldn't start (new -50).")},
        {"copyOffer", P::copyOffer("Meet me at the station at five", false)},
        {"copyOffer-copied", P::copyOffer("Meet me at the station at five", true)},
    };
    for (const auto& s : shots) {
        state.listeningSince = std::chrono::system_clock::now();
        state.bands = bands;
        state.phase = s.phase;
        hudtest::spinFor(std::chrono::milliseconds(150));
        window->view()->finishAnimations();
        hudtest::spinFor(std::chrono::milliseconds(100));
        const QImage shot = window->grab().toImage();
        const auto file = folder / ("pill-" + s.name + ".png");
        ASSERT_TRUE(shot.save(QString::fromStdString(file.string()))) << file;
        // The pill is drawn: its centre is dark, the panel's far corner is not painted.
        const QPoint c = window->view()->pillRect().center().toPoint();
        EXPECT_LT(qGray(shot.pixel(c.x(), c.y() - 12)), 80) << s.name;
        EXPECT_GT(std::filesystem::file_size(file), 200u);
    }
}

TEST_F(HUDDesktopTest, DraggingTheChipDropsTheNamedFileAndThePillStays) {
    RecordingStore store(env->root() / "Recordings", env->root() / "Drag");
    std::filesystem::create_directories(store.folder());
    const auto recording = store.folder() / "0A1B.m4a";
    std::ofstream(recording) << "not really audio";

    DropTarget target;
    target.setWindowTitle("hud-drop-target");
    target.setGeometry(700, 150, 400, 250);
    target.show();

    AppState state;
    state.lastAudio = recording;
    state.lastAudioName = RecordingStore::fileName("Hello world this is a test of dragging");
    state.phase = P::done("Hello world this is a test of dragging");
    HUDWindow window(state);
    target.hud = &window;
    window.setFrame({100, 500, 720, 120});
    window.orderFrontRegardless();
    window.setIgnoresMouseEvents(false);
    window.view()->audioChip()->store = &store;
    hudtest::spinFor(std::chrono::milliseconds(400));
    window.view()->finishAnimations();
    hudtest::spinFor(std::chrono::milliseconds(200));
    ASSERT_TRUE(window.view()->audioChip()->isVisible());

    Qt::DropAction result = Qt::IgnoreAction;
    bool ended = false;
    window.view()->audioChip()->onDragEnded = [&](Qt::DropAction a) {
        result = a;
        ended = true;
    };
    const QPoint from = global(window.view(), window.view()->itemRect(K::audioChip));
    const QPoint to = target.mapToGlobal(target.rect().center());
    auto pos = [](QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); };
    const int mover = hudtest::startOnDisplay(
        "sleep 0.3; " + xdo("mousemove " + pos(from) + " mousedown 1") + "; sleep 0.1; " +
        xdo("mousemove " + pos(from + QPoint(3, 0))) + "; sleep 0.1; " + xdo("mousemove " + pos(from + QPoint(12, -4))) +
        "; sleep 0.2; " + xdo("mousemove " + pos(to - QPoint(20, 0))) + "; sleep 0.3; " + xdo("mousemove " + pos(to)) +
        "; sleep 0.4; " + xdo("mouseup 1"));
    const bool finished = hudtest::spinUntil([&] { return ended; }, std::chrono::milliseconds(8000));
    hudtest::waitChild(mover);
    ASSERT_TRUE(finished) << "the drag never ended";
    EXPECT_EQ(result, Qt::CopyAction);
    EXPECT_EQ(target.offered, Qt::CopyAction) << "copy is the only operation offered";
    ASSERT_EQ(target.dropped.size(), 1);
    const std::filesystem::path file = target.dropped[0].toLocalFile().toStdString();
    EXPECT_EQ(file.filename().string(), "Hello world this is a test.m4a");
    EXPECT_EQ(file.parent_path(), store.dragFolder());
    struct stat a {}, b {};
    ASSERT_EQ(stat(file.c_str(), &a), 0);
    ASSERT_EQ(stat(recording.c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino) << "a hard link of the recording";
    EXPECT_TRUE(target.draggingAtDrop) << "the dictation core sees the drag while it runs";
    EXPECT_TRUE(target.hudShownAtDrop);
    EXPECT_FALSE(DragSourceView::isDragging);
}

namespace {

QRegion boundingShape(unsigned long window) {
    QRegion region;
    for (const QRect& r : hudtest::boundingShape(window)) region += r;
    return region;
}

// What `xwininfo -shape` says of a window.
std::string xwininfoShape(unsigned long window) {
    std::string out;
    if (FILE* p = ::popen(("xwininfo -shape -id " + std::to_string(window) + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

// A plain white window that counts the clicks it receives.
class Backdrop : public QWidget {
public:
    int presses = 0;
    QPoint lastPress;
    Backdrop() {
        setWindowTitle("hud-backdrop");
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
    }
    void mousePressEvent(QMouseEvent* e) override {
        ++presses;
        lastPress = e->globalPosition().toPoint();
    }
};

}  // namespace

TEST_F(HUDDesktopTest, OnlyThePillIsPartOfTheIndicatorWindow) {
    Backdrop backdrop;
    backdrop.setGeometry(0, 0, 1280, 800);
    backdrop.show();
    ASSERT_TRUE(hudtest::spinUntil([&] { return backdrop.isVisible(); }, std::chrono::milliseconds(2000)));
    hudtest::spinFor(std::chrono::milliseconds(200));

    AppState state;
    state.warm = WarmProgress{WarmProgress::Phase::ready, 1};
    HUDController hud(state);
    state.phase = P::done("Meet me at the station at five");
    hud.present(platform::ScreenRect{0, 0, 1280, 800});
    auto* window = static_cast<HUDWindow*>(hud.window());
    window->view()->inputName = [] { return std::optional<std::string>("USB Microphone"); };
    ASSERT_TRUE(hudtest::spinUntil([&] { return window->isVisible() && !window->ignoresMouseEvents(); },
                                   std::chrono::milliseconds(2000)));
    EXPECT_FALSE(window->view()->shadowInShape()) << "no compositor runs on the test display";

    const std::vector<std::pair<std::string, P>> phases{
        {"listening", P::listening(false)}, {"processing", P::processing()},
        {"done", P::done("Meet me at the station at five")}, {"error", P::error("The microphone couldn't start.")},
        {"copyOffer", P::copyOffer("Meet me at the station at five", false)}, {"silent", P::notHeard(true)},
    };
    for (const auto& [name, phase] : phases) {
        SCOPED_TRACE(name);
        state.listeningSince = std::chrono::system_clock::now();
        state.phase = phase;
        hudtest::spinFor(std::chrono::milliseconds(150));
        window->view()->finishAnimations();
        hudtest::spinFor(std::chrono::milliseconds(250));

        const QRect pill = window->view()->pillRect().toAlignedRect().translated(window->view()->pos());
        const QRegion shape = boundingShape(window->winId());
        ASSERT_FALSE(shape.isEmpty());
        // The shape is the capsule: its middle is in, the panel's corners and the capsule's own
        // rounded corners are out, nothing beyond the capsule is in.
        EXPECT_TRUE(shape.contains(pill.center()));
        EXPECT_TRUE(shape.contains(QPoint(pill.left() + pill.height() / 2, pill.center().y())));
        for (QPoint corner : {QPoint(1, 1), QPoint(window->width() - 2, 1), QPoint(1, window->height() - 2),
                              QPoint(window->width() - 2, window->height() - 2), pill.topLeft() + QPoint(1, 1),
                              pill.bottomRight() - QPoint(1, 1)})
            EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
        EXPECT_TRUE(pill.adjusted(-1, -1, 1, 1).contains(shape.boundingRect()));
        const std::string info = xwininfoShape(window->winId());
        // The command a person would use agrees: the window is shaped to the same extents.
        EXPECT_EQ(info.find("No window shape defined"), std::string::npos) << info;
        const auto at = info.find("Window shape extents:");
        ASSERT_NE(at, std::string::npos) << info;
        int w = 0, h = 0, x = 0, y = 0;
        ASSERT_EQ(std::sscanf(info.c_str() + at, "Window shape extents: %dx%d+%d+%d", &w, &h, &x, &y), 4) << info;
        EXPECT_EQ(QRect(x, y, w, h), shape.boundingRect()) << info;

        // On screen: the white backdrop shows around the pill, the pill is dark.
        const QPoint origin = window->mapToGlobal(QPoint(0, 0));
        const QImage screen =
            QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), window->width(), window->height()).toImage();
        hudtest::artifactsFolder();
        screen.save(QString::fromStdString((hudtest::artifactsFolder() / ("screen-pill-" + name + ".png")).string()));
        EXPECT_GT(qGray(screen.pixel(2, 2)), 240);
        EXPECT_GT(qGray(screen.pixel(screen.width() - 3, screen.height() - 3)), 240);
        EXPECT_GT(qGray(screen.pixel(pill.left() + 1, pill.top() + 1)), 200) << "the capsule's rounded corner";
        // Without a compositor a pixel of the shape that nothing covers shows black: the shape
        // ends where the capsule does, the backdrop shows right beside it.
        for (QPoint beside : {QPoint(pill.left() - 1, pill.center().y()), QPoint(pill.right() + 1, pill.center().y()),
                              QPoint(pill.center().x(), pill.top() - 1), QPoint(pill.center().x(), pill.bottom() + 1)})
            EXPECT_GT(qGray(screen.pixel(beside)), 240) << "beside the capsule " << beside.x() << "," << beside.y();
        EXPECT_LT(qGray(screen.pixel(pill.center().x(), pill.top() + 4)), 90);
    }

    // A click on the panel's corner reaches the window underneath.
    const QPoint corner = window->mapToGlobal(QPoint(5, 5));
    ASSERT_EQ(hudtest::runOnDisplay(xdo("mousemove " + std::to_string(corner.x()) + " " + std::to_string(corner.y()) +
                                        " click 1")),
              0);
    ASSERT_TRUE(hudtest::spinUntil([&] { return backdrop.presses == 1; }, std::chrono::milliseconds(2000)))
        << "the click at the panel's corner was swallowed";
    EXPECT_EQ(backdrop.lastPress, corner);
}
