#include "app/HUD/HUDContent.hpp"

#include <gtest/gtest.h>

using namespace wendlow;
using P = AppState::Phase;
using K = PillItem::Kind;

namespace {
std::vector<K> kinds(const PillContent& c) {
    std::vector<K> out;
    for (const auto& i : c.items) out.push_back(i.kind);
    return out;
}
HUDInputs with(P phase) {
    HUDInputs in;
    in.phase = std::move(phase);
    return in;
}
const PillItem* find(const PillContent& c, K kind) {
    for (const auto& i : c.items)
        if (i.kind == kind) return &i;
    return nullptr;
}
}  // namespace

TEST(HUDContent, EachPhaseHasItsRow) {
    struct Case {
        P phase;
        std::string identity;
        std::vector<K> items;
        std::string text;  // the message or label shown, when there is one
    };
    const std::vector<Case> cases{
        {P::idle(), "", {}, ""},
        {P::listening(false), "listening", {K::waveform}, ""},
        {P::processing(), "processing", {K::shimmer}, ""},
        {P::notHeard(false), "notheard", {K::symbol, K::label}, "Didn't catch that"},
        {P::notHeard(true), "silent", {K::symbol, K::label, K::settingsGlyph},
         "Nothing from the microphone · is the right mic chosen?"},
        {P::error("The microphone couldn't start (new -50)."), "error", {K::symbol, K::label},
         "The microphone couldn't start (new -50)."},
        {P::copyOffer("hello", false), "copy", {K::label, K::copyButton}, "hello"},
        {P::done(""), HUDContent::doneIdentity(""), {}, ""},
        {P::done("hi there"), HUDContent::doneIdentity("hi there"), {K::typeOn, K::copyGlyph, K::dismiss}, ""},
    };
    for (const auto& c : cases) {
        const auto content = HUDContent::make(with(c.phase));
        SCOPED_TRACE(c.phase.name());
        EXPECT_EQ(content.identity, c.identity);
        EXPECT_EQ(kinds(content), c.items);
        if (!c.text.empty()) {
            ASSERT_TRUE(find(content, K::label)) << c.text;
            EXPECT_EQ(find(content, K::label)->text, c.text);
        }
    }
    EXPECT_EQ(HUDContent::make(with(P::notHeard(false))).items[0].symbol, "waveform.slash");
    EXPECT_EQ(HUDContent::make(with(P::notHeard(true))).items[0].symbol, "mic.slash");
    EXPECT_EQ(HUDContent::make(with(P::error("x"))).items[0].symbol, "exclamationmark.circle");
    EXPECT_EQ(HUDContent::make(with(P::error("x"))).items[1].maxWidth, 420);
}

TEST(HUDContent, ListeningRowFollowsLockHoverAndWarmUp) {
    HUDInputs in = with(P::listening(false));
    auto c = HUDContent::make(in);
    ASSERT_EQ(c.items.size(), 1u);
    EXPECT_EQ(c.items[0].bars, 18);
    EXPECT_EQ(c.items[0].width, 84);
    EXPECT_EQ(c.items[0].height, 20);
    EXPECT_FALSE(c.items[0].excited);
    EXPECT_EQ(c.items[0].accessibilityLabel, "Listening");

    in.listeningSince = std::chrono::system_clock::now();
    EXPECT_EQ(kinds(HUDContent::make(in)), std::vector<K>{K::waveform}) << "no time before hover or 10 s";
    in.hovering = true;
    c = HUDContent::make(in);
    EXPECT_EQ(kinds(c), (std::vector<K>{K::waveform, K::elapsed}));
    EXPECT_EQ(c.items[0].bars, 32);
    EXPECT_EQ(c.items[0].width, 150);
    EXPECT_EQ(c.items[0].height, 24);
    EXPECT_TRUE(c.items[0].excited);
    in.hovering = false;
    in.longHold = true;
    EXPECT_EQ(kinds(HUDContent::make(in)), (std::vector<K>{K::waveform, K::elapsed}));

    HUDInputs locked = with(P::listening(true));
    c = HUDContent::make(locked);
    EXPECT_EQ(kinds(c), (std::vector<K>{K::listeningDot, K::waveform, K::label}));
    EXPECT_EQ(c.items[1].accessibilityLabel, "Listening, hands-free");
    EXPECT_EQ(c.items[2].text, "🌐 or esc to stop");
    EXPECT_EQ(c.items[2].fontSize, 11);
    locked.triggerMode = Prefs::TriggerMode::toggle;
    EXPECT_EQ(HUDContent::make(locked).items[2].text, "tap 🌐 to stop");
    locked.triggerLabel = "Alt+Space";
    EXPECT_EQ(HUDContent::make(locked).items[2].text, "tap Alt+Space to stop");

    HUDInputs warming = with(P::listening(false));
    warming.listeningSince = std::chrono::system_clock::now();
    warming.hovering = true;
    for (auto [phase, text] : std::vector<std::pair<WarmProgress::Phase, std::string>>{
             {WarmProgress::Phase::checking, "Checking…"},
             {WarmProgress::Phase::downloading, "Downloading model…"},
             {WarmProgress::Phase::compiling, "Warming up, once…"},
             {WarmProgress::Phase::loading, "Loading…"}}) {
        warming.warm = {phase, 0.3};
        c = HUDContent::make(warming);
        EXPECT_EQ(kinds(c), (std::vector<K>{K::progressRing, K::label})) << text;
        EXPECT_EQ(c.items[1].text, text);
        EXPECT_TRUE(c.items[1].dim);
    }
}

TEST(HUDContent, ProcessingRowShowsNoteAndLateStop) {
    HUDInputs in = with(P::processing());
    in.processingNote = "Polishing…";
    auto c = HUDContent::make(in);
    EXPECT_EQ(kinds(c), (std::vector<K>{K::shimmer, K::label}));
    EXPECT_EQ(c.items[0].width, 80);
    in.showStop = true;
    c = HUDContent::make(in);
    ASSERT_EQ(kinds(c), (std::vector<K>{K::shimmer, K::label, K::dismiss}));
    EXPECT_EQ(c.items[2].tooltip, "Stop");
    EXPECT_EQ(c.items[2].accessibilityLabel, "Stop");
}

TEST(HUDContent, ResultRowWithRecording) {
    HUDInputs in = with(P::done("Hello world"));
    in.lastAudio = "/tmp/x.m4a";
    in.lastAudioName = "Hello world.m4a";
    auto c = HUDContent::make(in);
    ASSERT_EQ(kinds(c), (std::vector<K>{K::typeOn, K::copyGlyph, K::audioChip, K::dismiss}));
    EXPECT_EQ(c.spacing, 12);
    EXPECT_EQ(c.items[0].maxWidth, 400);
    EXPECT_EQ(c.items[2].accessibilityLabel, "Recording, Hello world.m4a. Drag into a message to send it");
    EXPECT_EQ(c.items[2].tooltip, "Drag into a message to send the recording");
    EXPECT_EQ(c.items[3].tooltip, "Put the pill away");
    EXPECT_EQ(c.items[3].accessibilityLabel, "Put away");

    in.phase = P::done("");
    EXPECT_EQ(kinds(HUDContent::make(in)), (std::vector<K>{K::audioChip, K::dismiss}));
    EXPECT_NE(HUDContent::doneIdentity("a"), HUDContent::doneIdentity("b"));
    EXPECT_EQ(HUDContent::doneIdentity("a"), HUDContent::doneIdentity("a"));
}

TEST(HUDContent, SilentRowNamesTheInputAndCopyOfferShowsCopied) {
    HUDInputs in = with(P::notHeard(true));
    in.inputName = "USB Mic";
    EXPECT_EQ(HUDContent::make(in).items[1].text, "Nothing from USB Mic · is the right mic chosen?");
    auto c = HUDContent::make(with(P::copyOffer("text", true)));
    EXPECT_EQ(c.items[0].maxWidth, 360);
    EXPECT_EQ(c.items[1].text, "Copied");
    EXPECT_EQ(c.items[1].symbol, "checkmark");
    EXPECT_TRUE(c.items[1].copied);
    c = HUDContent::make(with(P::copyOffer("text", false)));
    EXPECT_EQ(c.items[1].text, "Copy");
    EXPECT_EQ(c.items[1].symbol, "doc.on.doc");
}

TEST(HUDContent, PlacementAlignsAndHidesTowardsTheEdge) {
    const auto br = HUDContent::placement(Prefs::HUDPosition::bottomRight);
    EXPECT_EQ(br.alignX, 1);
    EXPECT_EQ(br.alignY, 1);
    EXPECT_EQ(br.anchorX, 1);
    EXPECT_EQ(br.anchorY, 1);
    EXPECT_EQ(br.hiddenOffsetY, 34);
    const auto tc = HUDContent::placement(Prefs::HUDPosition::topCenter);
    EXPECT_EQ(tc.alignX, 0.5);
    EXPECT_EQ(tc.alignY, 0);
    EXPECT_EQ(tc.hiddenOffsetY, -34);
    EXPECT_EQ(HUDContent::placement(Prefs::HUDPosition::topLeft).anchorX, 0);
}
