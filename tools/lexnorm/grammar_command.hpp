#pragma once
// `lexnorm tn --grammar <lang> [text...]`: the grammar normaliser on the
// command line. With text arguments, they are joined with spaces and
// normalised as one text; without, every line of standard input is.

#include <iosfwd>
#include <string>

namespace lexnorm::cli {

// argv holds the arguments after the language code. Returns the exit status.
int runTnGrammar(const std::string& lang, int argc, char** argv);
int runTnGrammar(const std::string& lang, int argc, char** argv, std::istream& in, std::ostream& out,
                 std::ostream& err);

}  // namespace lexnorm::cli
