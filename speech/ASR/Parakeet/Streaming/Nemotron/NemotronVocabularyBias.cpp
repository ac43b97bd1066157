#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronVocabularyBias.hpp"

#include <cmath>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace ostrel {

namespace {

constexpr char32_t kWordMark = 0x2581;

bool isCjk(char32_t c) {
    return (c >= 0x3040 && c < 0x3100) || (c >= 0x3400 && c < 0x4DC0) || (c >= 0x4E00 && c < 0xA000) ||
           (c >= 0xAC00 && c < 0xD7B0) || (c >= 0xF900 && c < 0xFB00);
}

std::u32string scalars(const icu::UnicodeString& s) {
    std::u32string out;
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        out.push_back(static_cast<char32_t>(c));
        i += U16_LENGTH(c);
    }
    return out;
}

std::u32string scalarsOf(const std::string& utf8) { return scalars(icu::UnicodeString::fromUTF8(utf8)); }

// Grapheme clusters of `s`, each as its scalars.
std::vector<std::u32string> characters(const icu::UnicodeString& s) {
    std::vector<std::u32string> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        for (char32_t c : scalars(s)) out.push_back(std::u32string(1, c));
        return out;
    }
    it->setText(s);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        icu::UnicodeString part;
        s.extract(start, end - start, part);
        out.push_back(scalars(part));
    }
    return out;
}

bool isWhitespaceCharacter(const std::u32string& ch) {
    return !ch.empty() && u_isUWhiteSpace(static_cast<UChar32>(ch.front()));
}

float boostOf(const CustomVocabularyTerm& term, float defaultBoost) {
    if (term.weight && !std::isnan(*term.weight) && *term.weight <= NemotronVocabularyBias::weightCeiling) return *term.weight;
    return defaultBoost;
}

}  // namespace

std::string NemotronVocabularyBias::normalise(const std::string& text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    s.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString out = nfc->normalize(s, status);
        if (U_SUCCESS(status)) s = out;
    }
    std::string utf8;
    s.toUTF8String(utf8);
    return utf8;
}

std::vector<std::string> NemotronVocabularyBias::usableSurfaces(const CustomVocabularyTerm& term, float defaultBoost) {
    if (!(boostOf(term, defaultBoost) > 0)) return {};
    std::vector<std::string> surfaces{term.text};
    if (term.aliases) surfaces.insert(surfaces.end(), term.aliases->begin(), term.aliases->end());
    std::vector<std::string> out;
    for (const auto& surface : surfaces) {
        const icu::UnicodeString u = icu::UnicodeString::fromUTF8(surface);
        bool cjk = false;
        for (char32_t c : scalars(u)) cjk = cjk || isCjk(c);
        std::size_t count = 0;
        for (const auto& ch : characters(u))
            if (!isWhitespaceCharacter(ch)) ++count;
        if (count >= (cjk ? 2u : 3u)) out.push_back(surface);
    }
    return out;
}

std::vector<char32_t> NemotronVocabularyBias::pieceForm(const std::string& surface) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(normalise(surface));
    const auto all = scalars(u);
    const bool cjkStart = !all.empty() && isCjk(all.front());
    std::vector<char32_t> out;
    bool wordStart = true;
    for (const auto& ch : characters(u)) {
        if (isWhitespaceCharacter(ch)) {
            wordStart = true;
            continue;
        }
        if (wordStart && !cjkStart) out.push_back(kWordMark);
        wordStart = false;
        out.insert(out.end(), ch.begin(), ch.end());
    }
    return out;
}

std::optional<NemotronVocabularyBias> NemotronVocabularyBias::make(const std::vector<CustomVocabularyTerm>& terms,
                                                                   const std::map<std::int64_t, std::string>& pieces,
                                                                   float defaultBoost) {
    NemotronVocabularyBias bias;
    for (const auto& term : terms) {
        const float boost = boostOf(term, defaultBoost);
        for (const auto& surface : usableSurfaces(term, defaultBoost)) {
            Entry e{pieceForm(surface), boost};
            bias.tailCap_ = std::max(bias.tailCap_, e.pieceForm.size());
            bias.entries_.push_back(std::move(e));
        }
    }
    if (bias.entries_.empty()) return std::nullopt;
    for (const auto& [id, piece] : pieces) {
        if (piece.size() >= 1 && piece.front() == '<' && piece.back() == '>') continue;
        const std::u32string normalised = scalarsOf(normalise(piece));
        bias.idsByPiece_[normalised].push_back(id);
        bias.pieceById_[id] = normalised;
    }
    bias.trieRoot_ = std::make_shared<TrieNode>();
    for (std::size_t k = 0; k < bias.entries_.size(); ++k) {
        TrieNode* node = bias.trieRoot_.get();
        for (char32_t c : bias.entries_[k].pieceForm) {
            auto& child = node->children[c];
            if (!child) child = std::make_unique<TrieNode>();
            node = child.get();
            node->entryIndices.push_back(k);
        }
    }
    for (const auto& e : bias.entries_) bias.accumulate(e, 0, bias.freshStartCandidates_);
    return bias;
}

void NemotronVocabularyBias::accumulate(const Entry& entry, std::size_t offset, std::map<std::int64_t, float>& into) const {
    const auto& form = entry.pieceForm;
    if (offset >= form.size()) return;
    std::u32string prefix;
    int count = 0;
    for (std::size_t j = offset; j < form.size(); ++j) {
        prefix.push_back(form[j]);
        if (form[j] != kWordMark) ++count;
        if (prefix.size() == 1 && prefix[0] == kWordMark) continue;
        const auto it = idsByPiece_.find(prefix);
        if (it == idsByPiece_.end()) continue;
        if (offset == 0 && form[0] == kWordMark && count < 2) continue;
        for (const auto id : it->second) {
            const auto present = into.find(id);
            if (present == into.end() || present->second < entry.boost) into[id] = entry.boost;
        }
    }
}

const std::vector<NemotronVocabularyBias::Candidate>& NemotronVocabularyBias::candidates() {
    if (cached_) return *cached_;
    std::map<std::int64_t, float> working = freshStartCandidates_;
    const std::size_t n = tail_.size();
    for (std::size_t i = n - std::min(tailCap_, n); i < n; ++i) {
        const TrieNode* node = trieRoot_.get();
        for (std::size_t j = i; j < n && node; ++j) {
            const auto it = node->children.find(tail_[j]);
            node = it == node->children.end() ? nullptr : it->second.get();
        }
        if (!node) continue;
        for (const auto index : node->entryIndices) accumulate(entries_[index], n - i, working);
    }
    std::vector<Candidate> list;
    for (const auto& [id, boost] : working) list.push_back({id, boost});
    cached_ = std::move(list);
    return *cached_;
}

void NemotronVocabularyBias::observe(std::int64_t tokenId) {
    const auto it = pieceById_.find(tokenId);
    if (it == pieceById_.end()) return;
    tail_.insert(tail_.end(), it->second.begin(), it->second.end());
    if (tail_.size() > tailCap_) tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(tail_.size() - tailCap_));
    cached_.reset();
}

void NemotronVocabularyBias::resetMatchState() {
    tail_.clear();
    cached_.reset();
}

void NemotronVocabularyBias::restoreMatchState(MatchState state) {
    tail_ = std::move(state.tail);
    cached_ = std::move(state.cached);
}

}  // namespace ostrel
