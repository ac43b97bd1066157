#include "tts_text_command.hpp"
#include "number_option.hpp"

#include "pocket_tts_command.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "speech/TTS/G2P/G2PModel.hpp"
#include "speech/TTS/G2P/LexiconAssetCache.hpp"
#include "speech/TTS/G2P/MultilingualG2PModel.hpp"
#include "speech/TTS/SSML/SSMLProcessor.hpp"
#include "speech/TTS/Shared/EnglishTextNormalizer.hpp"
#include "speech/TTS/Shared/PhonemeChunker.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"
#include "platform/ml/ModelConfiguration.hpp"

namespace ostrel::tool {

namespace {
constexpr const char* kUsage =
    "usage: ostrel tts-text TEXT [--ssml] [--max-chunk N] [--lexicon DIR] [--g2p DIR [--language TAG]]\n"
    "       ostrel tts-text --list-engines | --units FORM\n"
    "       ostrel speak --phonemes TEXT [--engine NAME] [--lexicon DIR] [--g2p DIR]   (the same, by its other name)\n"
    "       ostrel speak TEXT --engine pocket-tts [--voice NAME | --clone REF.wav] [--stream] -o OUT.wav\n";

// Every token the lexicon file uses, for a run without a synthesiser's vocabulary.
std::set<std::string> lexiconTokens(const std::filesystem::path& dir) {
    std::set<std::string> tokens;
    try {
        std::ifstream in(dir / LexiconAssetCache::fileName, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const auto json = nlohmann::json::parse(buffer.str());
        for (const char* member : {"lower", "caseSensitive"})
            for (const auto& [word, list] : json.at(member).items())
                for (const auto& t : list) tokens.insert(t.get<std::string>());
    } catch (const std::exception&) {
        // The lexicon's own load reports what is wrong with the file.
    }
    return tokens;
}

// Words of the text: runs of characters between blanks, stripped of surrounding punctuation.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        const auto b = w.find_first_not_of(",.;:!?\"()");
        const auto e = w.find_last_not_of(",.;:!?\"()");
        if (b != std::string::npos) out.push_back(w.substr(b, e - b + 1));
    }
    return out;
}

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + v[i];
    return s;
}
}  // namespace

int ttsTextCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (wantsPocketTts(args)) return pocketTtsCommand(args, out, err);
    std::optional<std::string> text;
    bool ssml = false;
    int maxChunk = 240;
    std::optional<std::filesystem::path> lexiconDir;
    std::optional<std::filesystem::path> g2pDir;
    std::optional<MultilingualG2PLanguage> language;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--ssml") {
            ssml = true;
        } else if (a == "--phonemes") {
            // What every run prints already; kept so `speak --phonemes TEXT` reads as it says.
        } else if (a == "--engine" && i + 1 < args.size()) {
            const std::string name = args[++i];
            bool known = false;
            for (auto b : allTtsBackends) known = known || toString(b) == name;
            if (!known) {
                err << "ostrel tts-text: unknown engine " << name << " (ostrel speak --list-engines lists them)\n";
                return 2;
            }
        } else if (a == "--list-engines") {
            for (auto b : allTtsBackends) out << toString(b) << "\n";
            return 0;
        } else if (a == "--units" && i + 1 < args.size()) {
            const auto preset = tts_compute_unit_preset::fromCliValue(args[++i]);
            if (!preset) {
                err << "ostrel tts-text: unknown compute units " << args[i] << "\n";
                return 2;
            }
            const auto units = tts_compute_unit_preset::uniformUnits(*preset);
            out << "preset: " << tts_compute_unit_preset::rawValue(*preset) << " ("
                << tts_compute_unit_preset::cliValue(*preset) << ")\nunits: "
                << (units ? platform::ml::toString(*units) : std::string("per model")) << "\n";
            return 0;
        } else if (a == "--max-chunk" && i + 1 < args.size()) {
            const auto n = numbers::wholeNumber(args[++i], 1, INT32_MAX);
            if (!n) {
                err << "ostrel tts-text: " << numbers::wholeNumberNeeded("--max-chunk", 1, INT32_MAX) << "\n";
                return 2;
            }
            maxChunk = static_cast<int>(*n);
        } else if (a == "--lexicon" && i + 1 < args.size()) {
            lexiconDir = args[++i];
        } else if (a == "--g2p" && i + 1 < args.size()) {
            g2pDir = args[++i];
        } else if (a == "--language" && i + 1 < args.size()) {
            language = multilingual_g2p_language::fromRawValue(args[++i]);
            if (!language) {
                err << "ostrel tts-text: unknown language " << args[i] << "\n";
                return 2;
            }
        } else if (!text && (a.empty() || a[0] != '-')) {
            text = a;
        } else {
            err << kUsage;
            return 2;
        }
    }
    if (!text) {
        err << kUsage;
        return 2;
    }
    std::string working = *text;
    if (ssml) {
        const auto result = SSMLProcessor::process(working);
        working = result.text;
        out << "ssml: " << working << "\n";
        for (const auto& o : result.phoneticOverrides)
            out << "override: word " << o.wordIndex << " \"" << o.word << "\" -> " << join(o.tokens) << "\n";
    }
    const std::string speakable = EnglishTextNormalizer::normalizeForFrontend(working);
    out << "text: " << speakable << "\n";
    for (const auto& chunk : PhonemeChunker::chunk(speakable, maxChunk)) out << "chunk: " << chunk << "\n";
    if (!lexiconDir && !g2pDir) return 0;
    try {
        LexiconAssetCache lexicon;
        if (lexiconDir) lexicon.ensureLoaded(*lexiconDir, lexiconTokens(*lexiconDir));
        const auto lex = lexicon.lexicons();
        std::optional<G2PModel> english;
        std::optional<MultilingualG2PModel> multilingual;
        if (g2pDir && language) multilingual.emplace(*g2pDir);
        else if (g2pDir) english.emplace(*g2pDir);
        for (const auto& word : words(speakable)) {
            std::optional<std::vector<std::string>> tokens;
            std::string source = "lexicon";
            if (auto it = lex.caseSensitive.find(word); it != lex.caseSensitive.end()) tokens = it->second;
            else if (auto lt = lex.word.find(lower(word)); lt != lex.word.end()) tokens = lt->second;
            if (!tokens && english) {
                tokens = english->phonemize(lower(word));
                source = "g2p";
            } else if (!tokens && multilingual) {
                tokens = multilingual->phonemize(word, *language);
                source = "g2p";
            }
            if (tokens) {
                std::string joined;
                for (const auto& t : *tokens) joined += t;
                out << "phonemes: " << word << " -> " << joined << " (" << source << ")\n";
            } else {
                out << "phonemes: " << word << " -> ? (unknown)\n";
            }
        }
    } catch (const std::exception& e) {
        err << "ostrel tts-text: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace ostrel::tool
