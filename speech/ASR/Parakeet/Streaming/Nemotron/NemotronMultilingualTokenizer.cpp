#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronMultilingualTokenizer.hpp"
#include "speech/ASR/Shared/TranscriptText.hpp"

#include <vector>

namespace ostrel {

namespace {

const std::string kWordMark = "\u2581";

// Length in bytes of a space separator or tab at the start (`atEnd` false) or end of `s`, or 0.
std::size_t blankAt(const std::string& s, std::size_t pos, bool atEnd) {
    static const std::vector<std::string> blanks = {
        " ",  "\t", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
        "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};
    for (const auto& b : blanks) {
        if (!atEnd) {
            if (s.compare(pos, b.size(), b) == 0) return b.size();
        } else if (pos >= b.size() && s.compare(pos - b.size(), b.size(), b) == 0) {
            return b.size();
        }
    }
    return 0;
}

std::string trimBlanks(const std::string& s) {
    std::size_t begin = 0, end = s.size();
    while (begin < end) {
        const std::size_t n = blankAt(s, begin, false);
        if (n == 0) break;
        begin += n;
    }
    while (end > begin) {
        const std::size_t n = blankAt(s, end, true);
        if (n == 0) break;
        end -= n;
    }
    return s.substr(begin, end - begin);
}

}  // namespace

NemotronMultilingualTokenizer::NemotronMultilingualTokenizer(const std::filesystem::path& vocabPath,
                                                             std::set<std::int64_t> langTagTokenIds)
    : base_(vocabPath), langTagTokenIds_(std::move(langTagTokenIds)) {}

NemotronMultilingualDecoded NemotronMultilingualTokenizer::decode(std::span<const std::int64_t> ids) const {
    NemotronMultilingualDecoded result;
    std::string joined;
    for (const auto id : ids) {
        const auto piece = base_.piece(id);
        if (langTagTokenIds_.count(id)) {
            if (!result.detectedLanguage && piece) result.detectedLanguage = stripAngleBrackets(*piece);
            continue;
        }
        if (piece && !TranscriptText::isControlPiece(*piece)) joined += *piece;
    }
    std::string spaced;
    for (std::size_t i = 0; i < joined.size();) {
        if (joined.compare(i, kWordMark.size(), kWordMark) == 0) {
            spaced += ' ';
            i += kWordMark.size();
        } else {
            spaced += joined[i++];
        }
    }
    const std::string trimmed = trimBlanks(spaced);
    std::string collapsed;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if (trimmed[i] == ' ' && !collapsed.empty() && collapsed.back() == ' ' && i > 0 && trimmed[i - 1] == ' ') continue;
        collapsed += trimmed[i];
    }
    result.text = std::move(collapsed);
    return result;
}

std::optional<std::int64_t> NemotronMultilingualTokenizer::langTagTokenId(const std::string& language) const {
    const std::string wanted = "<" + language + ">";
    for (const auto id : langTagTokenIds_)
        if (base_.piece(id) == wanted) return id;
    return std::nullopt;
}

std::string NemotronMultilingualTokenizer::stripAngleBrackets(const std::string& piece) {
    if (piece.size() >= 2 && piece.front() == '<' && piece.back() == '>') return piece.substr(1, piece.size() - 2);
    return piece;
}

}  // namespace ostrel
