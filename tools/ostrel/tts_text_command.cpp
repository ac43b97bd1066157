#include "tts_text_command.hpp"
#include "number_option.hpp"
#include "speak_command_support.hpp"
#include "command_usage.hpp"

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
#include "speech/TTS/KokoroAne/G2P/English/KokoroAneEnglishPhonemizer.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"
#include "speech/TTS/KokoroAne/KokoroAneText.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"
#include "speech/TTS/SSML/SSMLProcessor.hpp"
#include "speech/TTS/Shared/EnglishTextNormalizer.hpp"
#include "speech/TTS/Shared/PhonemeChunker.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"
#include "platform/ml/ModelConfiguration.hpp"

namespace ostrel::tool {

namespace {
constexpr const char* kUsage =
    "usage: ostrel tts-text [--] TEXT [--ssml] [--max-chunk N] [--lexicon DIR] [--g2p DIR [--language TAG]]\n"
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

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + v[i];
    return s;
}
}  // namespace

int ttsTextCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   std::string_view command) {
    bool ssml = false, phonemes = false, listEngines = false;
    int maxChunk = 240;
    std::optional<std::filesystem::path> lexiconDir;
    std::optional<std::filesystem::path> g2pDir;
    std::optional<MultilingualG2PLanguage> language;
    std::optional<std::string> engine, units, maxChunkText, languageName;
    std::vector<std::string> texts;
    // Run as `ostrel speak` (no engine, or --phonemes), a usage error shows speak's usage.
    const std::string usage = command == "ostrel speak" ? commandUsage("speak") : std::string(kUsage);
    cmdline::Command line(std::string(command), usage);
    line.unknownOption("unexpected argument ")
        .flag("--ssml", ssml, "TEXT is SSML")
        .flag("--phonemes", phonemes, "print the phonemes (what every run prints)")
        .text("--engine", engine, "a name", "the synthesiser whose front end reads TEXT")
        .flag("--list-engines", listEngines, "list the synthesisers")
        .text("--units", units, "a form", "print the compute units of a preset")
        .text("--max-chunk", maxChunkText, "a whole number", "the most phonemes in one chunk")
        .path("--lexicon", lexiconDir, "a folder", "the pronunciation lexicon in DIR")
        .path("--g2p", g2pDir, "a folder", "the grapheme-to-phoneme model in DIR")
        .text("--language", languageName, "a language", "the grapheme-to-phoneme model's language")
        .positionals("TEXT", texts, SIZE_MAX, {}, "the text");
    if (const auto status = line.parse(args, out, err)) return *status;
    if (engine && !speak::engineNamed(*engine)) {
        err << command << ": " << speak::unknownEngine(*engine) << "\n";
        return 2;
    }
    if (listEngines) {
        for (const auto& e : speak::engineNames) out << e.name << "\n";
        return 0;
    }
    if (units) {
        const auto preset = tts_compute_unit_preset::fromCliValue(*units);
        if (!preset) {
            err << command << ": unknown compute units " << *units << "\n";
            return 2;
        }
        const auto uniform = tts_compute_unit_preset::uniformUnits(*preset);
        out << "preset: " << tts_compute_unit_preset::rawValue(*preset) << " ("
            << tts_compute_unit_preset::cliValue(*preset) << ")\nunits: "
            << (uniform ? platform::ml::toString(*uniform) : std::string("per model")) << "\n";
        return 0;
    }
    if (maxChunkText) {
        const auto n = numbers::wholeNumber(*maxChunkText, 1, INT32_MAX);
        if (!n) {
            err << command << ": " << numbers::wholeNumberNeeded("--max-chunk", 1, INT32_MAX) << "\n";
            return 2;
        }
        maxChunk = static_cast<int>(*n);
    }
    if (languageName) {
        language = multilingual_g2p_language::fromRawValue(*languageName);
        if (!language) {
            err << command << ": unknown language " << *languageName << "\n";
            return 2;
        }
    }
    if (const auto problem = speak::textProblem(texts); !problem.empty()) return line.usageError(err, problem);
    if (texts.empty()) return line.usageError(err, "give TEXT");
    const std::optional<std::string> text = texts.front();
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
        if (lexiconDir) {
            try {
                lexicon.ensureLoaded(*lexiconDir, lexiconTokens(*lexiconDir));
            } catch (const std::exception& e) {
                // The library's reason names the file it wanted; the line adds the folder looked in.
                err << command << ": " << lexiconDir->string() << ": " << e.what() << "\n";
                return 1;
            }
        }
        auto lex = lexicon.lexicons();
        std::optional<G2PModel> english;
        std::optional<MultilingualG2PModel> multilingual;
        if (g2pDir && language) multilingual.emplace(*g2pDir);
        else if (g2pDir) english.emplace(*g2pDir);
        // Each word as Kokoro's English front end resolves it: the letter-name words, the
        // case-sensitive entries, the lower-case ones, short capitals spelled as letters, hyphenated
        // pieces, then the grapheme-to-phoneme model.
        const KokoroAneEnglishPhonemizer phonemizer{std::move(lex.word), std::move(lex.caseSensitive), {}, {}};
        bool modelAsked = false;
        KokoroAneEnglishPhonemizer::Fallback fallback;
        if (english || multilingual)
            fallback = [&](const std::string& key) -> std::optional<std::vector<std::string>> {
                modelAsked = true;
                return english ? english->phonemize(key) : multilingual->phonemize(key, *language);
            };
        const auto tokens = KokoroAneEnglishPhonemizer::splitWords(KokoroAneEnglishPhonemizer::normalizeApostrophes(speakable));
        for (const auto& word : tokens) {
            if (tts_text::graphemes(word).size() == 1 && !kokoro_ane_text::isLetter(word) &&
                !kokoro_ane_text::isNumber(word))
                continue;  // punctuation
            modelAsked = false;
            std::optional<std::string> phonemes;
            try {
                phonemes = phonemizer.phonemize(word, fallback);
            } catch (const KokoroAneError&) {
                // nothing resolves the word
            }
            if (phonemes)
                out << "phonemes: " << word << " -> " << *phonemes << " (" << (modelAsked ? "g2p" : "lexicon") << ")\n";
            else
                out << "phonemes: " << word << " -> ? (unknown)\n";
        }
    } catch (const std::exception& e) {
        err << command << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace ostrel::tool
