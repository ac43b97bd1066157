#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Error.hpp"

namespace ostrel {

// A minimal reader of the SentencePiece model message: only the pieces and their scores.
namespace SentencePieceProto {
struct Piece {
    std::string piece;
    float score = 0;
};

enum class ParseErrorCase { invalidData, unexpectedEnd, invalidUtf8 };
class ParseError : public platform::CaseError<ParseErrorCase> {
public:
    explicit ParseError(ParseErrorCase c);
};

std::vector<Piece> parse(std::string_view data);
}  // namespace SentencePieceProto

// Unigram segmentation by Viterbi search over the vocabulary's pieces.
class SentencePieceTokenizer {
public:
    // Throws SentencePieceProto::ParseError.
    explicit SentencePieceTokenizer(std::string_view modelData);

    std::vector<int> encode(const std::string& text) const;

    const std::vector<SentencePieceProto::Piece>& pieces() const noexcept { return pieces_; }
    int maxPieceLength() const noexcept { return maxPieceLength_; }
    // The id of a piece text (compared in composed form), or -1.
    int pieceId(const std::string& text) const;

private:
    std::vector<SentencePieceProto::Piece> pieces_;
    std::unordered_map<std::string, int> pieceToId_;  // keys in composed (NFC) form
    int maxPieceLength_ = 0;
};

}  // namespace ostrel
