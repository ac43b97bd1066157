#pragma once
// The grammar normaliser: classify the text into tagged tokens, read each token
// out with the verbalize grammar (trying other orders of its fields), join,
// post-process, and give punctuation the spacing of the input.

#include "fst/Grammar.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace lexnorm::fst::driver {

struct Field;

// The value of one field of a tag text.
struct Val {
    enum class Kind { Str, Map, Flag };
    Kind kind = Kind::Str;
    std::string str;         // Kind::Str
    std::vector<Field> map;  // Kind::Map

    static Val Str(std::string s) { return Val{Kind::Str, std::move(s), {}}; }
    static Val Map(std::vector<Field> m) { return Val{Kind::Map, {}, std::move(m)}; }
    static Val Flag() { return Val{Kind::Flag, {}, {}}; }
};

struct Field {
    std::string key;
    Val value;
};

// Reads a tag text: keys, quoted values (raw, no escapes), braced nested
// values and the flag preserve_order.
class TagParser {
public:
    explicit TagParser(std::string_view utf8Text);
    std::vector<Field> fields();

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    char32_t cur() const { return text_[pos_]; }
    void skipWhiteSpace();
    std::u32string text_;
    size_t pos_ = 0;
};

// Every order of the fields: each field in turn taken to the front of every
// order of the rest (abc, acb, bac, bca, cab, cba).
std::vector<std::vector<Field>> perms(const std::vector<Field>& fields);
// Every candidate serialisation of the fields, as the verbalize grammar reads it.
std::vector<std::string> permute(const std::vector<Field>& fields);

// Restores the input's spacing around the ASCII punctuation the output shares with it.
std::string post_process_punct(std::string_view input, std::string_view output);

// The whole pipeline; `post` may be null. Always returns a text: the input
// unchanged when the grammars cannot read it.
std::string normalize(const Grammar& classify, const Grammar& verbalize, const Grammar* post,
                      std::string_view text, std::string_view separator);

}  // namespace lexnorm::fst::driver
