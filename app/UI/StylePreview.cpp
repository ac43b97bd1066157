#include "app/UI/StylePreview.hpp"

#include "app/Support/Prefs.hpp"
#include "app/Text/Cleaner.hpp"
#include "platform/Defaults.hpp"

#include <cctype>

namespace wendlow {

const StylePreviewRules& StylePreviewRules::standard() {
    static const StylePreviewRules rules{
        [](const std::string& text, const Style& style) { return Cleaner::clean(text, style); },
        [](const std::string& text) { return Cleaner::capitalizeFirst(text); },
        [](const std::string& text, const Style& style) { return style.finish(text); },
    };
    return rules;
}

StylePreview::Settings StylePreview::Settings::fromDefaults() {
    auto& d = platform::Defaults::standard();
    auto flag = [&](const char* key, bool fallback) {
        auto v = d.object(key);
        return v && v->is_boolean() ? v->get<bool>() : fallback;
    };
    Settings s;
    s.style.casing = fromString<Style::Casing>(d.string(Prefs::Key::casing).value_or("")).value_or(Style::Casing::sentence);
    s.style.punctuation =
        fromString<Style::Punctuation>(d.string(Prefs::Key::punctuation).value_or("")).value_or(Style::Punctuation::full);
    s.style.tone = fromString<Style::Tone>(d.string(Prefs::Key::tone).value_or("")).value_or(Style::Tone::natural);
    s.style.removeFillers = flag(Prefs::Key::removeFillers, true);
    s.style.fixStutters = flag(Prefs::Key::fixStutters, true);
    s.smart = flag(Prefs::Key::smartCleanup, false);
    s.signOff = flag(Prefs::Key::signOff, false);
    s.signOffText = d.string(Prefs::Key::signOffText).value_or(Prefs::defaultSignOffText);
    return s;
}

std::string StylePreview::replaceAll(std::string text, const std::string& from, const std::string& to,
                                     bool ignoreCase) {
    if (from.empty()) return text;
    auto matchesAt = [&](std::size_t i) {
        if (i + from.size() > text.size()) return false;
        for (std::size_t k = 0; k < from.size(); ++k) {
            char a = text[i + k], b = from[k];
            if (ignoreCase) {
                a = static_cast<char>(std::tolower(static_cast<unsigned char>(a)));
                b = static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
            }
            if (a != b) return false;
        }
        return true;
    };
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (matchesAt(i)) {
            out += to;
            i += from.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string StylePreview::text(const Settings& settings, const StylePreviewRules& rules) {
    const Style& style = settings.style;
    std::string t = rules.clean(sample, style);
    if (settings.smart) {
        t = replaceAll(t, "Tuesday, no wait, Wednesday", "Wednesday");
        t = replaceAll(t, "okay so ", "", true);
        t = replaceAll(t, "need like two", "need two");
        if (style.tone == Style::Tone::formal) {
            t = replaceAll(t, "we're gonna need", "we will need");
            t = replaceAll(t, "I think ", "");
        } else {
            t = replaceAll(t, "gonna", "going to");
        }
    }
    if (style.casing == Style::Casing::sentence) t = rules.capitalizeFirst(t);
    if (style.punctuation == Style::Punctuation::full && !t.ends_with(".")) t += ".";
    t = rules.finish(t, style);
    if (settings.signOff) {
        const auto first = settings.signOffText.find_first_not_of(" \t");
        if (first != std::string::npos) {
            const auto last = settings.signOffText.find_last_not_of(" \t");
            t += " " + settings.signOffText.substr(first, last - first + 1);
        }
    }
    return t;
}

}  // namespace wendlow

namespace wendlow {

std::string SmartStatusRow::headline() const {
    switch (status) {
        case Case::ready: return "The on-device language model is ready";
        case Case::off: return "The on-device language model is off";
        case Case::downloading: return "The on-device language model is still downloading";
        case Case::notEligible: return "This computer can't run the on-device language model";
        case Case::languageMismatch: return "The language model and the computer need the same language";
        case Case::blocked: return "The on-device language model isn't available on this computer";
        case Case::other: return "The on-device language model isn't available";
    }
    return {};
}

bool SmartStatusRow::settingsButton() const {
    return status == Case::off || status == Case::downloading || status == Case::languageMismatch;
}

std::string StyleTexts::punctuation(Style::Punctuation p) {
    switch (p) {
        case Style::Punctuation::full: return "Commas, periods, question marks. Reads like writing.";
        case Style::Punctuation::light:
            return "Punctuation inside the sentence, no period at the end. Reads like a message.";
        case Style::Punctuation::none: return "No punctuation at all.";
    }
    return {};
}

std::string StyleTexts::tone(bool smart, Style::Tone t) {
    if (!smart) return "Tone needs Smart cleanup, above.";
    switch (t) {
        case Style::Tone::natural: return "Keeps your words. Only fixes what a careful typist would.";
        case Style::Tone::casual: return "Contractions, relaxed phrasing, keeps the energy.";
        case Style::Tone::formal: return "No contractions, complete sentences, tidy phrasing.";
    }
    return {};
}

}  // namespace wendlow
