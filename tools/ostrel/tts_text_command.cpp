#include "tts_text_command.hpp"

#include <optional>

#include "speech/TTS/SSML/SSMLProcessor.hpp"
#include "speech/TTS/Shared/EnglishTextNormalizer.hpp"
#include "speech/TTS/Shared/PhonemeChunker.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"
#include "platform/ml/ModelConfiguration.hpp"

namespace ostrel::tool {

namespace {
constexpr const char* kUsage = "usage: ostrel tts-text TEXT [--ssml] [--max-chunk N] | --list-engines | --units FORM\n";

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + v[i];
    return s;
}
}  // namespace

int ttsTextCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::string> text;
    bool ssml = false;
    int maxChunk = 240;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--ssml") {
            ssml = true;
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
            try {
                maxChunk = std::stoi(args[++i]);
            } catch (const std::exception&) {
                maxChunk = 0;
            }
            if (maxChunk < 1) {
                err << "ostrel tts-text: --max-chunk needs a whole number of at least 1\n";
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
    return 0;
}

}  // namespace ostrel::tool
