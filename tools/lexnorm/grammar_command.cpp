#include "grammar_command.hpp"

#include "lexnorm.h"

#include <iostream>
#include <memory>

namespace lexnorm::cli {
namespace {

struct FreeString {
    void operator()(char* s) const { lexnorm_free_string(s); }
};

// False when the text is not valid UTF-8 (the library's only failure for a known language).
bool normalizeOne(const std::string& lang, const std::string& text, std::ostream& out, std::ostream& err) {
    std::unique_ptr<char, FreeString> spoken(lexnorm_tn_fst(text.c_str(), lang.c_str()));
    if (!spoken) {
        err << "lexnorm: the text is not valid UTF-8\n";
        return false;
    }
    out << spoken.get() << "\n";
    return true;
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
        return normalizeOne(lang, text, out, err) ? 0 : 1;
    }
    int status = 0;
    for (std::string line; std::getline(in, line);) {
        if (!normalizeOne(lang, line, out, err)) status = 1;
    }
    return status;
}

int runTnGrammar(const std::string& lang, int argc, char** argv) {
    return runTnGrammar(lang, argc, argv, std::cin, std::cout, std::cerr);
}

}  // namespace lexnorm::cli
