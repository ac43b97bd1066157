#include "itn_command.hpp"

#include "line_pieces.hpp"
#include "lexnorm.h"

#include <iostream>
#include <memory>
#include <string>
#include <string_view>

namespace lexnorm::cli {
namespace {

constexpr const char* kUsage =
    "usage: lexnorm itn [--sentence]\n"
    "Reads spoken English on standard input, one text per line, and writes its written form.\n"
    "  --sentence   read each line as a sentence (every expression in it is written)\n"
    "               instead of as one expression\n";

struct Freer {
    void operator()(char* s) const { lexnorm_free_string(s); }
};

}  // namespace

int runItn(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
    bool sentence = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--sentence") {
            sentence = true;
        } else if (arg == "-h" || arg == "--help") {
            out << kUsage;
            return 0;
        } else {
            err << "lexnorm itn: unknown option \"" << arg << "\"\n" << kUsage;
            return 2;
        }
    }
    int status = 0;
    std::string line;
    for (long number = 1; std::getline(in, line); ++number) {
        const auto written = convertPieces(line, [&](const std::string& piece) -> std::optional<std::string> {
            std::unique_ptr<char, Freer> w(sentence ? lexnorm_normalize_sentence(piece.c_str())
                                                    : lexnorm_normalize(piece.c_str()));
            if (!w) return std::nullopt;
            return std::string(w.get());
        });
        if (written) {
            out << *written << '\n';
        } else {
            // Keep the line so that output lines still match input lines.
            err << "lexnorm itn: line " << number << " is not valid UTF-8; written back unchanged\n";
            out << line << '\n';
            status = 1;
        }
    }
    out.flush();
    return status;
}

int runItn(int argc, char** argv) { return runItn(argc, argv, std::cin, std::cout, std::cerr); }

}  // namespace lexnorm::cli
