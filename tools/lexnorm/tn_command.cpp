#include "tn_command.hpp"

#include "line_pieces.hpp"
#include "lexnorm.h"

#include "CommandLine.hpp"

#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lexnorm::cli {
namespace {

constexpr const char* kUsage =
    "usage: lexnorm tn [--sentence]\n"
    "Reads written English on standard input, one text per line, and writes its spoken form: each line as\n"
    "one expression, or with --sentence as a sentence in which every expression is spoken.\n";

struct Freer {
    void operator()(char* s) const { lexnorm_free_string(s); }
};

}  // namespace

int runTn(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
    bool sentence = false;
    cmdline::Command command("lexnorm tn", kUsage);
    command.flag("--sentence", sentence, "read each line as a sentence instead of as one expression");
    if (const auto status = command.parse(std::vector<std::string>(argv + 1, argv + argc), out, err)) return *status;
    int status = 0;
    std::string line;
    for (long number = 1; std::getline(in, line); ++number) {
        if (line.size() > LEXNORM_MAX_WRITTEN_BYTES) {
            err << "lexnorm tn: line " << number << " is longer than " << LEXNORM_MAX_WRITTEN_BYTES
                << " bytes; written back unchanged (split it into shorter lines)\n";
            out << line << '\n';
            status = 1;
            continue;
        }
        const auto spoken = convertPieces(line, [&](const std::string& piece) -> std::optional<std::string> {
            std::unique_ptr<char, Freer> s(sentence ? lexnorm_tn_normalize_sentence(piece.c_str())
                                                    : lexnorm_tn_normalize(piece.c_str()));
            if (!s) return std::nullopt;
            return std::string(s.get());
        });
        if (spoken) {
            out << *spoken << '\n';
        } else {
            // Keep the line so that output lines still match input lines.
            err << "lexnorm tn: line " << number << " is not valid UTF-8; written back unchanged\n";
            out << line << '\n';
            status = 1;
        }
    }
    out.flush();
    return status;
}

int runTn(int argc, char** argv) { return runTn(argc, argv, std::cin, std::cout, std::cerr); }

}  // namespace lexnorm::cli
