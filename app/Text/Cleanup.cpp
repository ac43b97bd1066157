#include "app/Text/Cleanup.hpp"

#include "app/Support/Log.hpp"
#include "app/Support/Prefs.hpp"
#include "app/Text/Grammar.hpp"
#include "app/Text/Numbers.hpp"
#include "app/Text/Packs.hpp"
#include "app/Text/SmartCleaner.hpp"
#include "app/Text/Spoken.hpp"
#include "app/Text/Structure.hpp"
#include "app/Text/TextTools.hpp"
#include "app/Text/Vocabulary.hpp"
#include "platform/Defaults.hpp"

#include <cstdio>

namespace wendlow {

using namespace text;

Cleanup::Settings Cleanup::Settings::fromPrefs() {
    auto& d = platform::Defaults::standard();
    Settings s;
    s.style = Style::current();
    s.packs = !d.stringArray(Prefs::Key::packs).empty();
    s.pauseParagraphs = d.boolean(Prefs::Key::pauseParagraphs);
    s.voiceCommands = d.boolean(Prefs::Key::voiceCommands);
    s.numbersAsDigits = d.boolean(Prefs::Key::numbersAsDigits);
    s.smartCleanup = d.boolean(Prefs::Key::smartCleanup);
    s.signOff = d.boolean(Prefs::Key::signOff);
    s.signOffText = d.string(Prefs::Key::signOffText).value_or(std::string());
    s.leadingSpace = d.boolean(Prefs::Key::leadingSpace);
    return s;
}

std::string Cleanup::run(const Transcript& transcript, const Settings& settings, const Cleaner::Context& context,
                         const std::vector<std::string>& dictionary, const Collaborators& collaborators) {
    std::string text = transcript.text;
    if (!transcript.tokens.empty()) {
        auto words = Structure::words(transcript.text, transcript.tokens);
        Log::d([&] {
            std::string line = "low confidence:";
            for (const auto& w : words) {
                if (!(w.confidence < 0.85f)) continue;
                char c[32];
                std::snprintf(c, sizeof c, " (%.2f)", static_cast<double>(w.confidence));
                line += " " + w.text + c;
            }
            return line;
        });
        if (settings.packs) words = Packs::correct(words, dictionary);
        text = settings.pauseParagraphs ? Structure::paragraphs(words, 1.0) : Structure::joined(words);
    }
    const Style& style = settings.style;
    text = Cleaner::clean(text, style);
    if (settings.voiceCommands) text = Structure::commands(text);
    if (settings.numbersAsDigits) text = collaborators.numbers ? collaborators.numbers(text) : Numbers::apply(text);
    text = Spoken::joinStops(Spoken::joinSpoken(text));
    text = Vocabulary::apply(dictionary, text);
    if (settings.smartCleanup && collaborators.smart) {
        collaborators.smart->style = style;
        collaborators.smart->dictionary = dictionary;
        if (const auto edited = collaborators.smart->clean(text)) text = Vocabulary::apply(dictionary, *edited);
    }
    text = Grammar::apply(text, style);
    text = style.finish(text);
    if (settings.signOff) text = Style::signedText(text, settings.signOffText);
    text = Cleaner::fit(text, context, style);
    if (!context.textBeforeCaret && settings.leadingSpace && !text.empty()) {
        const UChar32 first = firstCP(u(text));
        if (!isWhite(first) && !isPunct(first)) text = " " + text;
    }
    return text;
}

}  // namespace wendlow

namespace wendlow {

std::string Cleanup::run(const Transcript& transcript, const Settings& settings, const Cleaner::Context& context,
                         const std::vector<std::string>& dictionary) {
    return run(transcript, settings, context, dictionary, Collaborators{});
}

}  // namespace wendlow
