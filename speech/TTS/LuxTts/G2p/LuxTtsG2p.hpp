#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace ostrel {

// The LuxTTS English front end: rule-and-lexicon grapheme-to-phoneme conversion. Immutable once
// built; every operation is a pure function of it and its input.
class LuxTtsG2p {
public:
    // One lexicon line: the default form and the positional variants.
    struct Row {
        std::string mid;
        std::optional<std::string> final, unstr, vowel, pause, start, rvar;
    };
    struct PhraseEntry {
        std::optional<std::string> mid, midcap, final, vowel, start, startcap, rvar;
        bool atEndOnly = false;
        std::vector<std::string> flagWords;
    };
    // One element of a clause: a word as written, the parts of a hyphenated word, or ready phonemes.
    struct Word {
        std::string text;
    };
    struct Hyph {
        std::vector<std::string> parts;
    };
    struct Literal {
        std::string text;
    };
    using Item = std::variant<Word, Hyph, Literal>;
    struct RawToken {
        std::string text;
        int start = 0;  // Unicode scalar offsets, end exclusive
        int end = 0;
    };

    // From the resources shipped with the library ("luxtts_en_us_lexicon.tsv.zz" and
    // "luxtts_en_us_g2p_aux.json" in the resource folder).
    LuxTtsG2p();
    LuxTtsG2p(const std::filesystem::path& lexiconURL, const std::filesystem::path& auxURL);
    // From the decompressed lexicon text and the auxiliary JSON text.
    static LuxTtsG2p fromText(const std::string& lexiconTsv, const std::string& auxJson);
    // Where the shipped resources are: $OSTREL_RESOURCE_DIR when set, else the build's folder.
    static std::filesystem::path resourceFolder();
    // Raw DEFLATE (RFC 1951) in and out; throws LuxTtsError::tokenizerFailed when decompression fails.
    static std::string inflateRaw(const std::string& compressed);
    static std::string deflateRaw(const std::string& plain);

    // English text to the phoneme string the model reads.
    std::string phonemize(const std::string& text) const;
    std::string phonemizeNormalized(const std::string& text) const;
    static std::vector<RawToken> rawTokens(const std::string& text);
    std::vector<std::string> phonemizeClause(const std::vector<Item>& items, bool clauseInitial,
                                             const std::vector<bool>& breakBefore) const;

    std::optional<Row> lookup(const std::string& word) const;
    std::string oovPron(const std::string& word) const;
    static std::string suffixS(const std::string& pronunciation);
    static std::vector<std::string> camelParts(const std::string& word);
    std::string spellLetters(const std::string& word) const;
    static std::string letterNameWithStress(const std::string& name, const std::string& mark);

    std::size_t entryCount() const noexcept { return entries_.size(); }
    std::size_t phraseCount() const noexcept { return phrases_.size(); }
    int maxPhraseLength() const noexcept { return maxPhraseLength_; }

private:
    LuxTtsG2p(const std::string& lexiconTsv, const std::string& auxJson, int);
    void parseLexicon(const std::string& text);
    void parseAux(const std::string& json);

    std::string selectWord(const std::string& w, const std::optional<std::string>& flag, bool atEnd, bool atStart,
                           const std::optional<std::u32string>& nextFirstPhone, bool nextIsBreak, bool& wordStress) const;
    std::string selectHyph(const std::vector<std::string>& parts, bool atEnd, bool atStart,
                           const std::optional<std::u32string>& nextFirstPhone, bool nextIsBreak, bool clauseStress,
                           bool& wordStress) const;
    std::string selectPhrase(const PhraseEntry& entry, const std::vector<std::string>& words, bool atEnd, bool atStart,
                             const std::optional<std::u32string>& nextFirstPhone, bool nextIsBreak) const;
    std::string chooseFromRow(const Row& row, bool atEnd, bool atStart, const std::optional<std::u32string>& next,
                              bool nextIsBreak, bool stressFlag, bool& unstressedTaken, bool allowStart) const;
    bool spelledAsLetters(const std::string& w) const;

    std::unordered_map<std::string, Row> entries_;
    std::unordered_map<std::string, PhraseEntry> phrases_;
    int maxPhraseLength_ = 1;
    std::unordered_map<std::string, std::map<std::string, std::string>> homographs_;
    std::set<std::string> verbf_, verbsf_, nounf_, pastf_, verbextend_, pauseWords_, allcapsWords_;
    std::unordered_map<std::string, std::string> letters_;
};

}  // namespace ostrel
