#include "app/HUD/Compositor.hpp"
#include "app/HUD/HUDView.hpp"
#include "app/HUD/HUDWindow.hpp"
#include "app/HUD/Theme.hpp"
#include "app/UI/RecordingDrag.hpp"
#include "app/Support/Prefs.hpp"

#include "GuiTestSupport.hpp"
#include "HUDViewFixture.hpp"
#include "TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBitmap>
#include <QFontMetricsF>
#include <QMouseEvent>

using namespace wendlow;
using K = PillItem::Kind;
using P = AppState::Phase;

namespace {

class HUDViewTest : public hudtest::HUDViewFixture {
protected:
    bool has(K kind) const {
        for (const auto& i : view->content().items)
            if (i.kind == kind) return true;
        return false;
    }
    void click(K kind) {
        const QPointF at = view->itemRect(kind).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view.get(), &press);
    }
};

}  // namespace

TEST_F(HUDViewTest, ScriptedDictationWithTheTimings) {
    // Listening: the bars only, the elapsed time after 10 s.
    state.listeningSince = std::chrono::system_clock::now();
    set(P::listening(false));
    EXPECT_EQ(view->content().identity, "listening");
    EXPECT_FALSE(has(K::elapsed));
    advanceClock(9.9);
    EXPECT_FALSE(view->longHold());
    advanceClock(0.1);
    EXPECT_TRUE(view->longHold());
    EXPECT_TRUE(has(K::elapsed));

    // Processing: the stop button comes 1.5 s later and puts away.
    set(P::processing());
    EXPECT_EQ(view->content().identity, "processing");
    advanceClock(1.45);
    EXPECT_FALSE(has(K::dismiss));
    advanceClock(0.06);
    ASSERT_TRUE(has(K::dismiss));
    click(K::dismiss);
    EXPECT_EQ(dismissals, 1);

    // Done: typed-on text, copy glyph with 1.2 s of feedback, put-away button.
    set(P::done("Hello world"));
    EXPECT_EQ(view->content().identity, HUDContent::doneIdentity("Hello world"));
    click(K::copyGlyph);
    EXPECT_EQ(copies, 1);
    EXPECT_TRUE(view->copied());
    advanceClock(1.0);
    click(K::copyGlyph);
    EXPECT_EQ(copies, 2);
    advanceClock(0.2);
    EXPECT_FALSE(view->copied()) << "the second click does not extend the check mark";
    click(K::dismiss);
    EXPECT_EQ(dismissals, 2);

    set(P::notHeard(false));
    EXPECT_EQ(view->content().identity, "notheard");
    set(P::error("Something failed"));
    EXPECT_EQ(view->content().items[1].text, "Something failed");
    set(P::copyOffer("Copy me", false));
    click(K::copyButton);
    EXPECT_EQ(copies, 3);
    set(P::copyOffer("Copy me", true));
    EXPECT_EQ(view->content().items[1].text, "Copied");

    // A new dictation: the elapsed time is hidden again until 10 s have passed.
    state.listeningSince = std::chrono::system_clock::now();
    set(P::listening(false));
    EXPECT_FALSE(view->longHold());
    advanceClock(4);
    EXPECT_FALSE(has(K::elapsed));
    set(P::idle());
    EXPECT_TRUE(view->content().identity.empty());
}

TEST_F(HUDViewTest, ProcessingEndingEarlyNeverShowsStop) {
    set(P::processing());
    advanceClock(1.0);
    set(P::done("x"));
    advanceClock(1.0);
    set(P::processing());
    advanceClock(1.0);
    EXPECT_FALSE(has(K::dismiss)) << "a fresh processing row waits its own 1.5 s";
    advanceClock(0.5);
    EXPECT_TRUE(has(K::dismiss));
}

TEST_F(HUDViewTest, PillSitsByItsEdgeAndOnlyThePillTakesClicks) {
    set(P::done("Hello"));
    view->finishAnimations();
    for (auto [position, x, y] : std::vector<std::tuple<Prefs::HUDPosition, int, int>>{
             {Prefs::HUDPosition::bottomRight, 1, 1}, {Prefs::HUDPosition::topCenter, 0, 0},
             {Prefs::HUDPosition::topLeft, -1, 0}}) {
        platform::Defaults::standard().set(Prefs::Key::hudPosition, toString(position));
        const QRectF pill = view->pillRect();
        EXPECT_EQ(pill.height(), 38);
        const double expectedX = x == 1 ? 700 : x == 0 ? 360 : 20;
        const double actualX = x == 1 ? pill.right() : x == 0 ? pill.center().x() : pill.left();
        EXPECT_NEAR(actualX, expectedX, 0.01) << toString(position);
        EXPECT_NEAR(y == 1 ? pill.bottom() : pill.top(), y == 1 ? 100 : 20, 0.01) << toString(position);
    }
    view->finishAnimations();
    const QRegion mask = view->mask();
    EXPECT_TRUE(mask.contains(view->pillRect().center().toPoint()));
    EXPECT_FALSE(mask.contains(QPoint(700, 110)));
    set(P::idle());
    EXPECT_FALSE(view->mask().contains(view->rect().center()));
}

TEST_F(HUDViewTest, SilentTakeNamesTheMicrophoneInUse) {
    int asked = 0;
    std::optional<std::string> name = "USB Mic";
    view->inputName = [&] {
        ++asked;
        return name;
    };
    set(P::notHeard(true));
    ASSERT_EQ(view->content().identity, "silent");
    EXPECT_EQ(view->content().items[1].text, "Nothing from USB Mic · is the right mic chosen?");
    EXPECT_TRUE(has(K::settingsGlyph));
    view->finishAnimations();
    EXPECT_EQ(asked, 1) << "asked once per silent take, not at every redraw";

    name.reset();
    set(P::idle());
    set(P::notHeard(true));
    EXPECT_EQ(view->content().items[1].text, "Nothing from the microphone · is the right mic chosen?");
}

TEST_F(HUDViewTest, ControlsCarryTheirTooltips) {
    state.lastAudio = std::filesystem::path("/tmp/rec.m4a");
    state.lastAudioName = "Hello there.m4a";
    set(P::done("Hello"));
    view->finishAnimations();
    EXPECT_EQ(view->toolTipAt(view->itemRect(K::copyGlyph).center()), "Copy the text");
    EXPECT_EQ(view->toolTipAt(view->itemRect(K::dismiss).center()), "Put the pill away");
    EXPECT_EQ(view->toolTipAt(QPointF(1, 1)), "");
    EXPECT_EQ(view->audioChip()->toolTip().toStdString(), "Drag into a message to send the recording");
    EXPECT_EQ(view->audioChip()->accessibleName().toStdString(),
              "Recording, Hello there.m4a. Drag into a message to send it");
    set(P::processing());
    advanceClock(1.6);
    EXPECT_EQ(view->toolTipAt(view->itemRect(K::dismiss).center()), "Stop");
}

TEST_F(HUDViewTest, TheWindowShapeFollowsThePillAsItFadesOut) {
    platform::Defaults::standard().set(Prefs::Key::hudPosition, toString(Prefs::HUDPosition::bottomCenter));
    platform::Defaults::standard().set(Prefs::Key::pillShadow, toString(Prefs::PillShadow::soft));
    auto redraw = [&](float level) {
        state.bands = std::vector<float>{level};
        queue.drain();
    };
    set(P::done("Hello"));
    view->finishAnimations();
    const QRectF pill = view->pillRect();
    // The soft shadow (16 pt blur, 6 pt down) is part of what is drawn.
    EXPECT_TRUE(view->mask().contains(QPointF(pill.center().x(), pill.bottom() + 5).toPoint()));
    EXPECT_FALSE(view->mask().contains(QPoint(2, 2)));

    set(P::idle());
    advanceClock(0.15);
    redraw(0.1f);
    const QRectF leaving = view->drawnRect();
    ASSERT_FALSE(leaving.isEmpty()) << "the pill is still fading out";
    EXPECT_TRUE(view->mask().contains(leaving.center().toPoint())) << "the fade-out is not cut off";
    EXPECT_GT(leaving.center().y(), pill.center().y() + 1) << "it slides down towards the bottom edge";

    advanceClock(Theme::springSoft.settleTime());
    redraw(0.2f);
    EXPECT_TRUE(view->drawnRect().isEmpty());
    EXPECT_FALSE(view->mask().contains(pill.center().toPoint()));
}

TEST_F(HUDViewTest, WithoutAnX11DisplayTheShapeLeavesTheShadowOut) {
    // No display to ask means no compositor: translucent shadow pixels would show black.
    EXPECT_FALSE(compositorRunning());
    HUDWindow window(state, clock, &queue);
    window.orderFrontRegardless();
    EXPECT_FALSE(window.view()->shadowInShape());
    window.orderOut();
}

TEST_F(HUDViewTest, TheSystemAccentIsTheDesktopHighlightAtFullStrength) {
    platform::Defaults::standard().set(Prefs::Key::accent, std::string("system"));
    const QPalette before = QApplication::palette();
    QPalette palette = before;
    palette.setColor(QPalette::Highlight, QColor(0, 220, 0));
    QApplication::setPalette(palette);
    state.bands = std::vector<float>(10, 0.9f);
    set(P::listening(false));
    view->finishAnimations();
    const QImage shot = view->grab().toImage();
    QApplication::setPalette(before);
    // The level bars are drawn in the highlight's green, centred on their row.
    int green = 0, top = shot.height(), bottom = -1;
    const QRect pill = view->pillRect().toAlignedRect().intersected(shot.rect());
    for (int y = pill.top(); y <= pill.bottom(); ++y)
        for (int x = pill.left(); x <= pill.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.green() > 140 && c.red() < 90 && c.blue() < 90) {
                ++green;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    EXPECT_GT(green, 20);
    const QRectF bars = view->itemRect(K::waveform);
    EXPECT_NEAR((top + bottom + 1) / 2.0, bars.center().y(), 1.5);
    EXPECT_LE(bottom - top + 1, bars.height() + 1) << "a settled row is drawn at its own size";
}

TEST_F(HUDViewTest, TheTypedRowIsTheTextThenTenPointsThenTheCheckMark) {
    set(P::done("Hello"));
    view->finishAnimations();
    advanceClock(0.5);  // five characters are typed in 60 ms
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    const double text = QFontMetricsF(font).horizontalAdvance("Hello");
    // The check mark of an 11-point symbol is 12 points square.
    EXPECT_NEAR(view->itemRect(K::typeOn).width(), text + 10 + 12, 1.0);
}

TEST_F(HUDViewTest, AnEarlierRowsDelaysDoNotCarryOverIntoTheNextOne) {
    // Processing again 0.4 s after the last one began: its stop waits its own 1.5 s.
    set(P::processing());
    advanceClock(0.2);
    set(P::done("x"));
    advanceClock(0.2);
    set(P::processing());
    advanceClock(1.2);
    EXPECT_FALSE(has(K::dismiss)) << "the first row's 1.5 s have passed, not this one's";
    advanceClock(0.35);
    EXPECT_TRUE(has(K::dismiss));

    // A second dictation 4 s after the first began: its time shows 10 s after its own start.
    state.listeningSince = std::chrono::system_clock::now();
    set(P::listening(false));
    advanceClock(4);
    set(P::idle());
    state.listeningSince = std::chrono::system_clock::now();
    set(P::listening(false));
    advanceClock(6.5);
    EXPECT_FALSE(view->longHold()) << "the first dictation's 10 s do not count";
    EXPECT_FALSE(has(K::elapsed));
    advanceClock(3.5);
    EXPECT_TRUE(view->longHold());
}

TEST_F(HUDViewTest, AViewMadeWhileAPhaseShowsStartsWithNothingHoveredCopiedOrStopped) {
    set(P::processing());
    HUDView processing(state, [] {}, [] {}, clock, &queue);
    for (const auto& i : processing.content().items) EXPECT_NE(i.kind, K::dismiss) << "no stop before its delay";
    set(P::done("Hi"));
    HUDView done(state, [] {}, [] {}, clock, &queue);
    EXPECT_FALSE(done.copied());
    state.listeningSince = std::chrono::system_clock::now();
    set(P::listening(false));
    HUDView listening(state, [] {}, [] {}, clock, &queue);
    EXPECT_FALSE(listening.hovering());
    EXPECT_FALSE(listening.longHold());
    ASSERT_FALSE(listening.content().items.empty());
    EXPECT_EQ(listening.content().items[0].bars, 18);
}

TEST_F(HUDViewTest, WithoutAShadowWhatIsDrawnIsTheCapsuleAlone) {
    platform::Defaults::standard().set(Prefs::Key::pillShadow, toString(Prefs::PillShadow::none));
    set(P::error("Nope"));
    view->finishAnimations();
    EXPECT_EQ(view->drawnRect(), view->pillRect());
    EXPECT_EQ(view->drawnRect(true), view->drawnRect(false));
    // The shape is the capsule: round ends, so the corners of its box are left out.
    platform::Defaults::standard().set(Prefs::Key::hudPosition, toString(Prefs::HUDPosition::topLeft));
    set(P::error("Nope!"));
    view->finishAnimations();
    const QRectF pill = view->pillRect();
    ASSERT_EQ(pill.topLeft(), QPointF(20, 20));
    const QRegion shape = view->mask();
    EXPECT_FALSE(shape.contains(QPoint(24, 24))) << "outside the end's half circle";
    EXPECT_TRUE(shape.contains(QPoint(30, 24))) << "inside it";
    EXPECT_TRUE(shape.contains(QPoint(21, 39)));
    EXPECT_FALSE(shape.contains(QPoint(int(pill.right()) - 5, 54)));

    // With a shadow, what is drawn reaches half its blur around and its offset down.
    platform::Defaults::standard().set(Prefs::Key::pillShadow, toString(Prefs::PillShadow::soft));
    EXPECT_EQ(view->drawnRect(), pill.adjusted(-8, -8, 8, 14));
}

TEST_F(HUDViewTest, AViewMadeWhileProcessingShowsItsStopButtonAfterTheDelay) {
    // The row is first shown when the view is made, not at a phase change, whatever came first.
    set(P::processing());
    HUDView made(state, [] {}, [this] { ++dismissals; }, clock, &queue);
    made.show();
    const auto stopShown = [&] {
        for (const auto& i : made.content().items)
            if (i.kind == K::dismiss) return true;
        return false;
    };
    advanceClock(1.45);
    EXPECT_FALSE(stopShown()) << "not before 1.5 s";
    advanceClock(0.06);
    ASSERT_TRUE(stopShown());
    const QPointF at = made.itemRect(K::dismiss).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, made.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&made, &press);
    EXPECT_EQ(dismissals, 1) << "it puts away";

    // Made while processing and left before 1.5 s: the next processing row waits its own 1.5 s.
    HUDView again(state, [] {}, [] {}, clock, &queue);
    const auto againShown = [&] {
        for (const auto& i : again.content().items)
            if (i.kind == K::dismiss) return true;
        return false;
    };
    advanceClock(1.0);
    set(P::done("x"));
    advanceClock(0.2);
    set(P::processing());
    advanceClock(1.0);
    EXPECT_FALSE(againShown()) << "the made row's delay does not carry over";
    advanceClock(0.51);
    EXPECT_TRUE(againShown());
}
