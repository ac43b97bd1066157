#include "luxtts_speak_command.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/AtomicFile.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "speech/TTS/LuxTts/G2p/LuxTtsG2p.hpp"
#include "speech/TTS/LuxTts/LuxTtsManager.hpp"

namespace ostrel::tool {

namespace {

int usage(std::ostream& err, const std::string& problem) {
    err << "ostrel speak: " << problem << "\nusage:\n" << luxTtsSpeakUsage;
    return 2;
}

}  // namespace

bool isLuxTtsSpeak(const std::vector<std::string>& args) {
    bool lux = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--phonemes") return false;
        if (args[i] == "--engine" && i + 1 < args.size()) lux = args[i + 1] == "luxtts";
    }
    return lux;
}

int luxTtsSpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::string> text, phonemes, reference, referencePhonemes, referenceText, output, modelDir, variant;
    float speed = LuxTtsConstants::defaultSpeed;
    std::uint64_t seed = LuxTtsConstants::defaultSeed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--engine" && hasValue) {
            ++i;
        } else if (a == "--phonemes-in" && hasValue) {
            phonemes = args[++i];
        } else if (a == "--reference" && hasValue) {
            reference = args[++i];
        } else if (a == "--reference-text" && hasValue) {
            referenceText = args[++i];
        } else if (a == "--reference-phonemes" && hasValue) {
            referencePhonemes = args[++i];
        } else if ((a == "-o" || a == "--output") && hasValue) {
            output = args[++i];
        } else if (a == "--model-dir" && hasValue) {
            modelDir = args[++i];
        } else if (a == "--variant" && hasValue) {
            variant = args[++i];
            if (*variant != "gpu" && *variant != "ane") return usage(err, "unknown variant " + *variant);
        } else if (a == "--speed" && hasValue) {
            char* end = nullptr;
            const std::string& s = args[++i];
            speed = std::strtof(s.c_str(), &end);
            if (s.empty() || *end != '\0' || !(speed > 0.0f)) return usage(err, "--speed needs a positive number");
        } else if (a == "--seed" && hasValue) {
            char* end = nullptr;
            const std::string& s = args[++i];
            seed = std::strtoull(s.c_str(), &end, 10);
            if (s.empty() || s[0] == '-' || *end != '\0') return usage(err, "--seed needs a non-negative whole number");
        } else if (!text && !a.empty() && a[0] != '-') {
            text = a;
        } else {
            return usage(err, "unexpected argument " + a);
        }
    }
    if (!output) return usage(err, "-o OUT.wav is needed");
    if (!reference) return usage(err, "--reference REF.wav is needed");
    if (!text && !phonemes) return usage(err, "give TEXT or --phonemes-in PHONEMES");
    if (text && phonemes) return usage(err, "give TEXT or --phonemes-in PHONEMES, not both");
    if (text && !referenceText) return usage(err, "--reference-text WORDS (what the reference recording says) is needed");
    if (phonemes && !referencePhonemes) return usage(err, "--reference-phonemes PHONEMES is needed");

    try {
        LuxTtsManager manager(modelDir ? std::optional<std::filesystem::path>(*modelDir) : std::nullopt, variant);
        manager.initialize();
        const auto result = text ? manager.synthesizeText(*text, *reference, *referenceText, speed, seed)
                                 : manager.synthesize(*phonemes, *reference, *referencePhonemes, speed, seed);
        const auto wav = AudioWAV::data(result.samples, result.sampleRate, false);
        if (!platform::writeFileAtomically(*output, std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()))) {
            err << "ostrel speak: could not write " << *output << "\n";
            return 1;
        }
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f",
                      static_cast<double>(result.samples.size()) / static_cast<double>(result.sampleRate));
        if (text) out << "phonemes: " << manager.englishG2p()->phonemize(*text) << "\n";
        out << "variant: " << manager.variant() << "\n"
            << "frames: prompt " << result.promptFrames << ", generated " << result.generatedFrames << "\n"
            << "wrote " << *output << ": " << result.samples.size() << " samples at " << result.sampleRate << " Hz ("
            << seconds << " s)\n";
    } catch (const std::exception& e) {
        err << "ostrel speak: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace ostrel::tool
