#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinG2P.hpp"

#include <algorithm>

#include "speech/Shared/AppLogger.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinBopomofoMap.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinNumberNormalizer.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinText.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"
#include "speech/TTS/KokoroAne/KokoroAneText.hpp"

namespace ostrel {

namespace {

const AppLogger& logger() {
    static const AppLogger instance("MandarinG2P");
    return instance;
}

bool isPlain(const std::string& character) {
    return MandarinBopomofoMap::allowedPunctuation().count(character) > 0 ||
           mandarin_text::firstScalar(character) < 0x80;
}

// Erhua, sandhi and encoding of the pending run, appended to `out`; the run is emptied.
void flushPending(MandarinSyllables& pending, std::string& out) {
    if (pending.empty()) return;
    MandarinErhua::merge(pending);
    MandarinToneSandhi::apply(pending);
    for (const auto& s : pending) {
        if (const auto encoded = MandarinBopomofoMap::encode(s.base, s.tone, s.erhua))
            out += *encoded;
        else
            logger().warning("Mandarin G2P dropped untranslatable syllable '" + s.base + std::to_string(s.tone) + "'");
    }
    pending.clear();
}

void emitLexiconHit(const MandarinCustomLexicon::Tokens& tokens, std::vector<MandarinG2P::Segment>& into) {
    std::string bopomofo;
    MandarinSyllables syllables;
    for (const auto& token : tokens) {
        if (token.isSyllable()) {
            if (!bopomofo.empty()) into.emplace_back(MandarinG2P::Literal{std::move(bopomofo)});
            bopomofo.clear();
            syllables.push_back(token.asSyllable());
        } else {
            if (!syllables.empty()) into.emplace_back(MandarinG2P::Syllables{std::move(syllables)});
            syllables.clear();
            bopomofo += token.asBopomofo();
        }
    }
    if (!syllables.empty()) into.emplace_back(MandarinG2P::Syllables{std::move(syllables)});
    if (!bopomofo.empty()) into.emplace_back(MandarinG2P::Literal{std::move(bopomofo)});
}

}  // namespace

MandarinG2P::MandarinG2P(MandarinPinyinDict dict, std::shared_ptr<const MandarinJiebaHmm> jiebaHmm,
                         std::shared_ptr<const MandarinG2pwModel> g2pw)
    : dict_(std::make_shared<const MandarinPinyinDict>(std::move(dict))), jiebaHmm_(std::move(jiebaHmm)), g2pw_(std::move(g2pw)) {}

MandarinG2P::MandarinG2P(MandarinPinyinDict dict, MandarinCustomLexicon customLexicon)
    : dict_(std::make_shared<const MandarinPinyinDict>(std::move(dict))), customLexicon_(std::move(customLexicon)) {}

bool MandarinG2P::looksLikeHanzi(const std::string& text) { return kokoro_ane_text::looksLikeHanzi(text); }

std::string MandarinG2P::normalizeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool inWhitespace = false;
    for (const auto& character : mandarin_text::characters(text)) {
        if (mandarin_text::isWhitespace(character)) {
            if (!inWhitespace && !out.empty()) out += ' ';
            inWhitespace = true;
            continue;
        }
        inWhitespace = false;
        const auto cs = mandarin_text::scalars(character);
        const char32_t c = cs.size() == 1 ? cs[0] : 0;
        switch (c) {
            case 0xFF0C:
            case 0x3001: out += ","; break;
            case 0x3002: out += "."; break;
            case 0xFF01: out += "!"; break;
            case 0xFF1F: out += "?"; break;
            case 0xFF1B: out += ";"; break;
            case 0xFF1A: out += ":"; break;
            case 0xFF08: out += "("; break;
            case 0xFF09: out += ")"; break;
            case 0xFF0F: out += "/"; break;
            case 0x300C:
            case 0x300E: out += "\u201C"; break;
            case 0x300D:
            case 0x300F: out += "\u201D"; break;
            default: out += character;
        }
    }
    return mandarin_text::trimWhitespace(out);
}

MandarinG2P::SegmentResult MandarinG2P::segment(const std::vector<std::string>& chars) const {
    SegmentResult result;
    auto& segments = result.segments;
    std::string literal;
    std::vector<std::string> run;
    std::size_t runStart = 0;
    const int maxLen = std::max(dict_->maxPhraseCharCount(), 2);

    auto flushLiteral = [&] {
        if (!literal.empty()) segments.emplace_back(Literal{literal});
        literal.clear();
    };
    auto flushHanziRun = [&] {
        if (run.empty()) return;
        flushLiteral();
        std::string joined;
        for (const auto& c : run) joined += c;
        std::vector<std::string> words;
        if (jiebaHmm_)
            words = jiebaHmm_->segment(joined);
        else
            words = run;
        std::size_t offset = 0;
        for (const auto& word : words) {
            const auto wordChars = mandarin_text::characters(word);
            const auto phrase =
                wordChars.size() > 1 ? dict_->phrases().find(mandarin_text::nfc(word)) : dict_->phrases().end();
            if (phrase != dict_->phrases().end()) {
                segments.emplace_back(Pinyin{phrase->second, static_cast<int>(wordChars.size())});
            } else {
                for (std::size_t j = 0; j < wordChars.size(); ++j) {
                    const auto single = dict_->singles().find(mandarin_text::firstScalar(wordChars[j]));
                    if (single != dict_->singles().end() && !single->second.empty()) {
                        if (single->second.size() > 1)
                            result.targets.push_back(
                                {static_cast<int>(segments.size()), static_cast<int>(runStart + offset + j)});
                        segments.emplace_back(Pinyin{{single->second.front()}, 1});
                    } else {
                        segments.emplace_back(Literal{wordChars[j]});
                    }
                }
            }
            offset += wordChars.size();
        }
        run.clear();
    };

    std::size_t i = 0;
    while (i < chars.size()) {
        const std::string& character = chars[i];
        if (isPlain(character)) {
            flushHanziRun();
            if (MandarinBopomofoMap::allowedPunctuation().count(character)) {
                flushLiteral();
                segments.emplace_back(Punctuation{character});
            } else {
                literal += character;
            }
            ++i;
            continue;
        }
        if (const auto hit = customLexicon_.longestMatch(chars, i)) {
            flushHanziRun();
            flushLiteral();
            emitLexiconHit(hit->tokens, segments);
            i += static_cast<std::size_t>(hit->length);
            continue;
        }
        const std::size_t remaining = chars.size() - i;
        bool matched = false;
        if (remaining >= 2) {
            for (std::size_t h = std::min(static_cast<std::size_t>(maxLen), remaining); h >= 2; --h) {
                std::string key;
                for (std::size_t k = 0; k < h; ++k) key += chars[i + k];
                const auto phrase = dict_->phrases().find(mandarin_text::nfc(key));
                if (phrase == dict_->phrases().end()) continue;
                flushHanziRun();
                flushLiteral();
                segments.emplace_back(Pinyin{phrase->second, static_cast<int>(h)});
                i += h;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        if (run.empty()) runStart = i;
        run.push_back(character);
        ++i;
    }
    flushHanziRun();
    flushLiteral();
    return result;
}

std::string MandarinG2P::phonemize(const std::string& text) const {
    const std::string numbered = MandarinNumberNormalizer::normalize(text);
    const std::string normalized = normalizeText(numbered);
    if (normalized.empty()) throw KokoroAneError::inputProcessingFailed("(empty input)");
    const auto chars = mandarin_text::characters(normalized);
    auto [segments, targets] = segment(chars);

    if (g2pw_ && !targets.empty()) {
        std::vector<int> positions;
        positions.reserve(targets.size());
        for (const auto& t : targets) positions.push_back(t.charPos);
        try {
            const auto picks = g2pw_->disambiguate(chars, positions);
            for (const auto& t : targets)
                if (const auto it = picks.find(t.charPos); it != picks.end())
                    segments[static_cast<std::size_t>(t.segmentIdx)] =
                        BopomofoOverride{MandarinPolyphoneCatalog::toneDigitForm(it->second)};
        } catch (const platform::Cancelled&) {
            throw;
        } catch (const std::exception& e) {
            logger().warning(std::string("g2pW disambiguation failed (") + e.what() +
                             ") \u2014 falling back to dict pick");
        }
    }

    std::string out;
    MandarinSyllables pending;
    for (const auto& segment : segments) {
        if (const auto* p = std::get_if<Pinyin>(&segment)) {
            for (const auto& reading : p->readings) pending.push_back(MandarinPinyinNormalizer::normalize(reading));
        } else if (const auto* s = std::get_if<Syllables>(&segment)) {
            pending.insert(pending.end(), s->syllables.begin(), s->syllables.end());
        } else {
            flushPending(pending, out);
            if (const auto* q = std::get_if<Punctuation>(&segment))
                out += q->text;
            else if (const auto* l = std::get_if<Literal>(&segment))
                out += l->text;
            else
                out += std::get<BopomofoOverride>(segment).text;
        }
    }
    flushPending(pending, out);
    if (out.empty())
        throw KokoroAneError::inputProcessingFailed("Mandarin G2P produced no phonemes for input '" + text + "'");
    return out;
}

}  // namespace ostrel
