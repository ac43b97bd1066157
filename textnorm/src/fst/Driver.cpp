#include "fst/Driver.hpp"

#include "fst/Engine.hpp"
#include "fst/Utf8.hpp"

#include <algorithm>
#include <optional>

namespace lexnorm::fst::driver {
namespace {

bool isKeyChar(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
}
bool isAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

constexpr std::string_view kPreserveOrder = "preserve_order";

std::string collapseSpaces(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out.push_back(c);
    }
    return out;
}

std::string trimWhiteSpace(std::string_view s) {
    std::u32string u = utf8::decode(s);
    size_t b = 0, e = u.size();
    while (b < e && utf8::isWhiteSpace(u[b])) ++b;
    while (e > b && utf8::isWhiteSpace(u[e - 1])) --e;
    return utf8::encode(std::u32string_view(u).substr(b, e - b));
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(s, pos, hit - pos);
        out.append(to);
    }
    out.append(s, pos);
    s = std::move(out);
}

}  // namespace

TagParser::TagParser(std::string_view utf8Text) : text_(utf8::decode(utf8Text)) {}

void TagParser::skipWhiteSpace() {
    while (!atEnd() && utf8::isWhiteSpace(cur())) ++pos_;
}

std::vector<Field> TagParser::fields() {
    std::vector<Field> out;
    for (;;) {
        skipWhiteSpace();
        if (atEnd() || cur() == U'}') return out;
        const size_t keyStart = pos_;
        while (!atEnd() && isKeyChar(cur())) ++pos_;
        if (pos_ == keyStart) return out;
        std::string key = utf8::encode(std::u32string_view(text_).substr(keyStart, pos_ - keyStart));
        skipWhiteSpace();
        if (key == kPreserveOrder) {
            if (!atEnd() && cur() == U':') ++pos_;
            skipWhiteSpace();
            while (!atEnd() && isAsciiLetter(cur())) ++pos_;
            out.push_back(Field{std::move(key), Val::Flag()});
            continue;
        }
        if (!atEnd() && cur() == U':') {
            ++pos_;
            skipWhiteSpace();
            if (!atEnd() && cur() == U'"') ++pos_;
            std::u32string value;
            while (!atEnd()) {
                const char32_t c = cur();
                ++pos_;
                // A quote ends the value only before a space or the end of the text.
                if (c == U'"' && (atEnd() || cur() == U' ')) break;
                value.push_back(c);
            }
            out.push_back(Field{std::move(key), Val::Str(utf8::encode(value))});
            continue;
        }
        if (!atEnd() && cur() == U'{') ++pos_;
        std::vector<Field> nested = fields();
        skipWhiteSpace();
        if (!atEnd() && cur() == U'}') ++pos_;
        out.push_back(Field{std::move(key), Val::Map(std::move(nested))});
    }
}

std::vector<std::vector<Field>> perms(const std::vector<Field>& fields) {
    if (fields.size() < 2) return {fields};
    std::vector<std::vector<Field>> out;
    for (size_t j = 0; j < fields.size(); ++j) {
        std::vector<Field> rest;
        rest.reserve(fields.size() - 1);
        for (size_t k = 0; k < fields.size(); ++k) {
            if (k != j) rest.push_back(fields[k]);
        }
        for (std::vector<Field>& order : perms(rest)) {
            order.insert(order.begin(), fields[j]);
            out.push_back(std::move(order));
        }
    }
    return out;
}

std::vector<std::string> permute(const std::vector<Field>& fields) {
    const bool keepOrder =
        std::any_of(fields.begin(), fields.end(), [](const Field& f) { return f.key == kPreserveOrder; });
    const std::vector<std::vector<Field>> orders = keepOrder ? std::vector<std::vector<Field>>{fields} : perms(fields);
    std::vector<std::string> out;
    for (const std::vector<Field>& order : orders) {
        std::vector<std::string> built{""};
        for (const Field& f : order) {
            switch (f.value.kind) {
                case Val::Kind::Str:
                    for (std::string& p : built) p += f.key + ": \"" + f.value.str + "\" ";
                    break;
                case Val::Kind::Flag:
                    for (std::string& p : built) p += f.key + ": true ";
                    break;
                case Val::Kind::Map: {
                    const std::vector<std::string> inner = permute(f.value.map);
                    std::vector<std::string> next;
                    next.reserve(built.size() * inner.size());
                    for (const std::string& p : built) {
                        for (const std::string& r : inner) next.push_back(p + " " + f.key + " { " + r + " } ");
                    }
                    built = std::move(next);
                    break;
                }
            }
        }
        for (std::string& p : built) out.push_back(std::move(p));
    }
    return out;
}

namespace {

// One character of the output as the punctuation pass edits it: the character
// (or none, once cleared) followed by the spaces the pass has added. A mark stays
// that mark when a blank has been added after it, so a later mark of the sentence
// still finds it (and reads it as its neighbour).
struct OutChar {
    char32_t c = 0;
    bool kept = true;
    uint32_t spaces = 0;

    bool isSpace() const { return kept ? (c == U' ' && spaces == 0) : spaces == 1; }  // exactly " "
    bool is(char32_t x) const { return x == U' ' ? isSpace() : kept && c == x; }
};

}  // namespace

std::string post_process_punct(std::string_view inputText, std::string_view output) {
    std::string input(inputText);
    if (input.find("``") != std::string::npos && output.find("``") == std::string_view::npos) {
        replaceAll(input, "``", "\"");
    }
    const std::u32string I = utf8::decode(input);
    std::vector<OutChar> O;
    const std::u32string decodedOutput = utf8::decode(output);
    O.reserve(decodedOutput.size());
    for (char32_t c : decodedOutput) O.push_back(OutChar{c});
    // The ASCII marks in ascending order, then the opening and closing marks of the languages
    // written with blanks (¡5!, ¿5?, «5», „5“, ‚5‘, ‹5›, ”5”, ’5’), which come out of the
    // sentence with a blank on each side like any other mark.
    std::u32string marks;
    for (char32_t P = 0x21; P <= 0x7E; ++P) {
        if ((P <= 0x2F) || (P >= 0x3A && P <= 0x40) || (P >= 0x5B && P <= 0x60) || P >= 0x7B) marks.push_back(P);
    }
    marks += U"\u00A1\u00BF\u00AB\u00BB\u201E\u201C\u201D\u201A\u2018\u2019\u2039\u203A";
    const size_t nI = I.size(), nO = O.size();
    for (const char32_t P : marks) {
        if (I.find(P) == std::u32string::npos) continue;
        const auto isP = [P](const OutChar& o) { return o.is(P); };
        const auto inI = static_cast<size_t>(std::count(I.begin(), I.end(), P));
        const auto inO = static_cast<size_t>(std::count_if(O.begin(), O.end(), isP));
        const bool equal = inI == inO;
        size_t i = 0, o = 0;
        for (;;) {
            const size_t ni = I.find(P, i);
            if (ni == std::u32string::npos || o >= nO) break;
            const auto no = std::find_if(O.begin() + static_cast<std::ptrdiff_t>(o), O.end(), isP);
            if (no == O.end()) break;
            o = static_cast<size_t>(no - O.begin());
            i = ni;
            // Checked reads, here and below: a neighbour past either end is a fault, never a character.
            const bool valid = (o > 0 && i > 0 && O.at(o - 1).is(I.at(i - 1))) ||
                               (o + 1 < nO && i + 1 < nI && O.at(o + 1).is(I.at(i + 1)));
            if (!equal && !valid) {
                ++i;
                continue;
            }
            if (i > 0 && o > 0) {
                if (O.at(o - 1).isSpace() && I.at(i - 1) != U' ') {
                    O.at(o - 1) = OutChar{0, false, 0};
                } else if (!O.at(o - 1).isSpace() && I.at(i - 1) == U' ') {
                    ++O.at(o - 1).spaces;
                }
            }
            if (i + 1 < nI && o + 1 < nO) {
                if (O.at(o + 1).isSpace() && I.at(i + 1) != U' ') {
                    O.at(o + 1) = OutChar{0, false, 0};
                } else if (!O.at(o + 1).isSpace() && I.at(i + 1) == U' ') {
                    ++O.at(o).spaces;
                }
            }
            ++o;
            ++i;
        }
    }
    std::string joined;
    joined.reserve(output.size() + 16);
    for (const OutChar& o : O) {
        if (o.kept) utf8::append(joined, o.c);
        joined.append(o.spaces, ' ');
    }
    return collapseSpaces(joined);
}

std::string normalize(const Grammar& classify, const Grammar& verbalize, const Grammar* post,
                      std::string_view text, std::string_view separator) {
    const std::optional<std::string> tagged = engine::apply(classify, text);
    if (!tagged) return std::string(text);
    const std::vector<Field> tokens = TagParser(*tagged).fields();
    // A token that no order of its fields reads out is dropped: its neighbours' separators
    // then run together and are collapsed below.
    std::string joined;
    for (size_t t = 0; t < tokens.size(); ++t) {
        std::optional<std::string> spoken;
        for (const std::string& candidate : permute({tokens[t]})) {
            spoken = engine::apply(verbalize, candidate);
            if (spoken) break;
        }
        if (t > 0) joined += separator;
        if (spoken) joined += *spoken;
    }
    std::string result = trimWhiteSpace(collapseSpaces(joined));
    if (post != nullptr) {
        if (std::optional<std::string> mended = engine::apply(*post, result)) result = std::move(*mended);
    }
    for (auto [from, to] : {std::pair<std::string_view, std::string_view>{" .", "."}, {" ,", ","}, {" !", "!"},
                            {" ?", "?"}, {" ;", ";"}, {" :", ":"}}) {
        replaceAll(result, from, to);
    }
    return post_process_punct(text, result);
}

}  // namespace lexnorm::fst::driver
