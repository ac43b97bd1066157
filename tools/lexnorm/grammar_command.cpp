#include "grammar_command.hpp"

#include "line_pieces.hpp"
#include "lexnorm.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace lexnorm::cli {
namespace {

struct FreeString {
    void operator()(char* s) const { lexnorm_free_string(s); }
};

// The spoken form, or no result when the text is not valid UTF-8 (the library's only failure
// for a known language).
std::optional<std::string> spokenForm(const std::string& lang, const std::string& text) {
    return convertPieces(text, [&](const std::string& piece) -> std::optional<std::string> {
        std::unique_ptr<char, FreeString> s(lexnorm_tn_fst(piece.c_str(), lang.c_str()));
        if (!s) return std::nullopt;
        return std::string(s.get());
    });
}

}  // namespace

int runTnGrammar(const std::string& lang, int argc, char** argv, std::istream& in, std::ostream& out,
                 std::ostream& err) {
    // The language is checked once up front so that a bad code is reported as such.
    std::unique_ptr<char, FreeString> probe(lexnorm_tn_fst("", lang.c_str()));
    if (!probe) {
        err << "lexnorm: unknown grammar language \"" << lang << "\" (one of en, de, es, fr, hi, ja, zh)\n";
        return 2;
    }
    if (argc > 0) {
        std::string text;
        for (int i = 0; i < argc; ++i) {
            if (i) text += " ";
            text += argv[i];
        }
        if (text.size() > LEXNORM_MAX_WRITTEN_BYTES) {
            err << "lexnorm: the text is longer than " << LEXNORM_MAX_WRITTEN_BYTES
                << " bytes (split it into shorter texts)\n";
            return 1;
        }
        const auto spoken = spokenForm(lang, text);
        if (!spoken) {
            err << "lexnorm: the text is not valid UTF-8\n";
            return 1;
        }
        out << *spoken << "\n";
        return 0;
    }
    int status = 0;
    std::string line;
    for (long number = 1; std::getline(in, line); ++number) {
        if (line.size() > LEXNORM_MAX_WRITTEN_BYTES) {
            err << "lexnorm tn: line " << number << " is longer than " << LEXNORM_MAX_WRITTEN_BYTES
                << " bytes; written back unchanged (split it into shorter lines)\n";
            out << line << "\n";
            status = 1;
            continue;
        }
        if (const auto spoken = spokenForm(lang, line)) {
            out << *spoken << "\n";
        } else {
            // Keep the line so that output lines still match input lines.
            err << "lexnorm tn: line " << number << " is not valid UTF-8; written back unchanged\n";
            out << line << "\n";
            status = 1;
        }
    }
    out.flush();
    return status;
}

int runTnGrammar(const std::string& lang, int argc, char** argv) {
    return runTnGrammar(lang, argc, argv, std::cin, std::cout, std::cerr);
}

}  // namespace lexnorm::cli
