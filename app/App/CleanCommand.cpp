#include "app/App/CleanCommand.hpp"

#include "CommandLine.hpp"

#include "app/Store/DictionaryStore.hpp"
#include "app/Support/Paths.hpp"
#include "app/Support/Prefs.hpp"
#include "app/Text/Cleanup.hpp"
#include "platform/Error.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace wendlow {

namespace {

constexpr const char* cleanUsage =
    "usage: wendlow clean [--style-json FILE]\n"
    "Cleans recognised text from standard input, one dictation a line, and prints the typed text, one\n"
    "result a line (line breaks inside a result as \\n).\n";

template <class E>
E styleCase(const nlohmann::json& value, const std::string& key) {
    if (value.is_string())
        if (auto e = fromString<E>(value.get<std::string>())) return *e;
    std::string names;
    for (auto c : allCases<E>()) names += (names.empty() ? "" : ", ") + toString(c);
    throw platform::Error("style key \"" + key + "\" must be one of " + names);
}

bool styleFlag(const nlohmann::json& value, const std::string& key) {
    if (!value.is_boolean()) throw platform::Error("style key \"" + key + "\" must be true or false");
    return value.get<bool>();
}

// One result on one line.
std::string oneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

}  // namespace

Style styleFromJSON(const std::string& json, Style base) {
    const auto value = nlohmann::json::parse(json, nullptr, false);
    if (value.is_discarded() || !value.is_object()) throw platform::Error("the style file is not a JSON object");
    for (const auto& [name, v] : value.items()) {
        std::string key = name;
        if (key.rfind("style.", 0) == 0) key = key.substr(6);
        if (key == "casing") base.casing = styleCase<Style::Casing>(v, name);
        else if (key == "punctuation") base.punctuation = styleCase<Style::Punctuation>(v, name);
        else if (key == "tone") base.tone = styleCase<Style::Tone>(v, name);
        else if (key == "removeFillers") base.removeFillers = styleFlag(v, name);
        else if (key == "fixStutters") base.fixStutters = styleFlag(v, name);
        else throw platform::Error("unknown style key \"" + name + "\"");
    }
    return base;
}

int runClean(const CleanOptions& options, std::istream& in, std::ostream& out, std::ostream& err) {
    Prefs::registerDefaults();
    auto settings = Cleanup::Settings::fromPrefs();
    if (options.styleFile) {
        std::ifstream file(*options.styleFile, std::ios::binary);
        if (!file) {
            err << "cannot read " << options.styleFile->string() << "\n";
            return 1;
        }
        std::ostringstream text;
        text << file.rdbuf();
        try {
            settings.style = styleFromJSON(text.str(), settings.style);
        } catch (const std::exception& e) {
            err << options.styleFile->string() << ": " << e.what() << "\n";
            return 1;
        }
    }
    const auto dictionary = DictionaryStore::loadTerms(Paths::dictionary());
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out << oneLine(Cleanup::run(Transcript{line, {}}, settings, Cleaner::Context{}, dictionary)) << "\n";
        out.flush();
    }
    return 0;
}

int runCleanCommand(int argc, char** argv) {
    CleanOptions options;
    cmdline::Command command("wendlow clean", cleanUsage);
    command.path("--style-json", options.styleFile, "a file", "the writing style of FILE instead of the stored one");
    if (const auto status = command.parse(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr))
        return *status;
    return runClean(options, std::cin, std::cout, std::cerr);
}

}  // namespace wendlow
