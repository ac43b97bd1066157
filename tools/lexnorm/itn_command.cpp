#include "itn_command.hpp"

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
    "usage: lexnorm itn [--sentence]\n"
    "Reads spoken English on standard input, one text per line, and writes its written form: each line as\n"
    "one expression, or with --sentence as a sentence in which every expression is written.\n";

struct Freer {
    void operator()(char* s) const { lexnorm_free_string(s); }
};

}  // namespace

int runItn(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
    bool sentence = false;
    cmdline::Command command("lexnorm itn", kUsage);
    command.flag("--sentence", sentence, "read each line as a sentence instead of as one expression");
    if (const auto status = command.parse(std::vector<std::string>(argv + 1, argv + argc), out, err)) return *status;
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
