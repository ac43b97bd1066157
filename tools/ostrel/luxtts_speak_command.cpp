#include "luxtts_speak_command.hpp"
#include "model_availability.hpp"

#include <optional>

#include "speak_command_support.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/TTS/LuxTts/G2p/LuxTtsG2p.hpp"
#include "speech/TTS/LuxTts/LuxTtsManager.hpp"

namespace ostrel::tool {

int luxTtsSpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::string> phonemes, reference, referencePhonemes, referenceText, variant;
    float speed = LuxTtsConstants::defaultSpeed;
    std::uint64_t seed = LuxTtsConstants::defaultSeed;
    speak::SpeakLine line(luxTtsSpeakUsage, false);
    line.withModelDir().withOffline().command()
        .text("--phonemes-in", phonemes, "phonemes", "speak these phonemes instead of TEXT")
        .text("--reference", reference, "a file", "the recording whose voice speaks")
        .text("--reference-text", referenceText, "words", "what the reference recording says")
        .text("--reference-phonemes", referencePhonemes, "phonemes", "the reference recording's phonemes")
        .text("--variant", variant, "a variant", "gpu or ane")
        .value("--speed", speak::positiveNumber(speed), "--speed needs a positive number", "a positive number",
               "how fast (1 is the voice's own pace)")
        .value("--seed", speak::seedNumber(seed), "--seed needs a non-negative whole number", "a whole number",
               "the noise seed");
    const auto usage = [&line](std::ostream& e, const std::string& problem) { return line.usageError(e, problem); };
    if (const auto status = line.parse(args, out, err)) return *status;
    if (variant && *variant != "gpu" && *variant != "ane") return usage(err, "unknown variant " + *variant);
    const auto& text = line.text;
    const auto& output = line.output;
    const bool offline = line.offline;
    const std::optional<std::string> modelDir =
        line.modelDir ? std::optional<std::string>(line.modelDir->string()) : std::nullopt;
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
        if (!speak::writeWav(err, output->string(), result.samples, result.sampleRate)) return 1;
        if (text) out << "phonemes: " << manager.englishG2p()->phonemize(*text) << "\n";
        out << "variant: " << manager.variant() << "\n"
            << "frames: prompt " << result.promptFrames << ", generated " << result.generatedFrames << "\n"
            << "wrote " << output->string() << ": " << result.samples.size() << " samples at " << result.sampleRate << " Hz ("
            << speak::formatSeconds(static_cast<double>(result.samples.size()) /
                                    static_cast<double>(result.sampleRate))
            << " s)\n";
    } catch (const std::exception& e) {
        return speak::failure(err, e);
    }
    return 0;
}

}  // namespace ostrel::tool
