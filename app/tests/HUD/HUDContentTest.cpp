#include "app/HUD/HUDContent.hpp"

#include <gtest/gtest.h>

#include <functional>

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

TEST(HUDContent, EveryItemOfARowCarriesItsSizesLookAndLimits) {
    using P = AppState::Phase;
    using K = PillItem::Kind;
    const auto make = [](P phase, const std::function<void(HUDInputs&)>& adjust = {}) {
        HUDInputs in;
        in.phase = std::move(phase);
        if (adjust) adjust(in);
        return HUDContent::make(in);
    };
    const auto item = [](K kind, std::function<void(PillItem&)> fill) {
        PillItem i;
        i.kind = kind;
        fill(i);
        return i;
    };
    const auto text = [&](std::string t, double size, bool dim, double maxWidth) {
        return item(K::label, [&](PillItem& i) {
            i.text = t;
            i.fontSize = size;
            i.dim = dim;
            i.maxWidth = maxWidth;
        });
    };
    const auto icon = [&](std::string symbol) {
        return item(K::symbol, [&](PillItem& i) {
            i.symbol = symbol;
            i.fontSize = 13;
            i.semibold = true;
        });
    };
    const auto button = [&](K kind, std::string symbol, std::string tip, std::string a11y) {
        return item(kind, [&](PillItem& i) {
            i.symbol = symbol;
            i.tooltip = tip;
            i.accessibilityLabel = a11y;
        });
    };
    struct Case {
        std::string name;
        PillContent got;
        PillContent want;
    };
    const std::vector<Case> cases{
        {"locked listening with its time", make(P::listening(true), [](HUDInputs& in) {
             in.listeningSince = std::chrono::system_clock::now();
             in.longHold = true;
         }),
         {"listening", 10,
          {item(K::listeningDot, [](PillItem& i) {
               i.symbol = "lock.fill";
               i.width = i.height = 12;
           }),
           item(K::waveform, [](PillItem& i) {
               i.bars = 18;
               i.width = 84;
               i.height = 20;
               i.accessibilityLabel = "Listening, hands-free";
           }),
           item(K::elapsed, [](PillItem& i) {
               i.fontSize = 11;
               i.dim = true;
           }),
           text("🌐 or esc to stop", 11, true, 0)}}},
        {"opening the microphone", make(P::listening(false), [](HUDInputs& in) { in.microphone = AppState::Microphone::opening; }),
         {"listening", 10, {text("Opening the microphone…", 13, true, 0)}}},
        {"no audio yet", make(P::listening(false), [](HUDInputs& in) {
             in.microphone = AppState::Microphone::noAudio;
             in.inputName = "USB Mic";
         }),
         {"listening", 10, {icon("mic.slash"), text("No audio from USB Mic yet", 13, false, 420)}}},
        {"no audio from an unnamed input", make(P::listening(false), [](HUDInputs& in) { in.microphone = AppState::Microphone::noAudio; }),
         {"listening", 10, {icon("mic.slash"), text("No audio from the microphone yet", 13, false, 420)}}},
        {"warming up while the microphone opens", make(P::listening(false), [](HUDInputs& in) {
             in.warm = {WarmProgress::Phase::downloading, 0.4};
             in.microphone = AppState::Microphone::opening;
         }),
         {"listening", 10,
          {item(K::progressRing, [](PillItem& i) { i.width = i.height = 16; }), text("Downloading model…", 13, true, 0)}}},
        {"processing with a note", make(P::processing(), [](HUDInputs& in) { in.processingNote = "Polishing…"; }),
         {"processing", 10,
          {item(K::shimmer, [](PillItem& i) {
               i.width = 80;
               i.height = 2;
           }),
           text("Polishing…", 13, true, 0)}}},
        {"done with a recording", make(P::done("Hi"), [](HUDInputs& in) {
             in.lastAudio = "/tmp/a.m4a";
             in.lastAudioName = "Hi.m4a";
         }),
         {HUDContent::doneIdentity("Hi"), 12,
          {item(K::typeOn, [](PillItem& i) {
               i.text = "Hi";
               i.maxWidth = 400;
           }),
           button(K::copyGlyph, "doc.on.doc", "Copy the text", "Copy the text"),
           item(K::audioChip, [](PillItem& i) {
               i.symbol = "waveform.circle.fill";
               i.text = "Hi.m4a";
               i.tooltip = "Drag into a message to send the recording";
               i.accessibilityLabel = "Recording, Hi.m4a. Drag into a message to send it";
           }),
           button(K::dismiss, "xmark", "Put the pill away", "Put away")}}},
        {"not heard", make(P::notHeard(false)),
         {"notheard", 8, {icon("waveform.slash"), text("Didn't catch that", 13, false, 420)}}},
        {"silent", make(P::notHeard(true)),
         {"silent", 10,
          {icon("mic.slash"), text("Nothing from the microphone · is the right mic chosen?", 13, false, 420),
           button(K::settingsGlyph, "gearshape.fill", "Open Settings", "Open Settings")}}},
        {"error", make(P::error("Nope")), {"error", 8, {icon("exclamationmark.circle"), text("Nope", 13, false, 420)}}},
        {"copy offer", make(P::copyOffer("Take it", false)),
         {"copy", 12,
          {text("Take it", 13, false, 360), item(K::copyButton, [](PillItem& i) {
               i.symbol = "doc.on.doc";
               i.text = "Copy";
               i.fontSize = 12;
           })}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got.identity, c.want.identity);
        EXPECT_EQ(c.got.spacing, c.want.spacing);
        ASSERT_EQ(c.got.items.size(), c.want.items.size());
        for (std::size_t i = 0; i < c.got.items.size(); ++i) EXPECT_TRUE(c.got.items[i] == c.want.items[i]) << "item " << i;
    }
    // Hovering makes the bars excited; a warm-up shows no time even when asked for one.
    const auto hovered = make(P::listening(false), [](HUDInputs& in) { in.hovering = true; });
    EXPECT_TRUE(hovered.items[0].excited);
    EXPECT_EQ(HUDContent::warmText(WarmProgress::Phase::ready), "");
}

TEST(HUDContent, PlacementOfEveryPosition) {
    struct Case {
        Prefs::HUDPosition position;
        double x, y, offset;
    };
    for (const auto& c : std::vector<Case>{{Prefs::HUDPosition::topLeft, 0, 0, -34},
                                            {Prefs::HUDPosition::topCenter, 0.5, 0, -34},
                                            {Prefs::HUDPosition::topRight, 1, 0, -34},
                                            {Prefs::HUDPosition::bottomLeft, 0, 1, 34},
                                            {Prefs::HUDPosition::bottomCenter, 0.5, 1, 34},
                                            {Prefs::HUDPosition::bottomRight, 1, 1, 34}}) {
        const auto p = HUDContent::placement(c.position);
        SCOPED_TRACE(toString(c.position));
        EXPECT_EQ(p.alignX, c.x);
        EXPECT_EQ(p.anchorX, c.x);
        EXPECT_EQ(p.alignY, c.y);
        EXPECT_EQ(p.anchorY, c.y);
        EXPECT_EQ(p.hiddenOffsetY, c.offset);
    }
}
