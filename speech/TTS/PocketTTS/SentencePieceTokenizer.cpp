#include "speech/TTS/PocketTTS/SentencePieceTokenizer.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace ostrel {

namespace SentencePieceProto {

ParseError::ParseError(ParseErrorCase c)
    : CaseError(c, c == ParseErrorCase::invalidData     ? "SentencePieceProto.ParseError.invalidData"
                   : c == ParseErrorCase::unexpectedEnd ? "SentencePieceProto.ParseError.unexpectedEnd"
                                                        : "SentencePieceProto.ParseError.invalidUtf8") {}

namespace {

struct Reader {
    std::string_view data;
    std::size_t pos = 0;
    std::size_t end = 0;

    std::uint64_t varint() {
        std::uint64_t value = 0;
        for (int i = 0; i < 10; ++i) {
            if (pos >= end) throw ParseError(ParseErrorCase::unexpectedEnd);
            const auto byte = static_cast<std::uint8_t>(data[pos++]);
            if (i == 9) {
                value |= static_cast<std::uint64_t>(byte & 1u) << 63;
                if (byte & 0x80u) throw ParseError(ParseErrorCase::invalidData);
                return value;
            }
            value |= static_cast<std::uint64_t>(byte & 0x7Fu) << (7 * i);
            if (!(byte & 0x80u)) return value;
        }
        return value;
    }

    void skip(std::uint64_t n) {
        if (n > end - pos) throw ParseError(ParseErrorCase::unexpectedEnd);
        pos += static_cast<std::size_t>(n);
    }

    std::string_view lengthDelimited() {
        const std::uint64_t n = varint();
        if (n > end - pos) throw ParseError(ParseErrorCase::unexpectedEnd);
        auto out = data.substr(pos, static_cast<std::size_t>(n));
        pos += static_cast<std::size_t>(n);
        return out;
    }

    // Skips a field of a wire type other than length-delimited (handled by the caller).
    void skipFixedOrVarint(int wireType) {
        switch (wireType) {
            case 0: varint(); break;
            case 1: skip(8); break;
            case 5: skip(4); break;
            default: throw ParseError(ParseErrorCase::invalidData);
        }
    }
};

bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<std::uint8_t>(s[i]);
        int len;
        std::uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > s.size()) return false;
        for (int k = 1; k < len; ++k) {
            const auto cc = static_cast<std::uint8_t>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

Piece parsePiece(std::string_view bytes) {
    Reader r{bytes, 0, bytes.size()};
    Piece piece;
    while (r.pos < r.end) {
        const std::uint64_t key = r.varint();
        const int wireType = static_cast<int>(key & 7u);
        const std::uint64_t field = key >> 3;
        if (wireType == 2) {
            auto value = r.lengthDelimited();
            if (field == 1) {
                if (!validUtf8(value)) throw ParseError(ParseErrorCase::invalidUtf8);
                piece.piece = std::string(value);
            }
        } else if (wireType == 5 && field == 2) {
            if (r.end - r.pos < 4) throw ParseError(ParseErrorCase::unexpectedEnd);
            std::uint32_t bits = 0;
            for (int k = 0; k < 4; ++k) bits |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[r.pos + k])) << (8 * k);
            std::memcpy(&piece.score, &bits, 4);
            r.pos += 4;
        } else {
            r.skipFixedOrVarint(wireType);
        }
    }
    return piece;
}

}  // namespace

std::vector<Piece> parse(std::string_view data) {
    Reader r{data, 0, data.size()};
    std::vector<Piece> pieces;
    while (r.pos < r.end) {
        const std::uint64_t key = r.varint();
        const int wireType = static_cast<int>(key & 7u);
        if (wireType == 2) {
            auto value = r.lengthDelimited();
            if ((key >> 3) == 1) pieces.push_back(parsePiece(value));
        } else {
            r.skipFixedOrVarint(wireType);
        }
    }
    return pieces;
}

}  // namespace SentencePieceProto

namespace {

std::string composed(const std::string& utf8) {
    bool ascii = true;
    for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return utf8;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return utf8;
    const auto source = icu::UnicodeString::fromUTF8(utf8);
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return utf8;
    status = U_ZERO_ERROR;
    const icu::UnicodeString normal = nfc->normalize(source, status);
    if (U_FAILURE(status)) return utf8;
    std::string out;
    normal.toUTF8String(out);
    return out;
}

// The text split into its Unicode scalars, each as its UTF-8 bytes.
std::vector<std::string> scalars(const std::string& s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<std::uint8_t>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        if (i + len > s.size()) len = s.size() - i;
        out.push_back(s.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace

SentencePieceTokenizer::SentencePieceTokenizer(std::string_view modelData) : pieces_(SentencePieceProto::parse(modelData)) {
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        pieceToId_[composed(pieces_[i].piece)] = static_cast<int>(i);
        maxPieceLength_ = std::max(maxPieceLength_, static_cast<int>(scalars(pieces_[i].piece).size()));
    }
}

int SentencePieceTokenizer::pieceId(const std::string& text) const {
    auto it = pieceToId_.find(composed(text));
    return it == pieceToId_.end() ? -1 : it->second;
}

std::vector<int> SentencePieceTokenizer::encode(const std::string& text) const {
    if (text.empty()) return {};
    std::string normalised = "\u2581";
    for (char c : text) {
        if (c == ' ') normalised += "\u2581";
        else normalised += c;
    }
    const auto chars = scalars(normalised);
    const std::size_t n = chars.size();
    constexpr double minusInf = -std::numeric_limits<double>::infinity();
    std::vector<double> best(n + 1, minusInf);
    std::vector<std::pair<int, std::size_t>> back(n + 1, {0, 0});
    best[0] = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (std::isinf(best[k]) || std::isnan(best[k])) continue;
        std::string candidate;
        const std::size_t longest = std::min<std::size_t>(static_cast<std::size_t>(maxPieceLength_), n - k);
        for (std::size_t len = 1; len <= longest; ++len) {
            candidate += chars[k + len - 1];
            const int id = pieceId(candidate);
            if (id < 0) continue;
            const double score = best[k] + static_cast<double>(pieces_[static_cast<std::size_t>(id)].score);
            if (best[k + len] < score) {
                best[k + len] = score;
                back[k + len] = {id, k};
            }
        }
    }
    std::vector<int> ids;
    if (std::isinf(best[n]) || std::isnan(best[n])) {
        for (const auto& ch : chars) {
            const int id = pieceId(ch);
            if (id >= 0) ids.push_back(id);
        }
        return ids;
    }
    for (std::size_t j = n; j > 0;) {
        ids.push_back(back[j].first);
        j = back[j].second;
    }
    return {ids.rbegin(), ids.rend()};
}

}  // namespace ostrel
