#include "app/HUD/HUDView.hpp"
#include "app/HUD/HUDWindow.hpp"
#include "app/HUD/Theme.hpp"
#include "app/Support/Prefs.hpp"
#include "app/UI/BrandWave.hpp"
#include "app/UI/RecordingDrag.hpp"
#include "app/UI/Symbols.hpp"

#include "GuiTestSupport.hpp"
#include "HUDViewFixture.hpp"
#include "TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

using namespace wendlow;

namespace hud_painting_test {

using K = PillItem::Kind;
using P = AppState::Phase;

// The width of `text` in the pill's font of `pixels` size.
double advance(const std::string& text, int pixels, QFont::Weight weight = QFont::Medium) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return QFontMetricsF(font).horizontalAdvance(QString::fromStdString(text));
}

int gray(const QColor& c) { return qGray(c.rgb()); }
// White at some opacity over the black capsule: grey, no tint.
bool isNeutral(const QColor& c) { return std::abs(c.red() - c.green()) <= 3 && std::abs(c.green() - c.blue()) <= 3; }
bool isGreen(const QColor& c) { return c.alpha() > 60 && c.green() > c.red() + 40 && c.green() > c.blue() + 30; }

struct RegionStats {
    int count = 0;   // pixels that pass the predicate
    int maxGray = 0; // brightest pixel of the region
};

RegionStats statsIn(const QImage& image, const QRectF& area, const std::function<bool(const QColor&)>& pass) {
    RegionStats s;
    const QRect r = area.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (pass(c)) ++s.count;
            s.maxGray = std::max(s.maxGray, gray(c));
        }
    return s;
}

// Source-over of a flat colour of opacity `a` on a premultiplied pixel (c, alpha).
struct Premultiplied {
    double c = 0, alpha = 0;
    void over(double colour, double a) {
        c = colour * a + c * (1 - a);
        alpha = a + alpha * (1 - a);
    }
};

// The bounds of the accent-coloured pixels around `area`.
QRect greenBounds(const QImage& image, const QRectF& area) {
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    const QRect r = area.adjusted(-4, -6, 4, 6).toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (isGreen(image.pixelColor(x, y))) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

class HUDPaintingTest : public hudtest::HUDViewFixture {
protected:
    void setPreferences() override {
        platform::Defaults::standard().set(Prefs::Key::accent, toString(Prefs::Accent::green));
    }
    void settle(P phase) {
        set(std::move(phase));
        view->finishAnimations();
    }
    QImage shot() const { return view->grab().toImage(); }
    void moveMouse(QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &move);
    }
    void click(QPointF at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view.get(), &press);
    }
    // The drawn rectangles of the row, left to right, with their kinds.
    std::vector<std::pair<K, QRectF>> row() const {
        std::vector<std::pair<K, QRectF>> out;
        for (const auto& item : view->content().items) out.push_back({item.kind, view->itemRect(item.kind)});
        return out;
    }
};


TEST_F(HUDPaintingTest, RowsAreLaidOutItemByItemWithTheirSpacingInsideThePadding) {
    const std::string hint = "🌐 or esc to stop";
    const std::string longMessage(300, 'w');
    struct Case {
        std::string name;
        std::function<void()> enter;
        double spacing;
        std::vector<std::pair<K, QSizeF>> items;  // kind and size, left to right
    };
    const double chip = std::ceil(14 + 6 + advance("Drag audio", 12, QFont::DemiBold) + 20);
    const std::vector<Case> cases{
        {"locked listening",
         [&] { set(P::listening(true)); },
         10,
         {{K::listeningDot, {12, 12}}, {K::waveform, {84, 20}}, {K::label, {advance(hint, 11), 22}}}},
        {"hovered listening",
         [&] {
             state.listeningSince = std::chrono::system_clock::now();
             set(P::listening(false));
             moveMouse(view->pillRect().center());
         },
         10,
         {{K::waveform, {150, 24}}, {K::elapsed, {advance("00:00", 11), 22}}}},
        {"warming up",
         [&] {
             state.warm = WarmProgress{WarmProgress::Phase::loading, 0.25};
             set(P::listening(false));
         },
         10,
         {{K::progressRing, {16, 16}}, {K::label, {advance("Loading…", 13), 22}}}},
        {"no audio yet",
         [&] {
             view->inputName = [] { return std::optional<std::string>("USB Mic"); };
             state.microphone = AppState::Microphone::noAudio;
             set(P::listening(false));
         },
         10,
         {{K::symbol, {14, 22}}, {K::label, {advance("No audio from USB Mic yet", 13), 22}}}},
        {"processing with its note and stop",
         [&] {
             state.processingNote = "Polishing…";
             set(P::processing());
             advanceClock(1.6);
         },
         10,
         {{K::shimmer, {80, 2}}, {K::label, {advance("Polishing…", 13), 22}}, {K::dismiss, {22, 22}}}},
        {"done with its recording",
         [&] {
             state.lastAudio = std::filesystem::path("/tmp/rec.m4a");
             state.lastAudioName = "Hi.m4a";
             set(P::done("Hi"));
             advanceClock(1);
         },
         12,
         {{K::typeOn, {advance("Hi", 13) + 10 + 12, 22}}, {K::copyGlyph, {22, 22}}, {K::audioChip, {chip, 26}},
          {K::dismiss, {22, 22}}}},
        {"error", [&] { set(P::error("Nope")); }, 8, {{K::symbol, {14, 22}}, {K::label, {advance("Nope", 13), 22}}}},
        {"a long error keeps to its width",
         [&] { set(P::error(longMessage)); },
         8,
         {{K::symbol, {14, 22}}, {K::label, {420, 22}}}},
        {"silent",
         [&] {
             view->inputName = [] { return std::optional<std::string>(); };
             set(P::notHeard(true));
         },
         10,
         {{K::symbol, {14, 22}},
          {K::label, {advance("Nothing from the microphone · is the right mic chosen?", 13), 22}},
          {K::settingsGlyph, {22, 22}}}},
        {"copy offer",
         [&] { set(P::copyOffer(longMessage, false)); },
         12,
         {{K::label, {360, 22}}, {K::copyButton, {12 + 5 + advance("Copy", 12, QFont::DemiBold) + 20, 26}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set(P::idle());
        state.warm = WarmProgress{WarmProgress::Phase::ready, 1};
        state.microphone = AppState::Microphone::live;
        state.listeningSince = std::nullopt;
        state.lastAudio = std::nullopt;
        state.processingNote = std::nullopt;
        c.enter();
        EXPECT_EQ(view->content().spacing, c.spacing);
        const auto laid = row();
        ASSERT_EQ(laid.size(), c.items.size());
        const QRectF pill = view->pillRect();
        double x = pill.left() + PillChrome::paddingX;
        for (std::size_t i = 0; i < laid.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& [kind, rect] = laid[i];
            EXPECT_EQ(kind, c.items[i].first);
            EXPECT_NEAR(rect.left(), x, 0.01);
            EXPECT_NEAR(rect.width(), c.items[i].second.width(), 0.01);
            EXPECT_NEAR(rect.height(), c.items[i].second.height(), 0.01);
            EXPECT_NEAR(rect.center().y(), pill.center().y(), 0.01) << "every item sits on the pill's middle";
            x = rect.right() + c.spacing;
        }
        EXPECT_NEAR(pill.right(), laid.back().second.right() + PillChrome::paddingX, 0.01);
        EXPECT_EQ(pill.height(), 38);
    }
}

TEST_F(HUDPaintingTest, TextsAreDrawnBrightOrDimInTheirPlaceAndSymbolsInTheAccent) {
    settle(P::error("Nope"));
    QImage image = shot();
    const QRectF symbol = view->itemRect(K::symbol), label = view->itemRect(K::label), pill = view->pillRect();
    EXPECT_GT(statsIn(image, symbol, isGreen).count, 10) << "the message symbol is in the accent";
    const QRect drawnSymbol = greenBounds(image, symbol);
    EXPECT_NEAR((drawnSymbol.left() + drawnSymbol.right() + 1) / 2.0, symbol.center().x(), 1.0) << "centred in its place";
    EXPECT_NEAR((drawnSymbol.top() + drawnSymbol.bottom() + 1) / 2.0, symbol.center().y(), 1.0);
    EXPECT_LE(drawnSymbol.width(), 15) << "14 points square";
    const RegionStats text = statsIn(image, label, isGreen);
    EXPECT_EQ(text.count, 0);
    EXPECT_GT(text.maxGray, 220) << "a message is bright";
    EXPECT_LT(statsIn(image, QRectF(label.right() + 1, pill.top() + 4, pill.right() - label.right() - 4, 30), isGreen).maxGray, 40)
        << "nothing right of the text";

    // Dim texts: the processing note and the stop hint with the lock in front.
    state.processingNote = "Polishing…";
    settle(P::processing());
    image = shot();
    const RegionStats note = statsIn(image, view->itemRect(K::label), isGreen);
    EXPECT_GT(note.maxGray, 110);
    EXPECT_LT(note.maxGray, 175) << "a note is dim";
    // The shimmer: a faint 2-point track (its highlight runs with the wall clock) on the row's middle.
    const QRectF shimmer = view->itemRect(K::shimmer);
    const RegionStats track = statsIn(image, shimmer, [](const QColor& c) { return gray(c) > 20; });
    EXPECT_GT(track.count, 100);
    EXPECT_EQ(statsIn(image, shimmer, [](const QColor& c) { return gray(c) > 20 && !isNeutral(c); }).count, 0)
        << "a track of white";
    EXPECT_EQ(statsIn(image, shimmer.adjusted(0, -8, 0, -2), [](const QColor& c) { return gray(c) > 20; }).count, 0);
    EXPECT_EQ(statsIn(image, shimmer.adjusted(0, 2, 0, 8), [](const QColor& c) { return gray(c) > 20; }).count, 0);

    settle(P::listening(true));
    image = shot();
    const RegionStats lock = statsIn(image, view->itemRect(K::listeningDot), isGreen);
    EXPECT_GT(lock.maxGray, 110) << "the lock is drawn";
    EXPECT_LT(lock.maxGray, 175) << "and dim";
    const RegionStats hint = statsIn(image, view->itemRect(K::label), isGreen);
    EXPECT_GT(hint.maxGray, 110);
    EXPECT_LT(hint.maxGray, 175);

    // The elapsed time while hovering, dim too.
    state.listeningSince = std::chrono::system_clock::now() - std::chrono::seconds(75);
    settle(P::listening(false));
    moveMouse(view->pillRect().center());
    ASSERT_TRUE(view->hovering());
    image = shot();
    const RegionStats elapsed = statsIn(image, view->itemRect(K::elapsed), isGreen);
    EXPECT_GT(elapsed.maxGray, 110) << "the time is drawn";
    EXPECT_LT(elapsed.maxGray, 175);
    moveMouse(QPointF(2, 2));
    EXPECT_FALSE(view->hovering()) << "the mouse left the pill";
}

TEST_F(HUDPaintingTest, TheWarmUpRingFillsClockwiseFromTheTop) {
    state.warm = WarmProgress{WarmProgress::Phase::loading, 0.25};
    settle(P::listening(false));
    const QImage image = shot();
    const QRectF ring = view->itemRect(K::progressRing);
    const QPointF c = ring.center();
    const double h = ring.width() / 2;
    const auto quarter = [&](double dx, double dy) { return QRectF(c.x() + (dx < 0 ? -h : 0), c.y() + (dy < 0 ? -h : 0), h, h); };
    EXPECT_GT(statsIn(image, quarter(1, -1), isGreen).count, 5) << "a quarter: the top right";
    for (auto [dx, dy] : std::vector<std::pair<int, int>>{{1, 1}, {-1, 1}, {-1, -1}})
        EXPECT_LE(statsIn(image, quarter(dx, dy).adjusted(1, 1, -1, -1), isGreen).count, 1) << dx << "," << dy;
    // The rest of the ring is its faint track.
    const RegionStats track = statsIn(image, quarter(-1, 1), [](const QColor& x) { return gray(x) > 15; });
    EXPECT_GT(track.count, 3);
    EXPECT_LT(track.maxGray, 80);

    state.warm = WarmProgress{WarmProgress::Phase::loading, 0.75};
    queue.drain();
    const QImage more = shot();
    EXPECT_GT(statsIn(more, quarter(1, 1), isGreen).count, 5);
    EXPECT_GT(statsIn(more, quarter(-1, 1), isGreen).count, 5);
    EXPECT_LE(statsIn(more, quarter(-1, -1).adjusted(1, 1, -1, -1), isGreen).count, 1) << "the last quarter is open";
}

TEST_F(HUDPaintingTest, TheTypedTextGetsItsCheckMarkOnceItIsDone) {
    set(P::done("Hello there"));
    view->finishAnimations();  // the row and its typing start over
    advanceClock(10);
    const QRectF typed = view->itemRect(K::typeOn);
    const QRectF check(typed.right() - 12, typed.top(), 12, typed.height());
    QImage image = shot();
    EXPECT_GT(statsIn(image, check, isGreen).count, 5) << "the check mark in the accent";
    const RegionStats text = statsIn(image, QRectF(typed.left(), typed.top(), typed.width() - 22, typed.height()), isGreen);
    EXPECT_EQ(text.count, 0);
    EXPECT_GT(text.maxGray, 220) << "the text is bright";

    // A new row on the shown pill: a quarter of a second in, it has faded in, but 31
    // characters take 0.37 s to type.
    set(P::done("Another text, still being typed"));
    advanceClock(0.25);
    image = shot();
    const QRectF next = view->itemRect(K::typeOn);
    EXPECT_EQ(statsIn(image, QRectF(next.right() - 12, next.top(), 12, next.height()), isGreen).count, 0)
        << "no check mark while typing";
}

TEST_F(HUDPaintingTest, RoundButtonsLightUpWhenHoveredAndTheCopyGlyphAfterACopy) {
    settle(P::done("Hello"));
    const QRectF copy = view->itemRect(K::copyGlyph), dismiss = view->itemRect(K::dismiss);
    // A point of the button's disc away from its symbol.
    const auto rim = [](const QRectF& r) { return QPoint(int(r.center().x()), int(r.top() + 2)); };
    QImage image = shot();
    EXPECT_LT(gray(image.pixelColor(rim(copy))), 60);
    EXPECT_GT(gray(image.pixelColor(rim(copy))), 15) << "the faint disc";
    EXPECT_TRUE(isNeutral(image.pixelColor(rim(copy))));
    EXPECT_NEAR(gray(image.pixelColor(rim(copy))), 0.12 * 255, 3) << "white at 0.12 over the black capsule";
    EXPECT_NEAR(gray(image.pixelColor(rim(dismiss))), 0.12 * 255, 3);
    EXPECT_LT(gray(image.pixelColor(rim(dismiss))), 60);

    moveMouse(dismiss.center());
    image = shot();
    EXPECT_GT(gray(image.pixelColor(rim(dismiss))), 240) << "hovered: white";
    EXPECT_LT(gray(image.pixelColor(rim(copy))), 60);
    EXPECT_LT(gray(image.pixelColor(dismiss.center().toPoint())), 120) << "with a dark symbol";

    moveMouse(QPointF(2, 2));
    click(copy.center());
    EXPECT_EQ(copies, 1);
    image = shot();
    EXPECT_GT(gray(image.pixelColor(rim(copy))), 240) << "copied: white";
    EXPECT_LT(gray(image.pixelColor(rim(dismiss))), 60);
    advanceClock(HUDView::copiedSeconds);
    image = shot();
    EXPECT_LT(gray(image.pixelColor(rim(copy))), 60);

    // The silent row's gear opens the settings.
    int opened = 0;
    view->onOpenSettings = [&] { ++opened; };
    settle(P::notHeard(true));
    click(view->itemRect(K::settingsGlyph).center());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(dismissals, 0);
}

TEST_F(HUDPaintingTest, ACopyMarkLastsItsOwnRowsTimeWhateverRowWasClickedBefore) {
    // A result copied, then within 1.2 s a newer result shown and copied: the first click's
    // clearing leaves the newer row's check mark alone, which goes 1.2 s after its own click.
    struct Case {
        const char* name;
        std::vector<P> between;  // the phases shown between the two clicks, 0.1 s apart
    };
    const std::vector<Case> cases{
        {"another result", {P::done("Second text")}},
        {"the same text after a new dictation", {P::listening(false), P::processing(), P::done("First text")}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        settle(P::idle());
        settle(P::done("First text"));
        const auto disc = [&] {
            const QRectF copy = view->itemRect(K::copyGlyph);
            return gray(shot().pixelColor(int(copy.center().x()), int(copy.top() + 2)));
        };
        click(view->itemRect(K::copyGlyph).center());
        ASSERT_TRUE(view->copied());
        for (const P& phase : k.between) {
            advanceClock(0.1);
            settle(phase);
        }
        ASSERT_FALSE(view->copied()) << "a new row starts without the mark";
        advanceClock(0.1);
        click(view->itemRect(K::copyGlyph).center());
        EXPECT_GT(disc(), 240) << "copied: white";
        advanceClock(HUDView::copiedSeconds - 0.1 * double(k.between.size() + 1) + 0.1);
        EXPECT_TRUE(view->copied()) << "past the first click's 1.2 s";
        EXPECT_GT(disc(), 240) << "the glyph still white";
        advanceClock(0.1 * double(k.between.size() + 1));
        EXPECT_FALSE(view->copied()) << "1.2 s after the second click";
        EXPECT_LT(disc(), 60);
    }
}

TEST_F(HUDPaintingTest, TheCopyButtonIsWhiteWithDarkInkUntilCopied) {
    settle(P::copyOffer("Some text", false));
    QRectF button = view->itemRect(K::copyButton);
    QImage image = shot();
    const QPoint plain(int(button.right() - 6), int(button.center().y()));
    EXPECT_GT(gray(image.pixelColor(plain)), 240);
    int ink = 0;
    const QRect inside = button.adjusted(10, 6, -10, -6).toAlignedRect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ink += gray(image.pixelColor(x, y)) < 100;
    EXPECT_GT(ink, 10) << "dark symbol and text on the white";

    settle(P::copyOffer("Some text", true));
    button = view->itemRect(K::copyButton);
    image = shot();
    const int copied = gray(image.pixelColor(QPoint(int(button.right() - 6), int(button.center().y()))));
    EXPECT_GT(copied, 20);
    EXPECT_LT(copied, 70) << "a faint capsule once copied";
    EXPECT_NEAR(copied, 0.14 * 255, 3) << "white at 0.14";
    EXPECT_TRUE(isNeutral(image.pixelColor(QPoint(int(button.right() - 6), int(button.center().y())))));
    const RegionStats word = statsIn(image, button.adjusted(10, 4, -10, -4), [](const QColor&) { return false; });
    EXPECT_GT(word.maxGray, 110);
    EXPECT_LT(word.maxGray, 175) << "with dim ink";
}

TEST_F(HUDPaintingTest, ANewRowFadesInWhileThePillStaysShown) {
    settle(P::error("Nope"));
    ASSERT_GT(statsIn(shot(), view->itemRect(K::label), isGreen).maxGray, 220);
    set(P::notHeard(false));  // a new row on the shown pill
    const QRectF pill = view->pillRect();
    const QRectF label = view->itemRect(K::label), symbol = view->itemRect(K::symbol);
    QImage image = shot();
    EXPECT_GT(image.pixelColor(QPoint(int(pill.left() + 7), int(pill.center().y()))).alpha(), 240) << "the pill stays";
    EXPECT_LT(statsIn(image, label, isGreen).maxGray, 40) << "the new text starts invisible";
    EXPECT_EQ(statsIn(image, symbol, isGreen).count, 0);
    advanceClock(0.1);
    const int half = statsIn(shot(), label, isGreen).maxGray;
    EXPECT_GT(half, 40);
    EXPECT_LT(half, 230) << "fading in";
    advanceClock(Theme::spring.settleTime());
    image = shot();
    EXPECT_GT(statsIn(image, label, isGreen).maxGray, 220);
    EXPECT_GT(statsIn(image, symbol, isGreen).count, 10);
}

TEST_F(HUDPaintingTest, TheBarsStandOnTheRowsMiddleAtTheirLevel) {
    state.bands = std::vector<float>(10, 0.5f);
    settle(P::listening(false));
    (void)shot();  // the bars start towards their targets
    advanceClock(BarHeights::riseSeconds);
    const QRectF bars = view->itemRect(K::waveform);
    const QRect drawn = greenBounds(shot(), bars);
    ASSERT_FALSE(drawn.isEmpty());
    const int top = drawn.top(), bottom = drawn.bottom(), left = drawn.left(), right = drawn.right();
    // Every band at 0.5: each bar is 0.82 of the row's 20 points times 0.5, 8.2 points tall.
    EXPECT_NEAR(bottom + 1 - top, 8.2, 1.0);
    EXPECT_NEAR((top + bottom + 1) / 2.0, bars.center().y(), 0.6);
    // 18 bars of 2.5 points (3 pixels at this scale) with gaps of 2 are 88 wide: squeezed
    // into the 84 of the row.
    EXPECT_NEAR(right + 1 - left, 84, 1.0);
    EXPECT_NEAR((left + right + 1) / 2.0, bars.center().x(), 0.6);

    // Under the mouse: 32 excited bars, 0.9 of the row's 24 points times 0.5, 10.8 points tall.
    moveMouse(view->pillRect().center());
    (void)shot();
    advanceClock(BarHeights::riseSeconds);
    const QRectF wide = view->itemRect(K::waveform);
    EXPECT_EQ(wide.width(), 150);
    const QRect excited = greenBounds(shot(), wide);
    EXPECT_NEAR(excited.height(), 10.8, 1.0);
    EXPECT_NEAR((excited.top() + excited.bottom() + 1) / 2.0, wide.center().y(), 0.6);
}

TEST_F(HUDPaintingTest, TheCapsuleAndItsShadowFollowTheLookAndTheShadowSetting) {
    struct Case {
        Prefs::PillLook look;
        Prefs::PillShadow shadow;
        double tint;
        bool glass;  // the grey glass layer under the tint (every look but black)
        std::array<Shadow, 2> shadows;
    };
    const std::vector<Case> cases{
        {Prefs::PillLook::black, Prefs::PillShadow::soft, 0.96, false, {Shadow{0.28, 16, 6}, Shadow{0.16, 2, 1}}},
        {Prefs::PillLook::dark, Prefs::PillShadow::none, 0.62, true, {Shadow{}, Shadow{}}},
        {Prefs::PillLook::glass, Prefs::PillShadow::strong, 0.30, true, {Shadow{0.45, 26, 10}, Shadow{0.25, 2, 1}}},
    };
    int blackTopRim = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.look) + " " + toString(c.shadow));
        platform::Defaults::standard().set(Prefs::Key::pillLook, toString(c.look));
        platform::Defaults::standard().set(Prefs::Key::pillShadow, toString(c.shadow));
        settle(P::error("Nope"));
        const QImage image = shot();
        const QRectF pill = view->pillRect();
        ASSERT_EQ(pill.bottom(), 100);
        ASSERT_EQ(pill.top(), 62);
        const int cx = int(pill.center().x());
        // The shadows: three ever wider capsules each of a third of the opacity, moved down.
        const auto layersAt = [&](double y) {
            Premultiplied px;
            for (const auto& s : c.shadows) {
                if (s.opacity <= 0) continue;
                for (int k = 1; k <= 3; ++k) {
                    const double grow = s.radius * k / 6;
                    if (y >= pill.top() - grow + s.y && y + 1 <= pill.bottom() + grow + s.y) px.over(0, s.opacity / 3);
                }
            }
            return px;
        };
        for (int y : {58, 59, 60, 102, 109, 112, 116, 119}) {
            // Rows crossed by no capsule's edge only.
            const double expected = layersAt(y).alpha * 255;
            const QColor shade = image.pixelColor(cx, y);
            EXPECT_NEAR(shade.alpha(), expected, 4) << "row " << y;
            if (shade.alpha() > 0) EXPECT_LE(std::max({shade.red(), shade.green(), shade.blue()}), 3) << "black, row " << y;
        }
        // Inside: the shadows, the glass's grey, then the black tint.
        Premultiplied inside = layersAt(pill.center().y());
        if (c.glass) inside.over(0.5, 0.35);
        inside.over(0, c.tint);
        const QColor at = image.pixelColor(int(pill.left() + 7), int(pill.center().y()));
        EXPECT_NEAR(at.alpha(), inside.alpha * 255, 3);
        EXPECT_NEAR(at.red(), inside.c / inside.alpha * 255, 4);
        // The capsule's ends are half circles: 4.5 points in from its bounding corner is
        // still outside (it would be inside a corner radius of a third of the height).
        EXPECT_LT(image.pixelColor(int(pill.left() + 2), int(pill.top() + 2)).alpha(), 140);
        EXPECT_LT(image.pixelColor(int(pill.left() + 4.5), int(pill.top() + 4)).alpha(), 140);
        EXPECT_LT(image.pixelColor(int(pill.right() - 4.5), int(pill.bottom() - 5)).alpha(), 140);
        // The rim: light along the top, almost nothing along the bottom.
        const int topRim = gray(image.pixelColor(cx - 20, int(pill.top())));
        const int bottomRim = gray(image.pixelColor(cx - 20, int(pill.bottom() - 1)));
        EXPECT_GT(topRim, gray(at) + 8);
        EXPECT_LT(bottomRim, gray(at) + 8);
        if (c.look == Prefs::PillLook::black) blackTopRim = topRim;
        if (c.look == Prefs::PillLook::glass) {
            EXPECT_GT(topRim - gray(at), blackTopRim + 4) << "the glass rim is brighter";
        }
    }
}

TEST_F(HUDPaintingTest, HoveringIsForListeningOnlyAndTheHelpEventShowsAControlsTooltip) {
    state.bands = std::vector<float>(10, 0.5f);
    settle(P::listening(false));
    moveMouse(view->pillRect().center());
    ASSERT_TRUE(view->hovering());
    EXPECT_EQ(view->content().items[0].bars, 32);
    set(P::processing());
    EXPECT_FALSE(view->hovering()) << "a new phase ends the hover";
    moveMouse(view->pillRect().center() + QPointF(1, 0));
    EXPECT_FALSE(view->hovering()) << "only the listening pill grows under the mouse";
    set(P::listening(false));
    EXPECT_EQ(view->content().items[0].bars, 18);

    settle(P::done("Hello"));
    const QPointF copy = view->itemRect(K::copyGlyph).center();
    QHelpEvent help(QEvent::ToolTip, copy.toPoint(), view->mapToGlobal(copy.toPoint()));
    EXPECT_TRUE(QApplication::sendEvent(view.get(), &help));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().toStdString(), "Copy the text");
    QHelpEvent nowhere(QEvent::ToolTip, QPoint(2, 2), view->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(view.get(), &nowhere);
    EXPECT_FALSE(nowhere.isAccepted()) << "no tooltip where there is no control";
    EXPECT_TRUE(hudtest::spinUntil([] { return !QToolTip::isVisible(); }, std::chrono::milliseconds(1000)))
        << "and the shown one goes";
}

TEST_F(HUDPaintingTest, TheWindowTakesClicksOnlyWhenToldAndQtScreensListThePrimaryFirst) {
    // Before it has a native window the flag is the widget's own.
    HUDWindow window(state, clock, &queue);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowTransparentForInput)) << "clicks pass while nothing is shown";
    EXPECT_TRUE(window.ignoresMouseEvents());
    window.setIgnoresMouseEvents(false);
    EXPECT_FALSE(window.ignoresMouseEvents());
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowTransparentForInput));
    window.setIgnoresMouseEvents(true);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowTransparentForInput));

    const QtScreens screens;
    const auto list = screens.screens();
    ASSERT_FALSE(list.empty());
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(list[0].frame.width, primary.width());
    EXPECT_EQ(list[0].frame.height, primary.height());
    EXPECT_EQ(screens.mainScreen(), std::optional<std::size_t>(0));
    const auto mouse = screens.mouseLocation();
    ASSERT_TRUE(mouse);
    EXPECT_EQ(mouse->x, QCursor::pos().x());
    EXPECT_EQ(mouse->y, QCursor::pos().y());
}

TEST_F(HUDPaintingTest, FramesRunWhileThePillComesAndGoesSoItsShapeFollows) {
    // Only the frame timer redraws between changes of the state: with the clock moved on
    // and the events run, the window's shape is where the moving pill is.
    set(P::error("Nope"));
    const QRectF pill = view->pillRect();
    clock->advance(platform::seconds(Theme::spring.settleTime()));
    EXPECT_TRUE(hudtest::spinUntil([&] { return view->mask().contains(pill.center().toPoint()); },
                                   std::chrono::milliseconds(1000)))
        << "the pill has come in";
    set(P::idle());
    clock->advance(platform::seconds(Theme::springSoft.settleTime()));
    EXPECT_TRUE(hudtest::spinUntil([&] { return !view->mask().contains(pill.center().toPoint()); },
                                   std::chrono::milliseconds(1000)))
        << "and gone again";
}

TEST_F(HUDPaintingTest, ThePillComesInWithTheSpringAndGoesWithTheSoftOneTowardsItsEdge) {
    platform::Defaults::standard().set(Prefs::Key::pillShadow, toString(Prefs::PillShadow::soft));
    for (auto [position, towards] : std::vector<std::pair<Prefs::HUDPosition, double>>{
             {Prefs::HUDPosition::bottomCenter, 34}, {Prefs::HUDPosition::topRight, -34}}) {
        SCOPED_TRACE(toString(position));
        platform::Defaults::standard().set(Prefs::Key::hudPosition, toString(position));
        settle(P::idle());
        const bool top = towards < 0;
        // Scaled from 0.92 about the middle of the edge side (its right end at the right),
        // and moved towards the edge, by what is left of the spring.
        const auto expected = [&](const QRectF& pill, double presence) {
            const double scale = 0.92 + 0.08 * presence;
            const QPointF anchor(position == Prefs::HUDPosition::topRight ? pill.right() : pill.center().x(),
                                 top ? pill.top() : pill.bottom());
            return QRectF(anchor.x() + (pill.left() - anchor.x()) * scale, anchor.y() + (pill.top() - anchor.y()) * scale,
                          pill.width() * scale, pill.height() * scale)
                .translated(0, towards * (1 - presence));
        };
        const auto near = [](const QRectF& a, const QRectF& b) {
            return std::abs(a.left() - b.left()) < 0.01 && std::abs(a.top() - b.top()) < 0.01 &&
                   std::abs(a.right() - b.right()) < 0.01 && std::abs(a.bottom() - b.bottom()) < 0.01;
        };
        set(P::error("Nope"));
        const QRectF pill = view->pillRect();
        advanceClock(0.1);
        const QRectF coming = expected(pill, Theme::spring.progress(0.1));
        EXPECT_TRUE(near(view->drawnRect(false), coming));
        // With the soft shadow: half its 16-point blur around, and its 6 points down.
        EXPECT_TRUE(near(view->drawnRect(true), coming.adjusted(-8, -8, 8, 14).intersected(QRectF(view->rect()))));
        view->finishAnimations();
        set(P::idle());
        advanceClock(0.1);
        EXPECT_TRUE(near(view->drawnRect(false), expected(pill, 1 - Theme::springSoft.progress(0.1))));
    }
}

TEST_F(HUDPaintingTest, TheRecordingChipIsAFaintCapsuleWithABrightLabelAndTurnsWhiteUnderTheMouse) {
    state.lastAudio = std::filesystem::path("/tmp/rec.m4a");
    state.lastAudioName = "Hi.m4a";
    settle(P::done("Hi"));
    const QRectF chip = view->itemRect(K::audioChip);
    ASSERT_FALSE(chip.isEmpty());
    const QPoint capsule(int(chip.right() - 5), int(chip.center().y()));
    QImage image = shot();
    EXPECT_GT(gray(image.pixelColor(capsule)), 20);
    EXPECT_LT(gray(image.pixelColor(capsule)), 60) << "a faint capsule";
    EXPECT_TRUE(isNeutral(image.pixelColor(capsule))) << "of white";
    EXPECT_NEAR(gray(image.pixelColor(capsule)), 0.14 * 255, 3) << "at 0.14";
    // "Drag audio" right of its symbol, in white.
    const double textLeft = chip.left() + 10 + 14 + 6;
    EXPECT_GT(statsIn(image, QRectF(textLeft, chip.top() + 4, chip.right() - 10 - textLeft, chip.height() - 8), isGreen).maxGray, 220);
    EXPECT_LT(statsIn(image, QRectF(chip.left() + 1, chip.top() + 8, 8, chip.height() - 16), isGreen).maxGray, 70)
        << "nothing left of the symbol";

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), view->audioChip()->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(view->audioChip(), &enter);
    image = shot();
    EXPECT_GT(gray(image.pixelColor(capsule)), 240) << "hovered: white";
    int ink = 0;
    const QRect text = QRectF(textLeft, chip.top() + 6, chip.right() - 10 - textLeft, chip.height() - 12).toAlignedRect();
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x) ink += gray(image.pixelColor(x, y)) < 100;
    EXPECT_GT(ink, 10) << "with a dark label";
}

TEST_F(HUDPaintingTest, TheRecordingChipsSymbolIsFourteenPointsAndTenPointsIn) {
    state.lastAudio = std::filesystem::path("/tmp/rec.m4a");
    state.lastAudioName = "Hi.m4a";
    settle(P::done("Hi"));
    const QRect chip = view->audioChip()->geometry();
    const QImage image = shot();
    const int mid = chip.top() + chip.height() / 2;
    const int face = gray(image.pixelColor(chip.right() - 4, mid));
    int ink = face;
    for (int x = chip.left() + 8; x <= chip.left() + 26; ++x) ink = std::max(ink, gray(image.pixelColor(x, mid)));
    ASSERT_GT(ink, face + 100);
    // On the symbol's middle row, the pixels it covers for the most part: the disc of the
    // 14-point symbol in its place from 10 to 24 points in, centred on 17.
    int first = -1, last = -1;
    for (int x = chip.left() + 4; x <= chip.left() + 28; ++x)
        if (gray(image.pixelColor(x, mid)) - face > 0.6 * (ink - face)) {
            if (first < 0) first = x;
            last = x;
        }
    EXPECT_EQ(first - chip.left(), 11);
    EXPECT_EQ(last - chip.left(), 22);
}

TEST_F(HUDPaintingTest, ACopyMarkComingDueAfterTheViewIsGoneDoesNothing) {
    settle(P::done("Hi"));
    click(view->itemRect(K::copyGlyph).center());
    ASSERT_EQ(copies, 1);
    ASSERT_TRUE(view->copied());
    // The mark's clearing comes due and waits on the queue while the view goes away.
    clock->advance(platform::seconds(1.3));
    view.reset();
    queue.drain();
    SUCCEED();
}

TEST_F(HUDPaintingTest, TheCopyButtonsWordStandsRightOfItsSymbol) {
    for (bool copied : {false, true}) {
        SCOPED_TRACE(copied);
        settle(P::copyOffer("Some text", copied));
        const QRectF button = view->itemRect(K::copyButton);
        const QImage image = shot();
        const QColor face = image.pixelColor(QPoint(int(button.right() - 6), int(button.center().y())));
        // Pixels that differ from the capsule's face: the symbol (10 to 22) and the word (from 27).
        const auto marks = [&](double from, double to) {
            int n = 0;
            const QRect r = QRectF(button.left() + from, button.center().y() - 6, to - from, 12).toAlignedRect();
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) n += std::abs(gray(image.pixelColor(x, y)) - gray(face)) > 60;
            return n;
        };
        EXPECT_EQ(marks(4, 8), 0) << "nothing before the symbol";
        EXPECT_GT(marks(10, 22), 5) << "the symbol";
        EXPECT_GT(marks(27, button.width() - 12), 10) << "the word";
        if (copied) continue;
        // The word as the pill's 12-point semibold font sets it 5 points after the 12-point symbol.
        QImage reference(image.size(), QImage::Format_ARGB32_Premultiplied);
        reference.fill(Qt::white);
        {
            QPainter q(&reference);
            q.setRenderHint(QPainter::Antialiasing);
            QFont font = QApplication::font();
            font.setPointSizeF(9);
            font.setPixelSize(12);
            font.setWeight(QFont::DemiBold);
            q.setFont(font);
            q.setPen(Qt::black);
            q.drawText(QRectF(button.left() + 10 + 12 + 5, button.top(), button.width() - 12 - 25, button.height()),
                       Qt::AlignVCenter | Qt::AlignLeft, "Copy");
        }
        int worst = 0;
        const QRect word = QRectF(button.left() + 25, button.center().y() - 7, button.width() - 33, 14).toAlignedRect();
        for (int y = word.top(); y <= word.bottom(); ++y)
            for (int x = word.left(); x <= word.right(); ++x)
                worst = std::max(worst, std::abs(gray(image.pixelColor(x, y)) - gray(reference.pixelColor(x, y))));
        EXPECT_LT(worst, 40) << "the word where the design sets it";
    }
}

TEST_F(HUDPaintingTest, TextsThatFitTheirPlaceAreDrawnWholeInThePillsFont) {
    // Each text as the test sets it in its place in the pill's medium font of the item's size,
    // compared by coverage (the ink over the capsule's face) with what the view drew.
    const std::vector<std::pair<std::string, P>> cases{
        {"a short message", P::error("Nope")},
        {"a message", P::error("The microphone couldn't start.")},
        {"the stop hint", P::listening(true)},
    };
    for (const auto& [name, phase] : cases) {
        SCOPED_TRACE(name);
        settle(phase);
        const QImage image = shot();
        const QRectF place = view->itemRect(K::label);
        std::string text;
        double size = 0;
        for (const auto& item : view->content().items)
            if (item.kind == K::label) {
                text = item.text;
                size = item.fontSize;
            }
        ASSERT_FALSE(text.empty());
        EXPECT_NEAR(place.width(), hud_painting_test::advance(text, int(size)), 0.01) << "the place is the text's width";
        QImage reference(image.size(), QImage::Format_ARGB32_Premultiplied);
        reference.fill(Qt::black);
        {
            QPainter q(&reference);
            QFont font = QApplication::font();
            font.setPixelSize(int(size));
            font.setWeight(QFont::Medium);
            q.setFont(font);
            q.setPen(Qt::white);
            q.drawText(place, Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(text));
        }
        const QRect area = place.adjusted(-2, 0, 12, 0).toAlignedRect().intersected(image.rect());
        int face = 255, ink = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                face = std::min(face, gray(image.pixelColor(x, y)));
                ink = std::max(ink, gray(image.pixelColor(x, y)));
            }
        ASSERT_GT(ink, face + 60);
        int inked = 0, differing = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const double drawn = double(gray(image.pixelColor(x, y)) - face) / (ink - face);
                const double set = gray(reference.pixelColor(x, y)) / 255.0;
                inked += set > 0.5;
                differing += std::abs(drawn - set) > 0.35;
            }
        EXPECT_GT(inked, 20);
        EXPECT_LE(differing, 3) << "the whole text, not cut short (" << inked << " inked pixels)";
    }
}

TEST_F(HUDPaintingTest, TheViewFillsThePanelAndThePillKeepsItsPaddingFromTheEdgeItIsAlignedTo) {
    platform::Defaults::standard().set(Prefs::Key::pillShadow, toString(Prefs::PillShadow::none));
    HUDWindow window(state, clock, &queue);
    window.orderFrontRegardless();
    EXPECT_EQ(window.view()->geometry(), QRect(0, 0, 720, 120)) << "the view is the panel's whole content";
    struct Case {
        Prefs::HUDPosition position;
        bool left, top;
    };
    for (const Case& c : {Case{Prefs::HUDPosition::topLeft, true, true}, Case{Prefs::HUDPosition::bottomRight, false, false},
                          Case{Prefs::HUDPosition::bottomLeft, true, false}}) {
        SCOPED_TRACE(toString(c.position));
        platform::Defaults::standard().set(Prefs::Key::hudPosition, toString(c.position));
        set(P::error("Nope"));
        window.view()->finishAnimations();
        window.orderFrontRegardless();
        const QImage image = window.grab().toImage();
        ASSERT_EQ(image.width(), 720);
        // The capsule's pixels on its middle row and column, in the panel.
        int left = -1, right = -1, top = -1, bottom = -1;
        const int midY = c.top ? 20 + 19 : 120 - 20 - 19;
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, midY).alpha() > 128) {
                if (left < 0) left = x;
                right = x;
            }
        ASSERT_GE(left, 0);
        const int midX = (left + right + 1) / 2;
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(midX, y).alpha() > 128) {
                if (top < 0) top = y;
                bottom = y;
            }
        if (c.left) {
            EXPECT_EQ(left, 20);
        } else {
            EXPECT_EQ(right, 720 - 20 - 1);
        }
        if (c.top) {
            EXPECT_EQ(top, 20);
        } else {
            EXPECT_EQ(bottom, 120 - 20 - 1);
        }
        EXPECT_EQ(bottom - top + 1, 38) << "the capsule is 38 points high";
        const QRect mask = window.mask().boundingRect();
        EXPECT_NEAR(mask.left(), left, 1) << "the window's shape is the capsule";
        EXPECT_NEAR(mask.right(), right, 1);
    }
}

TEST_F(HUDPaintingTest, LongTextsAreCutShortInsideTheirPlaces) {
    const std::string words = "a long dictation that goes on and on and on, far past the room the pill gives it";
    settle(P::error(words + words));
    QImage image = shot();
    QRectF label = view->itemRect(K::label);
    const QRectF pill = view->pillRect();
    EXPECT_EQ(label.width(), 420);
    EXPECT_GT(statsIn(image, QRectF(label.right() - 30, label.top(), 30, label.height()), isGreen).maxGray, 200)
        << "the text runs to the end of its place, closed by the ellipsis";
    EXPECT_LT(statsIn(image, QRectF(label.right() + 1, pill.top() + 4, pill.right() - label.right() - 6, 30), isGreen).maxGray, 40);

    // The typed text stops 10 points before its check mark.
    set(P::done(words + words));
    view->finishAnimations();
    image = shot();
    const QRectF typed = view->itemRect(K::typeOn);
    EXPECT_NEAR(typed.width(), 400 - 30 + 10 + 12, 0.01) << "the text's room is the width less 30";
    EXPECT_GT(statsIn(image, QRectF(typed.right() - 22 - 30, typed.top(), 30, typed.height()), isGreen).maxGray, 200);
    EXPECT_LT(statsIn(image, QRectF(typed.right() - 21, typed.top(), 8, typed.height()), isGreen).maxGray, 60)
        << "the gap before the check mark";

    // The running time keeps to its place.
    state.listeningSince = std::chrono::system_clock::now() - std::chrono::seconds(75);
    settle(P::listening(false));
    moveMouse(view->pillRect().center());
    image = shot();
    const QRectF elapsed = view->itemRect(K::elapsed);
    const QRectF now = view->pillRect();
    EXPECT_GT(statsIn(image, elapsed, isGreen).maxGray, 110);
    EXPECT_LT(statsIn(image, QRectF(elapsed.right() + 1, now.top() + 4, now.right() - elapsed.right() - 6, 30), isGreen).maxGray, 40)
        << "\"1:15\" fits the width of \"00:00\"";
    // Leaving the pill ends the hover.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view.get(), &leave);
    EXPECT_FALSE(view->hovering());
}

TEST_F(HUDPaintingTest, QuietBandsBreatheAndTheOuterBarsAreFainter) {
    const auto barsIn = [&](float level) {
        state.bands = std::vector<float>(10, level);
        settle(P::listening(false));
        (void)shot();
        advanceClock(BarHeights::fallSeconds);
        return shot();
    };
    // Just above the quiet limit of 0.02 the bars are live: every one at its 2-point least.
    QImage image = barsIn(0.0205f);
    const QRectF bars = view->itemRect(K::waveform);
    EXPECT_LE(greenBounds(image, bars).height(), 3);
    // Just below, they breathe in the brand's silhouette: the middle ones tallest.
    set(P::idle());
    image = barsIn(0.0195f);
    const QRect breathing = greenBounds(image, bars);
    EXPECT_GE(breathing.height(), 4);
    // The tallest green column and the strongest green among the columns from x0 to x1.
    const auto columns = [&](const QImage& im, const QRect& box, int x0, int x1) {
        int tallest = 0, strongest = 0;
        for (int x = x0; x <= x1; ++x) {
            int n = 0;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                const QColor c = im.pixelColor(x, y);
                if (isGreen(c)) ++n, strongest = std::max(strongest, c.green());
            }
            tallest = std::max(tallest, n);
        }
        return std::pair{tallest, strongest};
    };
    const int mid = int(bars.center().x());
    EXPECT_GT(columns(image, breathing, mid - 3, mid + 3).first, columns(image, breathing, breathing.left(), breathing.left() + 2).first);

    // The end bars at 0.65 of the accent's strength, the middle ones at 0.95.
    image = barsIn(0.5f);
    const QRect live = greenBounds(image, bars);
    const int middle = columns(image, live, mid - 3, mid + 3).second;
    const int end = columns(image, live, live.left(), live.left() + 2).second;
    ASSERT_GT(middle, 0);
    EXPECT_NEAR(double(end) / middle, 0.65 / 0.95, 0.06);
}

TEST_F(HUDPaintingTest, TheCapsuleIsPaintedWhereItMovesAndAViewMadeMidPhaseShowsAtOnce) {
    platform::Defaults::standard().set(Prefs::Key::pillShadow, toString(Prefs::PillShadow::none));
    set(P::error("Nope"));
    advanceClock(0.1);
    const QRectF moving = view->drawnRect(false);
    const QImage image = shot();
    const int row = int(moving.center().y()), column = int(moving.center().x());
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, row).alpha() > 30) left = std::min(left, x), right = std::max(right, x);
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(column, y).alpha() > 30) top = std::min(top, y), bottom = std::max(bottom, y);
    EXPECT_NEAR(left, moving.left(), 1.0);
    EXPECT_NEAR(right + 1, moving.right(), 1.0);
    EXPECT_NEAR(top, moving.top(), 1.0);
    EXPECT_NEAR(bottom + 1, moving.bottom(), 1.0);
    EXPECT_NEAR(image.pixelColor(int(moving.left() + 8), row).alpha(), 0.96 * Theme::spring.progress(0.1) * 255, 4)
        << "at the opacity of the show";

    // Nothing shown: the shape is a single pixel, so the window stays mapped.
    settle(P::idle());
    EXPECT_EQ(view->mask().boundingRect(), QRect(0, 0, 1, 1));
    // A view made while a phase is showing draws its pill at once.
    HUDView late(state, [] {}, [] {}, clock, &queue);
    state.phase = P::error("Nope");
    queue.drain();
    HUDView made(state, [] {}, [] {}, clock, &queue);
    made.show();
    EXPECT_EQ(made.drawnRect(false), made.pillRect());
}


// The view drawn at `scale` device pixels a point with 16 bits a channel, so that opacities of
// a few hundredths and lines of a fraction of a point can be read exactly.
QImage fineShot(QWidget& widget, int scale) {
    QImage image(widget.size() * scale, QImage::Format_RGBA64_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    // A shaped widget renders the bounds of its shape at the offset given.
    widget.render(&painter, widget.mask().isEmpty() ? QPoint() : widget.mask().boundingRect().topLeft());
    painter.end();
    return image;
}

// A premultiplied pixel of a fine shot, channels 0 to 1.
struct FinePixel {
    double r = 0, g = 0, b = 0, a = 0;
};
FinePixel finePixel(const QImage& image, int x, int y) {
    const QRgba64 c = reinterpret_cast<const QRgba64*>(image.constScanLine(y))[x];
    return {c.red() / 65535.0, c.green() / 65535.0, c.blue() / 65535.0, c.alpha() / 65535.0};
}

// Pixels of `area` where the picture and a reference disagree, both read as coverage: how far
// a pixel is from the face (the area's top-left pixel) relative to the strongest ink there.
// `draw` paints the reference in white on black.
int disagreeing(const QImage& image, const QRectF& area, const std::function<void(QPainter&)>& draw, int* inked = nullptr) {
    QImage reference(image.size(), QImage::Format_ARGB32_Premultiplied);
    reference.fill(Qt::black);
    {
        QPainter q(&reference);
        q.setRenderHint(QPainter::Antialiasing);
        draw(q);
    }
    const QRect r = area.toAlignedRect().intersected(image.rect());
    const int face = gray(image.pixelColor(r.topLeft()));
    int ink = 1, refInk = 1;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            ink = std::max(ink, std::abs(gray(image.pixelColor(x, y)) - face));
            refInk = std::max(refInk, gray(reference.pixelColor(x, y)));
        }
    int differing = 0, set = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const double drawn = double(std::abs(gray(image.pixelColor(x, y)) - face)) / ink;
            const double want = double(gray(reference.pixelColor(x, y))) / refInk;
            set += want > 0.5;
            differing += std::abs(drawn - want) > 0.35;
        }
    if (inked) *inked = set;
    return differing;
}

QFont pillTestFont(int pixels, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

TEST_F(HUDPaintingTest, TheCapsulesLayersAndItsRimHaveTheirOpacitiesAndWidth) {
    // Ten device pixels a point, 16 bits a channel: the rim's 0.6 point is six rows, and its
    // bottom's 0.03 of white some two thousand steps.
    platform::Defaults::standard().set(Prefs::Key::pillShadow, toString(Prefs::PillShadow::none));
    struct Case {
        Prefs::PillLook look;
        double tint;
        bool glass;
        double rimTop;
    };
    for (const Case& c : {Case{Prefs::PillLook::black, 0.96, false, 0.14}, Case{Prefs::PillLook::dark, 0.62, true, 0.14},
                          Case{Prefs::PillLook::glass, 0.30, true, 0.22}}) {
        SCOPED_TRACE(toString(c.look));
        platform::Defaults::standard().set(Prefs::Key::pillLook, toString(c.look));
        settle(P::error("Nope"));
        constexpr int s = 10;
        const QImage image = fineShot(*view, s);
        const QRectF pill = view->pillRect();
        ASSERT_EQ(pill.top(), 62);
        ASSERT_EQ(pill.bottom(), 100);
        // The face: the glass's grey (bluer by a twentieth) under the black tint.
        Premultiplied red, blue;
        if (c.glass) red.over(0.5, 0.35), blue.over(0.55, 0.35);
        red.over(0, c.tint);
        blue.over(0, c.tint);
        const FinePixel face = finePixel(image, int((pill.left() + 7) * s), int(pill.center().y() * s));
        EXPECT_NEAR(face.a, red.alpha, 0.003);
        EXPECT_NEAR(face.r, red.c, 0.003);
        EXPECT_NEAR(face.g, red.c, 0.003);
        EXPECT_NEAR(face.b, blue.c, 0.003);
        // The rim along the middle column: white from the top opacity at the top edge to 0.03
        // at the bottom edge, over the face; 0.6 points wide inside the border.
        const int x = int(pill.center().x() * s);
        const auto rimAt = [&](double y) { return c.rimTop + (0.03 - c.rimTop) * (y - pill.top()) / pill.height(); };
        for (int row : {621, 622, 624, 995, 997, 998}) {
            SCOPED_TRACE(row);
            const double y = (row + 0.5) / s;
            const double w = rimAt(y);
            const FinePixel px = finePixel(image, x, row);
            EXPECT_NEAR(px.r, w + (1 - w) * red.c, 0.0015);
            EXPECT_NEAR(px.g, w + (1 - w) * red.c, 0.0015);
            EXPECT_NEAR(px.b, w + (1 - w) * blue.c, 0.0015);
        }
        for (int row : {625, 994}) {
            SCOPED_TRACE(row);
            const double w = rimAt((row + 0.5) / s);
            EXPECT_GT(finePixel(image, x, row).r, red.c + 0.8 * w * (1 - red.c)) << "the rim's last rows";
        }
        for (int row : {627, 630, 990, 992}) {
            SCOPED_TRACE(row);
            const FinePixel px = finePixel(image, x, row);
            EXPECT_NEAR(px.r, red.c, 0.0015) << "no rim this far in";
            EXPECT_NEAR(px.b, blue.c, 0.0015);
        }
        EXPECT_EQ(finePixel(image, x, 1001).a, 0) << "nothing below the capsule without a shadow";
        EXPECT_EQ(finePixel(image, x, 618).a, 0);
    }
}

TEST_F(HUDPaintingTest, EverySymbolAndTextIsDrawnAtItsSizeInItsPlace) {
    // Each symbol as the application's symbol art draws it, round(1.05 x its point size)
    // pixels square and centred where the design puts it, and each text in the pill's font;
    // compared by coverage with what the view drew.
    const auto symbol = [](const std::string& name, QPointF centre, double side) {
        return [=](QPainter& q) { Symbols::paint(q, name, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), Qt::white); };
    };
    const auto text = [](const std::string& s, QRectF place, int pixels, QFont::Weight weight) {
        return [=](QPainter& q) {
            q.setFont(pillTestFont(pixels, weight));
            q.setPen(Qt::white);
            q.drawText(place, Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(s));
        };
    };
    struct Case {
        std::string name;
        std::function<void()> enter;
        std::function<QRectF()> area;
        std::function<std::function<void(QPainter&)>()> reference;
    };
    const auto chip = [&] { return QRectF(view->audioChip()->geometry()); };
    const auto withRecording = [&](P phase) {
        return [&, phase] {
            state.lastAudio = std::filesystem::path("/tmp/rec.m4a");
            state.lastAudioName = "Hi.m4a";
            settle(phase);
        };
    };
    const std::vector<Case> cases{
        {"a message's symbol, 13 points", [&] { settle(P::error("Nope")); },
         [&] { return view->itemRect(K::symbol).adjusted(-1, 2, 1, -2); },
         [&] { return symbol("exclamationmark.circle", view->itemRect(K::symbol).center(), 14); }},
        {"the lock, 9 points", [&] { settle(P::listening(true)); },
         [&] { return view->itemRect(K::listeningDot); },
         [&] { return symbol("lock.fill", view->itemRect(K::listeningDot).center(), 9); }},
        {"a round button's symbol, 10 points", [&] { settle(P::notHeard(true)); },
         [&] { return view->itemRect(K::settingsGlyph).adjusted(4, 4, -4, -4); },
         [&] { return symbol("gearshape.fill", view->itemRect(K::settingsGlyph).center(), 11); }},
        {"the put-away cross, 10 points", [&] { settle(P::done("Hi")); },
         [&] { return view->itemRect(K::dismiss).adjusted(4, 4, -4, -4); },
         [&] { return symbol("xmark", view->itemRect(K::dismiss).center(), 11); }},
        {"the typed text's check mark, 11 points, at its end", [&] { settle(P::done("Hi")); },
         [&] { const QRectF r = view->itemRect(K::typeOn); return QRectF(r.right() - 14, r.top() + 3, 15, r.height() - 6); },
         [&] { const QRectF r = view->itemRect(K::typeOn); return symbol("checkmark", QPointF(r.right() - 6, r.center().y()), 12); }},
        {"the typed text, 13 points", [&] { settle(P::done("Hello there")); },
         [&] { const QRectF r = view->itemRect(K::typeOn); return QRectF(r.left() - 2, r.top(), r.width() - 22 + 6, r.height()); },
         [&] { const QRectF r = view->itemRect(K::typeOn); return text("Hello there", QRectF(r.left(), r.top(), r.width() - 22, r.height()), 13, QFont::Medium); }},
        {"the copy button's symbol, 11 points, 10 in", [&] { settle(P::copyOffer("Some text", false)); },
         [&] { const QRectF r = view->itemRect(K::copyButton); return QRectF(r.left() + 8, r.top() + 5, 16, r.height() - 10); },
         [&] { const QRectF r = view->itemRect(K::copyButton); return symbol("doc.on.doc", QPointF(r.left() + 16, r.center().y()), 12); }},
        {"the copied button's check mark", [&] { settle(P::copyOffer("Some text", true)); },
         [&] { const QRectF r = view->itemRect(K::copyButton); return QRectF(r.left() + 8, r.top() + 5, 16, r.height() - 10); },
         [&] { const QRectF r = view->itemRect(K::copyButton); return symbol("checkmark", QPointF(r.left() + 16, r.center().y()), 12); }},
        {"the chip's symbol, 13 points, 10 in", withRecording(P::done("Hi")),
         [&] { const QRectF r = chip(); return QRectF(r.left() + 9, r.top() + 4, 16, r.height() - 8); },
         [&] { const QRectF r = chip(); return symbol("waveform.circle.fill", QPointF(r.left() + 17, r.center().y()), 14); }},
        {"the chip's words, 12 points semibold, 6 after the symbol", withRecording(P::done("Hi")),
         [&] { const QRectF r = chip(); return QRectF(r.left() + 26, r.top() + 4, r.width() - 32, r.height() - 8); },
         [&] { const QRectF r = chip(); return text("Drag audio", QRectF(r.left() + 30, r.top(), r.width() - 40, r.height()), 12, QFont::DemiBold); }},
        {"the running time, 11 points", [&] {
             state.listeningSince = std::chrono::system_clock::now() - std::chrono::seconds(75);
             settle(P::listening(false));
             moveMouse(view->pillRect().center());
         },
         [&] { return view->itemRect(K::elapsed).adjusted(-2, 0, 4, 0); },
         [&] { return text("1:15", view->itemRect(K::elapsed), 11, QFont::Medium); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set(P::idle());
        state.lastAudio = std::nullopt;
        state.listeningSince = std::nullopt;
        moveMouse(QPointF(2, 2));
        c.enter();
        const QImage image = shot();
        int inked = 0;
        const int differing = disagreeing(image, c.area(), c.reference(), &inked);
        EXPECT_GT(inked, 8);
        EXPECT_LE(differing, 3) << inked << " inked pixels";
    }
}

TEST_F(HUDPaintingTest, TheWarmUpRingIsATwoPointLineSevenPointsOutOnAFaintTrack) {
    state.warm = WarmProgress{WarmProgress::Phase::loading, 0.5};
    settle(P::listening(false));
    const QImage image = shot();
    const QRectF ring = view->itemRect(K::progressRing);
    ASSERT_EQ(ring.width(), 16);
    // Half done: the accent from the top clockwise to the bottom, so the row through the
    // middle crosses the accent on the right and the track on the left.
    const int row = int(ring.center().y());
    const double cx = ring.center().x();
    double accent = 0, accentAt = 0, track = 0, trackAt = 0;
    int brightestTrack = 0;
    for (int x = int(cx) - 11; x < int(cx) + 11; ++x) {
        const QColor c = image.pixelColor(x, row);
        const double centre = x + 0.5 - cx;
        if (centre > 0) {
            const double k = c.green() / (0.85 * 255);
            accent += k, accentAt += k * centre;
        } else {
            EXPECT_TRUE(isNeutral(c)) << x;
            const double k = gray(c) / (0.12 * 255);
            track += k, trackAt += k * centre;
            brightestTrack = std::max(brightestTrack, gray(c));
        }
    }
    EXPECT_NEAR(accent, 2, 0.3) << "a line of 2 points";
    EXPECT_NEAR(accentAt / accent, 7, 0.3) << "on a circle of 7 points";
    EXPECT_NEAR(track, 2, 0.3);
    EXPECT_NEAR(trackAt / track, -7, 0.3);
    EXPECT_NEAR(brightestTrack, 0.12 * 255, 3) << "the track is white at 0.12";
    // Four points left of the middle the column crosses the track above and below, where the
    // 2-point band between radii 6 and 8 meets it.
    const int column = int(cx - 4);
    const double dx = column + 0.5 - cx;
    const double crossing = (std::sqrt(36 - dx * dx) + std::sqrt(64 - dx * dx)) / 2;
    double above = 0, aboveAt = 0, below = 0, belowAt = 0;
    for (int y = row - 11; y < row + 12; ++y) {
        const double k = gray(image.pixelColor(column, y)) / (0.12 * 255);
        const double centre = y + 0.5 - ring.center().y();
        if (centre < 0) above += k, aboveAt += k * centre;
        else below += k, belowAt += k * centre;
    }
    ASSERT_GT(above, 1);
    ASSERT_GT(below, 1);
    EXPECT_NEAR(aboveAt / above, -crossing, 0.3) << "the circle is centred in its place";
    EXPECT_NEAR(belowAt / below, crossing, 0.3);
}

// `area` of the view (in points) drawn at `scale` device pixels a point with 16 bits a channel;
// the image's origin is the area's top-left corner. What lies outside the widget's shape stays
// clear, as on the screen.
QImage areaShot(QWidget& widget, const QRect& area, int scale) {
    QImage image(area.size() * scale, QImage::Format_RGBA64_Premultiplied);
    image.fill(Qt::transparent);
    const QRegion region = widget.mask().isEmpty() ? QRegion(area) : QRegion(area) & widget.mask();
    if (region.isEmpty()) return image;
    QPainter painter(&image);
    painter.scale(scale, scale);
    // The widget renders the bounds of the region at the offset given.
    widget.render(&painter, region.boundingRect().topLeft() - area.topLeft(), region);
    painter.end();
    return image;
}

TEST_F(HUDPaintingTest, TheWarmUpRingsArcEndsWhereItsFractionOfTheCircleDoes) {
    // Read at forty device pixels a point along the ring's middle circle (7 points out): the
    // accent runs clockwise from the top to the fraction's angle, each end capped round by half
    // the 2-point line, so its ink ends 2·asin(1/14) ≈ 8.2° past either end.
    constexpr int s = 40;
    const double cap = 2 * std::asin(1.0 / 14) * 180 / std::numbers::pi;
    struct Case {
        double fraction, sweep;  // sweep: the arc's degrees (a fraction of 0 still shows 0.02)
    };
    for (const Case& k : std::vector<Case>{{0, 7.2}, {0.3, 108}, {0.6, 216}, {0.85, 306}}) {
        SCOPED_TRACE(k.fraction);
        state.warm = WarmProgress{WarmProgress::Phase::downloading, k.fraction};
        settle(P::listening(false));
        const QRect box = view->itemRect(K::progressRing).toAlignedRect().adjusted(-2, -2, 2, 2);
        const QImage fine = areaShot(*view, box, s);
        const QPointF centre = view->itemRect(K::progressRing).center() - QPointF(box.topLeft());
        // How far the accent stands out of the neutral track at `degrees` clockwise from the top
        // (0.45 at full strength: green 0.85 against red 0.4).
        const auto accentAt = [&](double degrees) {
            const double a = degrees * std::numbers::pi / 180;
            const QPointF at = (centre + QPointF(7 * std::sin(a), -7 * std::cos(a))) * s;
            const FinePixel px = finePixel(fine, int(at.x()), int(at.y()));
            return px.g - px.r;
        };
        ASSERT_NEAR(accentAt(k.sweep / 2), 0.45, 0.03) << "the middle of the arc";
        // Where the ink falls below half its strength, walking out of the arc in tenths of a degree.
        const auto edge = [&](double from, double step) {
            double a = from;
            while (accentAt(a) > 0.225 && std::abs(a - from) < 360) a += step;
            return a;
        };
        EXPECT_NEAR(edge(k.sweep / 2, 0.1), k.sweep + cap, 0.5) << "the arc's end and its round cap";
        EXPECT_NEAR(edge(k.sweep / 2, -0.1), -cap, 0.5) << "the top and its round cap";
        EXPECT_LT(accentAt(k.sweep + cap + 3), 0.02) << "beyond the cap only the track";
    }
}

// How far a point lies outside the capsule that fills `r` (negative inside): the round ends
// are half circles of half the shorter side.
double outsideCapsule(const QRectF& r, QPointF p) {
    const double radius = std::min(r.width(), r.height()) / 2;
    const double x = std::clamp(p.x(), r.left() + radius, r.right() - radius);
    const double y = std::clamp(p.y(), r.top() + radius, r.bottom() - radius);
    return std::hypot(p.x() - x, p.y() - y) - radius;
}

TEST_F(HUDPaintingTest, TheBarsAreTheChosenAccentAtTheirOpacity) {
    // Over the pill's face a bar is its accent at the bar's opacity: the same opacity comes out
    // of every channel, so the white of "None" stays grey and every colour keeps its hue.
    state.bands = std::vector<float>(10, 0.8f);
    settle(P::listening(false));
    (void)shot();
    advanceClock(BarHeights::riseSeconds);
    constexpr int s = 4;
    const QRectF wave = view->itemRect(K::waveform);
    const QRect box = wave.toAlignedRect().adjusted(-6, 0, 0, 0);
    for (const auto accent : {Prefs::Accent::mono, Prefs::Accent::blue, Prefs::Accent::purple, Prefs::Accent::pink,
                              Prefs::Accent::green, Prefs::Accent::amber}) {
        SCOPED_TRACE(toString(accent));
        platform::Defaults::standard().set(Prefs::Key::accent, toString(accent));
        const Rgba want = Theme::color(accent, std::nullopt);
        const QImage fine = areaShot(*view, box, s);
        const int row = int((wave.center().y() - box.top()) * s);
        // The bare face, left of the bars.
        const FinePixel face = finePixel(fine, 2 * s, row);
        const auto lift = [&](int x) {
            const FinePixel px = finePixel(fine, x, row);
            return (px.r - face.r) + (px.g - face.g) + (px.b - face.b);
        };
        int best = 0;
        for (int x = 0; x < fine.width(); ++x)
            if (lift(x) > lift(best)) best = x;
        const FinePixel bar = finePixel(fine, best, row);
        const double r = (bar.r - face.r) / (want.r - face.r), g = (bar.g - face.g) / (want.g - face.g),
                     b = (bar.b - face.b) / (want.b - face.b);
        // The brightest bars are the two middle ones of 18: 0.95 - 0.3 * 0.5 / 8.5.
        EXPECT_NEAR(r, 0.9324, 0.01);
        EXPECT_NEAR(g, r, 0.02) << "red " << bar.r << ", green " << bar.g << ", blue " << bar.b;
        EXPECT_NEAR(b, r, 0.02) << "red " << bar.r << ", green " << bar.g << ", blue " << bar.b;
    }
}

TEST_F(HUDPaintingTest, EveryBarIsACapsuleRoundedByHalfItsWidth) {
    state.bands = std::vector<float>(10, 0.8f);
    settle(P::listening(false));
    (void)shot();  // the bars start towards their targets
    advanceClock(BarHeights::riseSeconds);
    constexpr int s = 20;
    const QRect box = view->itemRect(K::waveform).toAlignedRect().adjusted(-1, -1, 1, 1);
    const QImage fine = areaShot(*view, box, s);
    // The accent over the neutral capsule: green above red.
    const auto strength = [&](int x, int y) {
        const FinePixel px = finePixel(fine, x, y);
        return px.g - px.r;
    };
    std::vector<double> column(std::size_t(fine.width()), 0);
    for (int x = 0; x < fine.width(); ++x)
        for (int y = 0; y < fine.height(); ++y) column[std::size_t(x)] = std::max(column[std::size_t(x)], strength(x, y));
    int bars = 0, tall = 0;
    for (int x = 0; x < fine.width();) {
        if (column[std::size_t(x)] < 0.05) {
            ++x;
            continue;
        }
        int end = x;
        while (end < fine.width() && column[std::size_t(end)] >= 0.05) ++end;
        ++bars;
        SCOPED_TRACE(bars);
        // The bar's own strength (its opacity) inside, and its outline where half of it is left.
        double peak = 0;
        for (int cx = x; cx < end; ++cx) peak = std::max(peak, column[std::size_t(cx)]);
        int left = end, right = x, top = fine.height(), bottom = 0;
        for (int cx = x; cx < end; ++cx)
            for (int y = 0; y < fine.height(); ++y)
                if (strength(cx, y) > peak / 2) {
                    left = std::min(left, cx), right = std::max(right, cx);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        const QRectF bar(double(left) / s, double(top) / s, double(right + 1 - left) / s, double(bottom + 1 - top) / s);
        EXPECT_NEAR(bar.width(), 3, 0.1) << "2.5 points, a whole pixel at this scale";
        if (bar.height() >= bar.width() + 1) {
            ++tall;
            // Well inside the capsule the bar's ink, well outside none.
            int wrong = 0;
            for (int cx = std::max(x - s / 2, 0); cx < std::min(end + s / 2, fine.width()); ++cx)
                for (int y = 0; y < fine.height(); ++y) {
                    const double d = outsideCapsule(bar, QPointF((cx + 0.5) / s, (y + 0.5) / s));
                    const bool inked = strength(cx, y) > peak / 2;
                    wrong += (d < -0.06 && !inked) || (d > 0.06 && inked);
                }
            EXPECT_EQ(wrong, 0) << "the ends are half circles";
        }
        x = end;
    }
    EXPECT_EQ(bars, 18);
    EXPECT_GT(tall, 9);
}

TEST_F(HUDPaintingTest, TheShadowsLayersAreCapsulesGrownAroundThePillAndTheShapeHoldsThem) {
    // Each shadow is three capsules of a third of its opacity, grown by a sixth, two sixths and
    // half of its blur and moved down by its offset, around the black pill.
    struct Case {
        Prefs::PillShadow shadow;
        Prefs::HUDPosition position;
        std::array<Shadow, 2> shadows;
    };
    const std::vector<Case> cases{
        {Prefs::PillShadow::soft, Prefs::HUDPosition::bottomCenter, {Shadow{0.28, 16, 6}, Shadow{0.16, 2, 1}}},
        {Prefs::PillShadow::strong, Prefs::HUDPosition::topLeft, {Shadow{0.45, 26, 10}, Shadow{0.25, 2, 1}}},
    };
    platform::Defaults::standard().set(Prefs::Key::pillLook, toString(Prefs::PillLook::black));
    for (const Case& k : cases) {
        SCOPED_TRACE(toString(k.shadow));
        platform::Defaults::standard().set(Prefs::Key::pillShadow, toString(k.shadow));
        platform::Defaults::standard().set(Prefs::Key::hudPosition, toString(k.position));
        settle(P::idle());
        settle(P::error("Nope"));
        const QRectF pill = view->pillRect();
        struct Layer {
            QRectF rect;
            double opacity;
        };
        std::vector<Layer> layers;
        for (const Shadow& sh : k.shadows)
            for (int n = 1; n <= 3; ++n) {
                const double grow = sh.radius * n / 6;
                layers.push_back({pill.adjusted(-grow, -grow + sh.y, grow, grow + sh.y), sh.opacity / 3});
            }
        // The window's shape holds every pixel a shadow covers for the most part, its ends too.
        const QRegion shape = view->mask();
        int outside = 0;
        for (int y = 0; y < view->height(); ++y)
            for (int x = 0; x < view->width(); ++x) {
                const QPointF at(x + 0.5, y + 0.5);
                for (const Layer& l : layers)
                    if (outsideCapsule(l.rect, at) < -0.5 && !shape.contains(QPoint(x, y))) {
                        ++outside;
                        break;
                    }
            }
        EXPECT_EQ(outside, 0) << "shadow pixels cut off by the window's shape";

        constexpr int s = 4;
        // The pill's left end and the shadow around it, read well away from every edge.
        const QRect box = QRectF(pill.left() - 16, pill.top() - 16, 48, pill.height() + 42).toAlignedRect().intersected(view->rect());
        const QImage fine = areaShot(*view, box, s);
        int compared = 0, wrong = 0;
        for (int y = 0; y < fine.height(); ++y)
            for (int x = 0; x < fine.width(); ++x) {
                const QPointF at = QPointF(box.topLeft()) + QPointF((x + 0.5) / s, (y + 0.5) / s);
                if (outsideCapsule(pill, at) < 0.3) continue;  // the pill itself
                double clear = 1;
                bool edge = false;
                for (const Layer& l : layers) {
                    const double d = outsideCapsule(l.rect, at);
                    edge = edge || std::abs(d) < 0.3;
                    if (d < 0) clear *= 1 - l.opacity;
                }
                if (edge) continue;
                ++compared;
                wrong += std::abs(finePixel(fine, x, y).a - (1 - clear)) > 0.01;
            }
        EXPECT_GT(compared, 5000);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(HUDPaintingTest, TheShimmersHighlightRunsAlongItsTrackWithTheClock) {
    settle(P::processing());
    const QRectF track = view->itemRect(K::shimmer);
    ASSERT_EQ(track.width(), 80);
    // The highlight's place in its cycle, from the wall clock as seconds since 2001.
    const auto cycle = [] {
        const double s = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 978307200.0;
        const double v = 0.9 * s;
        return v - std::floor(v);
    };
    QImage image;
    double from = 0, to = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        from = cycle();
        image = shot();
        to = cycle();
        if (from > 0.12 && to < 0.45 && to >= from) break;  // wholly inside the track
        hudtest::spinFor(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(from > 0.12 && to < 0.45 && to >= from);
    const int trackRow = int(track.top());
    // The bare track's level, far from the highlight.
    const double centreFrom = track.center().x() + (from * 1.35 - 0.35) * 80;
    const double centreTo = track.center().x() + (to * 1.35 - 0.35) * 80;
    const int bareX = centreFrom < track.center().x() ? int(track.right() - 3) : int(track.left() + 3);
    const int bare = gray(image.pixelColor(bareX, trackRow));
    EXPECT_NEAR(bare, 0.12 * 255, 3) << "the track is white at 0.12";
    double excess = 0, at = 0;
    int peak = 0, peakX = 0;
    for (int x = int(track.left()); x < int(track.right()); ++x) {
        for (int y : {trackRow, trackRow + 1}) {
            EXPECT_TRUE(isNeutral(image.pixelColor(x, y))) << x;
            const int g = gray(image.pixelColor(x, y)) - bare;
            if (y == trackRow) {
                excess += std::max(g, 0), at += std::max(g, 0) * (x + 0.5);
                if (g > peak) peak = g, peakX = x;
            } else {
                EXPECT_NEAR(gray(image.pixelColor(x, y)), gray(image.pixelColor(x, trackRow)), 3) << "the highlight fills the 2-point track";
            }
        }
    }
    // A 28-point (0.35 of the track) ramp up to white at 0.9 in its middle and down again.
    EXPECT_NEAR(excess, 0.9 * 14 * (255 - bare), 0.08 * 0.9 * 14 * (255 - bare));
    EXPECT_NEAR(peak, 0.9 * (255 - bare), 20);
    EXPECT_GE(at / excess, std::min(centreFrom, centreTo) - 1.2);
    EXPECT_LE(at / excess, std::max(centreFrom, centreTo) + 1.2);
    EXPECT_GE(peakX + 0.5, std::min(centreFrom, centreTo) - 1.5);
    EXPECT_LE(peakX + 0.5, std::max(centreFrom, centreTo) + 1.5);
}


// Paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(HUDPaintingTest, ThePillRedrawsByItselfOnlyWhileItShowsSomethingOrMoves) {
    PaintCounter counter;
    view->installEventFilter(&counter);
    const auto paintsIn = [&](int ms) {
        hudtest::spinFor(std::chrono::milliseconds(1));
        counter.paints = 0;
        hudtest::spinFor(std::chrono::milliseconds(ms));
        return counter.paints;
    };
    EXPECT_EQ(paintsIn(150), 0) << "a view that has shown nothing yet draws no frames";
    state.bands = std::vector<float>(10, 0.3f);  // a redraw of the idle view
    queue.drain();
    EXPECT_EQ(paintsIn(150), 0) << "nor after a redraw";
    settle(P::idle());
    EXPECT_EQ(paintsIn(150), 0) << "nothing shown and nothing moving: no frames";
    settle(P::listening(false));
    EXPECT_GE(paintsIn(150), 3) << "the live bars are drawn frame by frame";
    settle(P::error("Nope"));
    EXPECT_GE(paintsIn(150), 3);
    set(P::done("Hi"));
    EXPECT_GE(paintsIn(150), 3) << "the typed row and its check mark spring in frame by frame";
    set(P::idle());  // fading out
    EXPECT_GE(paintsIn(150), 3) << "the fade-out runs frame by frame";
    advanceClock(Theme::springSoft.settleTime() + 0.01);
    hudtest::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(paintsIn(150), 0) << "and stops once it has gone";
}

// Runs of accent pixels along a row: the bars it crosses.
int barsAlong(const QImage& image, int row, const QRect& box) {
    int runs = 0;
    bool in = false;
    for (int x = box.left() - 1; x <= box.right() + 1; ++x) {
        const bool g = isGreen(image.pixelColor(x, row));
        if (g && !in) ++runs;
        in = g;
    }
    return runs;
}

// The heights of the bars crossing `row`, each read from its whole area in the accent: a bar
// 3 pixels wide with round ends covers 3 h - (4 - pi) 1.5^2 pixels, wherever it falls on the grid.
std::vector<double> barHeightsAlong(const QImage& image, int row, const QRect& box) {
    std::vector<std::pair<int, int>> runs;
    bool in = false;
    for (int x = box.left() - 1; x <= box.right() + 1; ++x) {
        const bool g = isGreen(image.pixelColor(x, row));
        if (g && !in) runs.push_back({x, x});
        if (g) runs.back().second = x;
        in = g;
    }
    // Between two bars, the faintest column of the row is the border.
    std::vector<int> borders{box.left() - 3};
    for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
        int at = runs[k].second + 1;
        for (int x = at; x < runs[k + 1].first; ++x)
            if (image.pixelColor(x, row).green() < image.pixelColor(at, row).green()) at = x;
        borders.push_back(at);
    }
    borders.push_back(box.right() + 3);
    std::vector<double> out;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        int full = 1;
        double sum = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (int x = borders[k] + 1; x < borders[k + 1]; ++x)
                for (int y = box.top() - 2; y <= box.bottom() + 2; ++y) {
                    const int g = image.pixelColor(x, y).green();
                    if (pass == 0) full = std::max(full, g);
                    else sum += double(g) / full;
                }
        out.push_back((sum + (4 - std::numbers::pi) * 2.25) / 3);
    }
    return out;
}

TEST_F(HUDPaintingTest, TheRowHasEighteenBarsThirtyTwoUnderTheMouseAndEighteenBreathing) {
    state.bands = std::vector<float>(10, 0.5f);
    settle(P::listening(false));
    (void)shot();
    advanceClock(BarHeights::riseSeconds);
    QImage image = shot();
    const QRectF bars = view->itemRect(K::waveform);
    const int row = int(bars.center().y());
    EXPECT_EQ(barsAlong(image, row, greenBounds(image, bars)), 18);
    moveMouse(view->pillRect().center());
    (void)shot();
    advanceClock(BarHeights::riseSeconds);
    image = shot();
    EXPECT_EQ(barsAlong(image, row, greenBounds(image, view->itemRect(K::waveform))), 32) << "under the mouse";

    // Quiet: the same eighteen, breathing.
    moveMouse(QPointF(2, 2));
    set(P::idle());
    state.bands = std::vector<float>(10, 0.0f);
    settle(P::listening(false));
    // They breathe from 0.8 to 1.2 times 0.34 of the row's 20 points times the brand's
    // silhouette, 1.6 s each way along a smooth step, each bar 0.09 s behind the one before.
    const auto shape = BrandWave::silhouette(18);
    for (double t : {0.0, 0.9}) {
        SCOPED_TRACE(t);
        advanceClock(t);
        image = shot();
        const QRect box = greenBounds(image, bars);
        EXPECT_EQ(barsAlong(image, row, box), 18);
        const auto heights = barHeightsAlong(image, row, box);
        ASSERT_EQ(heights.size(), 18u);
        for (std::size_t i = 0; i < 18; ++i) {
            const double local = t + 0.09 * double(i);
            const double x = local < 1.6 ? local / 1.6 : (3.2 - local) / 1.6;
            const double expected = std::round(std::max(20 * 0.34 * shape[i], 2.0) * (0.8 + 0.4 * x * x * (3 - 2 * x)));
            if (expected >= 3) EXPECT_NEAR(heights[i], expected, 0.35) << "bar " << i;
        }
    }
}


TEST_F(HUDPaintingTest, ThePointerOverTheListeningPillWidensItWithoutAButtonHeld) {
    settle(P::listening(false));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QTest::mouseMove(view.get(), view->pillRect().center().toPoint());
    EXPECT_TRUE(hudtest::spinUntil([&] { return view->hovering(); }, std::chrono::milliseconds(1000)))
        << "the pill follows the pointer, not only a drag";
    EXPECT_EQ(view->content().items[0].bars, 32);
}

TEST_F(HUDPaintingTest, TheTypedTextsPlaceGrowsWithTheCharactersShownSoFar) {
    const std::string text = "Another text, still being typed";  // 31 characters, 12 ms each
    set(P::done(text));
    for (int shown : {5, 20}) {
        SCOPED_TRACE(shown);
        advanceClock(shown == 5 ? 0.065 : 0.18);
        EXPECT_NEAR(view->itemRect(K::typeOn).width(), advance(text.substr(0, std::size_t(shown)), 13) + 10 + 12, 0.01);
    }
    advanceClock(0.5);
    EXPECT_NEAR(view->itemRect(K::typeOn).width(), advance(text, 13) + 10 + 12, 0.01);
}


TEST_F(HUDPaintingTest, AFreshRowsBarsRiseFromTwoPoints) {
    state.bands = std::vector<float>(10, 0.5f);
    settle(P::listening(false));
    const QRectF bars = view->itemRect(K::waveform);
    QImage image = shot();  // the first frame of the row
    const QRect box = greenBounds(image, bars);
    const auto first = barHeightsAlong(image, int(bars.center().y()), box);
    ASSERT_EQ(first.size(), 18u);
    // (A 2-point bar is a 3 x 2 pixel capsule, which the area reads as 2.2.)
    for (double h : first) EXPECT_NEAR(h, 2.2, 0.4);
    advanceClock(BarHeights::riseSeconds);
    image = shot();
    EXPECT_GT(greenBounds(image, bars).height(), 6) << "and then to their level";
}


// The check mark of the typed row, read from a fine shot: its ink (accent over the capsule,
// summed as coverage times opacity) and the bounds of that ink, in view points.
struct CheckInk {
    double ink = 0;
    QRectF bounds;
};
CheckInk checkInkIn(const QImage& fine, int scale, const QRectF& area) {
    CheckInk out;
    const QRect r(area.left() * scale, area.top() * scale, area.width() * scale, area.height() * scale);
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (int y = std::max(r.top(), 0); y <= std::min(r.bottom(), fine.height() - 1); ++y)
        for (int x = std::max(r.left(), 0); x <= std::min(r.right(), fine.width() - 1); ++x) {
            const FinePixel px = finePixel(fine, x, y);
            // The green accent is 0.45 greener than it is red; the capsule and the text are neutral.
            const double v = (px.g - px.r) / 0.45;
            if (v <= 0.004) continue;
            out.ink += v;
            left = std::min(left, double(x));
            right = std::max(right, double(x + 1));
            top = std::min(top, double(y));
            bottom = std::max(bottom, double(y + 1));
        }
    if (out.ink > 0) out.bounds = QRectF(left / scale, top / scale, (right - left) / scale, (bottom - top) / scale);
    return out;
}

// A fine shot once the next frame has run: the frames bring the window's shape, to which the
// shot is cut, up to the clock.
QImage fineFrame(QWidget& widget, int scale) {
    hudtest::spinFor(std::chrono::milliseconds(40));
    return fineShot(widget, scale);
}

TEST_F(HUDPaintingTest, TheCheckMarkSpringsInOnceTheLastCharacterIsShown) {
    // The check mark waits, at 0.4 of its size and transparent, in the place it keeps all along;
    // once the last character is shown it springs (response 0.3 s, damping 0.55) to full size
    // and opacity about its centre, overshooting on the way. Meanwhile the row itself fades in
    // (scaled from 95 % about the pill's centre) with the plain spring.
    const std::string longText = "Another text, still being typed";  // 31 characters: 0.372 s
    const Animation spring{Animation::Kind::spring, 0.3, 0.55};
    constexpr int s = 4;
    const auto checkArea = [&] {
        const QRectF r = view->itemRect(K::typeOn);
        return QRectF(r.right() - 12 - 4, r.top(), 12 + 8, r.height());
    };
    const auto measure = [&] { return checkInkIn(fineFrame(*view, s), s, checkArea()); };
    const auto typingTime = [](const std::string& text) { return double(text.size()) * 0.012; };

    struct Moment {
        std::string text;
        double after;  // seconds after the last character came (negative: before)
    };
    const std::vector<Moment> moments{
        {longText, -0.03}, {"Hi", -0.005}, {longText, 0.03}, {longText, 0.08}, {longText, 0.18},
        {longText, 0.3},   {longText, 0.45}, {"Hi", 0.05},   {"Hi", 0.18},
    };
    std::map<std::string, CheckInk> settled;
    for (const std::string& text : {longText, std::string("Hi")}) {
        set(P::idle());
        set(P::done(text));
        advanceClock(3);
        settled[text] = measure();
        ASSERT_GT(settled[text].ink, 20) << text;
    }
    double biggest = 0;
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.text + " " + std::to_string(m.after));
        // The row again, from its start.
        set(P::idle());
        set(P::done(m.text));
        const double elapsed = typingTime(m.text) + m.after;
        advanceClock(elapsed);
        const CheckInk now = measure();
        if (m.after < 0) {
            EXPECT_EQ(now.ink, 0) << "nothing of it before the last character";
            EXPECT_NEAR(view->itemRect(K::typeOn).width(),
                        advance(m.text.substr(0, std::size_t(elapsed / 0.012)), 13) + 10 + 12, 0.01)
                << "its place is kept while it is invisible";
            continue;
        }
        const CheckInk& full = settled[m.text];
        const double p = spring.progress(m.after);
        const double scale = 0.4 + 0.6 * p, opacity = std::min(p, 1.0);
        const double row = Theme::spring.progress(elapsed);
        const double rowScale = 1 - 0.05 * (1 - row), rowOpacity = std::clamp(row, 0.0, 1.0);
        const double k = scale * rowScale;
        // Coverage grows with the square of the scale; the opacities weigh it.
        const double ratio = now.ink / full.ink, want = k * k * opacity * rowOpacity;
        EXPECT_NEAR(ratio, want, 0.01 + 0.03 * want);
        // Every edge moves towards the check mark's centre by its scale, then towards the
        // pill's centre by the row's.
        const QRectF place = view->itemRect(K::typeOn);
        const QPointF c(place.right() - 6, place.center().y()), mid = view->pillRect().center();
        const auto x = [&](double v) { return mid.x() + rowScale * (c.x() + scale * (v - c.x()) - mid.x()); };
        const auto y = [&](double v) { return mid.y() + rowScale * (c.y() + scale * (v - c.y()) - mid.y()); };
        EXPECT_NEAR(now.bounds.left(), x(full.bounds.left()), 0.3);
        EXPECT_NEAR(now.bounds.right(), x(full.bounds.right()), 0.3);
        EXPECT_NEAR(now.bounds.top(), y(full.bounds.top()), 0.3);
        EXPECT_NEAR(now.bounds.bottom(), y(full.bounds.bottom()), 0.3);
        if (m.text == longText) biggest = std::max(biggest, now.bounds.width() / full.bounds.width());
    }
    EXPECT_GT(biggest, 1.04) << "the spring overshoots";
    // Settled, it stands 12 points square at the row's end, in the accent.
    const QRectF place = view->itemRect(K::typeOn);
    advanceClock(3);
    const CheckInk end = measure();
    EXPECT_NEAR(end.ink / settled["Hi"].ink, 1, 0.01) << "and settles";
    EXPECT_NEAR(end.bounds.center().x(), place.right() - 6, 1.0);
    EXPECT_NEAR(end.bounds.center().y(), place.center().y(), 1.0);
}

TEST_F(HUDPaintingTest, AResultGoingAwayFadesOutWholeWithItsCheckMark) {
    set(P::done("Hello there"));
    advanceClock(2);
    const QRectF pill = view->pillRect();
    const QRectF place = view->itemRect(K::typeOn);
    constexpr int s = 4;
    const CheckInk shown = checkInkIn(fineFrame(*view, s), s, place.adjusted(place.width() - 16, 0, 4, 0));
    ASSERT_GT(shown.ink, 20);
    const QRectF copy = view->itemRect(K::copyGlyph);
    click(copy.center());
    ASSERT_TRUE(view->copied());
    moveMouse(QPointF(2, 2));
    set(P::idle());
    advanceClock(0.1);
    // The pill shrinks towards its bottom edge and fades; the row in it neither types again
    // nor fades in again.
    const double presence = 1 - Theme::springSoft.progress(0.1);
    EXPECT_NEAR(view->drawnRect(false).width(), pill.width() * (0.92 + 0.08 * presence), 0.5);
    const QImage fine = fineFrame(*view, s);
    const QRectF moved = view->drawnRect(false);
    const double checkRight = moved.left() + (place.right() - pill.left()) * moved.width() / pill.width();
    const CheckInk going = checkInkIn(fine, s, QRectF(checkRight - 18, moved.top(), 22, moved.height()));
    const double scale = moved.width() / pill.width();
    EXPECT_NEAR(going.ink / shown.ink, presence * scale * scale, 0.08);
    // The copy glyph, copied a moment ago, stays white as it goes.
    const QPointF glyph(moved.left() + (copy.center().x() - pill.left()) * scale,
                        moved.top() + (copy.center().y() - pill.top()) * scale);
    const FinePixel disc = finePixel(fine, int((glyph.x() + 6 * scale) * s), int(glyph.y() * s));
    EXPECT_NEAR(disc.r, presence, 0.05) << "white under the pill's fade";
}

// The shimmer's place in its cycle now: 0.9 cycles a second on the reference clock.
double shimmerCycle() {
    const double t = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 978307200.0;
    const double v = 0.9 * t;
    return v - std::floor(v);
}

// What `shoot` paints while the shimmer's cycle runs from after `after` to before `before`, in
// one stretch; a null image when 400 tries missed.
template <class Shoot>
QImage shotWhileTheShimmerIsWithin(double after, double before, const Shoot& shoot) {
    for (int attempt = 0; attempt < 400; ++attempt) {
        const double from = shimmerCycle();
        QImage image = shoot();
        const double to = shimmerCycle();
        if (from > after && to < before && to >= from) return image;
        hudtest::spinFor(std::chrono::milliseconds(5));
    }
    return {};
}

TEST_F(HUDPaintingTest, TheShimmersHighlightIsClippedToTheTracksRoundEnds) {
    // Where the highlight crosses the track's right end, it lights the whole round end of the
    // capsule: down a column half a point from the end, the highlight is there in every row the
    // track covers (a 2-point capsule is 1.73 points high there).
    settle(P::processing());
    const QRectF track = view->itemRect(K::shimmer);
    const QRectF line(track.left(), track.center().y() - 1, track.width(), 2);
    const QRect area = line.adjusted(-2, -2, 2, 2).toAlignedRect();
    constexpr int s = 10;
    // The highlight's middle within a few points left of the end: bright over the end.
    const QImage fine = shotWhileTheShimmerIsWithin(0.575, 0.62, [&] {
        QImage image(area.size() * s, QImage::Format_RGBA64_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(s, s);
        painter.translate(-area.topLeft());
        view->render(&painter, area.topLeft(), QRegion(area));
        return image;
    });
    ASSERT_FALSE(fine.isNull());
    const auto at = [&](double x, double y) { return finePixel(fine, int((x - area.left()) * s), int((y - area.top()) * s)).r; };
    // The bare face above the track, and the column.
    const double face = at(line.right() - 0.5, line.top() - 1);
    const int column = int((line.right() - 0.5 - area.left()) * s);
    std::vector<double> rows;
    for (int y = 0; y < fine.height(); ++y) rows.push_back(finePixel(fine, column, y).r - face);
    const double brightest = *std::max_element(rows.begin(), rows.end());
    ASSERT_GT(brightest, 0.5) << "the highlight is over the end";
    int trackRows = 0, litRows = 0;
    for (double v : rows) {
        trackRows += v > 0.03;
        // Lit: well above what the bare track (0.12) gives there; a partly covered edge row is
        // as lit as it is covered.
        litRows += v > 0.28 * brightest;
    }
    EXPECT_NEAR(trackRows, 17.3, 1.5) << "the track's round end";
    EXPECT_EQ(litRows, trackRows) << "the highlight fills the same rows";
}

TEST_F(HUDPaintingTest, TheShimmersHighlightIsACapsuleOfTheTracksHeight) {
    // Both capsules are 2 points high and round at their ends, so the line reads the same above
    // and below its middle everywhere, also where an end of the highlight lies inside the track
    // (a taller highlight, clipped to the track, would keep square corners in the lower half).
    settle(P::processing());
    const QRectF track = view->itemRect(K::shimmer);
    const QRectF line(track.left(), track.center().y() - 1, track.width(), 2);
    const QRect area = line.adjusted(-2, -2, 2, 2).toAlignedRect();
    constexpr int s = 10;
    const double top = (line.top() - area.top()) * s;
    ASSERT_EQ(top, std::round(top)) << "the line starts on a device pixel";
    // The highlight's left end at least 5 points inside the track's either end.
    const QImage fine = shotWhileTheShimmerIsWithin(0.07, 0.66, [&] { return areaShot(*view, area, s); });
    ASSERT_FALSE(fine.isNull());
    const int first = int(top), rows = 2 * s;
    double brightest = 0, worst = 0;
    int worstX = 0, worstRow = 0;
    for (int x = 0; x < fine.width(); ++x)
        for (int i = 0; i < s; ++i) {
            const double above = finePixel(fine, x, first + i).r, below = finePixel(fine, x, first + rows - 1 - i).r;
            brightest = std::max(brightest, above);
            if (std::abs(above - below) > worst) worst = std::abs(above - below), worstX = x, worstRow = i;
        }
    EXPECT_GT(brightest, 0.6) << "the highlight is on the track";
    EXPECT_LT(worst, 0.01) << "column " << worstX << ", row " << worstRow << " from the line's edge";
}

}  // namespace hud_painting_test
