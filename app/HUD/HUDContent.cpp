#include "app/HUD/HUDContent.hpp"

#include "app/Capture/Shortcut.hpp"

#include <functional>

namespace wendlow {

namespace {

PillItem label(std::string text, double size, bool dim, double maxWidth = 0) {
    PillItem i;
    i.kind = PillItem::Kind::label;
    i.text = std::move(text);
    i.fontSize = size;
    i.dim = dim;
    i.maxWidth = maxWidth;
    return i;
}

PillItem glyph(PillItem::Kind kind, std::string symbol, std::string tooltip, std::string a11y) {
    PillItem i;
    i.kind = kind;
    i.symbol = std::move(symbol);
    i.tooltip = std::move(tooltip);
    i.accessibilityLabel = std::move(a11y);
    return i;
}

// A message's symbol and text.
void appendMessage(std::vector<PillItem>& items, const std::string& text, const std::string& symbol) {
    PillItem icon;
    icon.kind = PillItem::Kind::symbol;
    icon.symbol = symbol;
    icon.fontSize = 13;
    icon.semibold = true;
    items.push_back(icon);
    items.push_back(label(text, 13, false, 420));
}

PillContent message(std::string identity, const std::string& text, const std::string& symbol) {
    PillContent c{std::move(identity), 8, {}};
    appendMessage(c.items, text, symbol);
    return c;
}

PillContent listening(const HUDInputs& in, bool locked) {
    PillContent c{"listening", 10, {}};
    if (locked) {
        PillItem dot;
        dot.kind = PillItem::Kind::listeningDot;
        dot.symbol = "lock.fill";
        dot.width = dot.height = 12;
        c.items.push_back(dot);
    }
    if (in.warm.phase == WarmProgress::Phase::ready && in.microphone == AppState::Microphone::opening) {
        c.items.push_back(label(HUDContent::openingText, 13, true));
    } else if (in.warm.phase == WarmProgress::Phase::ready && in.microphone == AppState::Microphone::noAudio) {
        appendMessage(c.items, HUDContent::noAudioText(in.inputName), "mic.slash");
    } else if (in.warm.phase == WarmProgress::Phase::ready) {
        PillItem w;
        w.kind = PillItem::Kind::waveform;
        w.bars = in.hovering ? 32 : 18;
        w.width = in.hovering ? 150 : 84;
        w.height = in.hovering ? 24 : 20;
        w.excited = in.hovering;
        w.accessibilityLabel = locked ? "Listening, hands-free" : "Listening";
        c.items.push_back(w);
        if (in.listeningSince && (in.hovering || in.longHold)) {
            PillItem e;
            e.kind = PillItem::Kind::elapsed;
            e.fontSize = 11;
            e.dim = true;
            c.items.push_back(e);
        }
    } else {
        PillItem ring;
        ring.kind = PillItem::Kind::progressRing;
        ring.width = ring.height = 16;
        c.items.push_back(ring);
        c.items.push_back(label(HUDContent::warmText(in.warm.phase), 13, true));
    }
    if (locked) c.items.push_back(label(HUDContent::stopHint(in.triggerMode, in.triggerLabel), 11, true));
    return c;
}

}  // namespace

std::string HUDContent::triggerLabel() { return Shortcut::triggerLabel(); }

std::string HUDContent::stopHint(Prefs::TriggerMode mode, const std::string& key) {
    return mode == Prefs::TriggerMode::toggle ? "tap " + key + " to stop" : key + " or esc to stop";
}

std::string HUDContent::warmText(WarmProgress::Phase phase) {
    switch (phase) {
    case WarmProgress::Phase::checking: return "Checking…";
    case WarmProgress::Phase::downloading: return "Downloading model…";
    case WarmProgress::Phase::compiling: return "Warming up, once…";
    case WarmProgress::Phase::loading: return "Loading…";
    case WarmProgress::Phase::ready: return "";
    }
    return "";
}

std::string HUDContent::silentText(const std::optional<std::string>& inputName) {
    return "Nothing from " + inputName.value_or("the microphone") + " · is the right mic chosen?";
}

std::string HUDContent::noAudioText(const std::optional<std::string>& inputName) {
    return "No audio from " + inputName.value_or("the microphone") + " yet";
}

std::string HUDContent::doneIdentity(const std::string& text) {
    return "done-" + std::to_string(std::hash<std::string>{}(text));
}

PillContent HUDContent::make(const HUDInputs& in) {
    using P = AppState::Phase;
    const auto& phase = in.phase;
    if (phase.is<P::Idle>()) return {};
    if (auto l = phase.as<P::Listening>()) return listening(in, l->locked);
    if (phase.is<P::Processing>()) {
        PillContent c{"processing", 10, {}};
        PillItem s;
        s.kind = PillItem::Kind::shimmer;
        s.width = 80;
        s.height = 2;
        c.items.push_back(s);
        if (in.processingNote) c.items.push_back(label(*in.processingNote, 13, true));
        if (in.showStop) c.items.push_back(glyph(PillItem::Kind::dismiss, "xmark", "Stop", "Stop"));
        return c;
    }
    if (auto d = phase.as<P::Done>()) {
        PillContent c{doneIdentity(d->text), 12, {}};
        if (!d->text.empty()) {
            PillItem t;
            t.kind = PillItem::Kind::typeOn;
            t.text = d->text;
            t.maxWidth = 400;
            c.items.push_back(t);
            c.items.push_back(glyph(PillItem::Kind::copyGlyph, "doc.on.doc", "Copy the text", "Copy the text"));
        }
        if (in.lastAudio) {
            PillItem chip;
            chip.kind = PillItem::Kind::audioChip;
            chip.symbol = "waveform.circle.fill";
            chip.text = in.lastAudioName;
            chip.tooltip = "Drag into a message to send the recording";
            chip.accessibilityLabel = "Recording, " + in.lastAudioName + ". Drag into a message to send it";
            c.items.push_back(chip);
        }
        if (!d->text.empty() || in.lastAudio)
            c.items.push_back(glyph(PillItem::Kind::dismiss, "xmark", "Put the pill away", "Put away"));
        return c;
    }
    if (auto n = phase.as<P::NotHeard>()) {
        if (!n->silent) return message("notheard", "Didn't catch that", "waveform.slash");
        PillContent c = message("silent", silentText(in.inputName), "mic.slash");
        c.spacing = 10;
        c.items.push_back(
            glyph(PillItem::Kind::settingsGlyph, "gearshape.fill", "Open Settings", "Open Settings"));
        return c;
    }
    if (auto e = phase.as<P::Error>()) return message("error", e->message, "exclamationmark.circle");
    if (auto o = phase.as<P::CopyOffer>()) {
        PillContent c{"copy", 12, {}};
        c.items.push_back(label(o->text, 13, false, 360));
        PillItem b;
        b.kind = PillItem::Kind::copyButton;
        b.symbol = o->copied ? "checkmark" : "doc.on.doc";
        b.text = o->copied ? "Copied" : "Copy";
        b.copied = o->copied;
        b.fontSize = 12;
        c.items.push_back(b);
        return c;
    }
    return {};
}

PillPlacement HUDContent::placement(Prefs::HUDPosition position) {
    PillPlacement p;
    switch (position) {
    case Prefs::HUDPosition::topLeft:
    case Prefs::HUDPosition::bottomLeft: p.alignX = p.anchorX = 0; break;
    case Prefs::HUDPosition::topCenter:
    case Prefs::HUDPosition::bottomCenter: p.alignX = p.anchorX = 0.5; break;
    case Prefs::HUDPosition::topRight:
    case Prefs::HUDPosition::bottomRight: p.alignX = p.anchorX = 1; break;
    }
    const bool top = Prefs::isTop(position);
    p.alignY = p.anchorY = top ? 0 : 1;
    p.hiddenOffsetY = top ? -34 : 34;
    return p;
}

}  // namespace wendlow
