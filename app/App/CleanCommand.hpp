#pragma once

#include "app/Support/Style.hpp"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace wendlow {

// `wendlow clean [--style-json FILE]`: reads recognised text, one dictation a line, on
// standard input and prints, one result a line, the text the cleanup stages make of each
// (every stage after recognition, with the stored settings and dictionary, or the style
// of FILE in place of the stored style). Line breaks inside a result are written as "\n"
// and a backslash as "\\", so that each result stays on one line. No desktop is started.
struct CleanOptions {
    std::optional<std::filesystem::path> styleFile;
};

// argv[0] is "clean". Exit status 0, 1 when the style file cannot be used (message on
// standard error), 2 for a usage error.
int runCleanCommand(int argc, char** argv);

int runClean(const CleanOptions& options, std::istream& in, std::ostream& out, std::ostream& err);

// The style of a style file: a JSON object whose keys ("casing", "punctuation", "tone",
// "removeFillers", "fixStutters", each also under its preference name "style.<key>")
// replace those of `base`. Throws platform::Error with a readable message otherwise.
Style styleFromJSON(const std::string& json, Style base);

}  // namespace wendlow
