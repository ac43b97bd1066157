#include "luxtts_speak_command.hpp"
#include "model_availability.hpp"

#include <optional>

#include "speak_command_support.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/TTS/LuxTts/G2p/LuxTtsG2p.hpp"
#include "speech/TTS/LuxTts/LuxTtsManager.hpp"

namespace ostrel::tool {

namespace {

int usage(std::ostream& err, const std::string& problem) { return speak::usageError(err, problem, luxTtsSpeakUsage); }

}  // namespace

int luxTtsSpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::string> phonemes, reference, referencePhonemes, referenceText, output, modelDir, variant;
    float speed = LuxTtsConstants::defaultSpeed;
    std::uint64_t seed = LuxTtsConstants::defaultSeed;
    bool offline = false;
    speak::TextArgument textArgument;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (textArgument.take(a)) {
            continue;
        } else if (a == "--engine" && hasValue) {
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
            if (!speak::parseNumber(args[++i], speed) || !(speed > 0.0f))
                return usage(err, "--speed needs a positive number");
        } else if (a == "--seed" && hasValue) {
            if (!speak::parseNumber(args[++i], seed)) return usage(err, "--seed needs a non-negative whole number");
        } else if (a == "--offline") {
            offline = true;
        } else {
            return usage(err, "unexpected argument " + a);
        }
    }
    const auto& text = textArgument.text();
    if (const auto problem = textArgument.problem(); !problem.empty()) return usage(err, problem);
    if (!output) return usage(err, "-o OUT.wav is needed");
    if (const auto problem = speak::outputProblem(*output); !problem.empty()) return speak::refused(err, problem);
    if (!reference) return usage(err, "--reference REF.wav is needed");
    if (!text && !phonemes) return usage(err, "give TEXT or --phonemes-in PHONEMES");
    if (text && phonemes) return usage(err, "give TEXT or --phonemes-in PHONEMES, not both");
    if (text && !referenceText) return usage(err, "--reference-text WORDS (what the reference recording says) is needed");
    if (phonemes && !referencePhonemes) return usage(err, "--reference-phonemes PHONEMES is needed");

    try {
        if (offline) HFClient::setOfflineMode(true);
        LuxTtsManager manager(modelDir ? std::optional<std::filesystem::path>(*modelDir) : std::nullopt, variant);
        fetching(ttsNeed(Repo::luxtts, modelDir ? std::optional<std::filesystem::path>(*modelDir) : std::nullopt),
                 [&] { manager.initialize(); });
        const auto result = text ? manager.synthesizeText(*text, *reference, *referenceText, speed, seed)
                                 : manager.synthesize(*phonemes, *reference, *referencePhonemes, speed, seed);
        if (!speak::writeWav(err, *output, result.samples, result.sampleRate)) return 1;
        if (text) out << "phonemes: " << manager.englishG2p()->phonemize(*text) << "\n";
        out << "variant: " << manager.variant() << "\n"
            << "frames: prompt " << result.promptFrames << ", generated " << result.generatedFrames << "\n"
            << "wrote " << *output << ": " << result.samples.size() << " samples at " << result.sampleRate << " Hz ("
            << speak::formatSeconds(static_cast<double>(result.samples.size()) /
                                    static_cast<double>(result.sampleRate))
            << " s)\n";
    } catch (const std::exception& e) {
        return speak::failure(err, e);
    }
    return 0;
}

}  // namespace ostrel::tool
