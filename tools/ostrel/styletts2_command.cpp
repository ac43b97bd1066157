#include "styletts2_command.hpp"
#include "model_availability.hpp"
#include "number_option.hpp"

#include <exception>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "speak_command_support.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Constants.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Manager.hpp"

namespace ostrel::tool {

int styleTTS2SpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::filesystem::path> reference;
    std::optional<std::string> alphaText, betaText, seedText;
    bool ipa = false;
    float alpha = StyleTTS2Constants::defaultAlpha, beta = StyleTTS2Constants::defaultBeta;
    std::uint64_t seed = 0;
    speak::SpeakLine line(styleTTS2Usage);
    line.withModelDir().withCpu().withOffline().command()
        .path("--reference", reference, "a file", "the recording whose style is spoken")
        .text("--alpha", alphaText, "a number from 0 to 1", "how much of the reference's timbre (0 to 1)")
        .text("--beta", betaText, "a number from 0 to 1", "how much of the reference's prosody (0 to 1)")
        .text("--seed", seedText, "a whole number", "the diffusion seed")
        .flag("--ipa", ipa, "TEXT is IPA phonemes");
    auto usage = [&](const std::string& problem) { return line.usageError(err, problem); };
    if (const auto status = line.parse(args, out, err)) return *status;
    for (const auto& [name, given, value] : {std::tuple{"--alpha", &alphaText, &alpha}, std::tuple{"--beta", &betaText, &beta}}) {
        if (!*given) continue;
        const auto v = numbers::finiteNumber(**given, 0.0, 1.0);
        if (!v) {
            err << "ostrel speak: " << name << " needs a number from 0 to 1\n";
            return 2;
        }
        *value = static_cast<float>(*v);
    }
    if (seedText) {
        const auto v = numbers::unsignedNumber(*seedText);
        if (!v) {
            err << "ostrel speak: --seed needs a whole number of at least 0\n";
            return 2;
        }
        seed = *v;
    }
    const auto& text = line.text;
    const auto& modelDir = line.modelDir;
    const bool cpu = line.cpu, offline = line.offline;
    const std::optional<std::filesystem::path> output =
        line.output ? std::optional<std::filesystem::path>(*line.output) : std::nullopt;
    if (!text) return usage("give TEXT");
    if (!reference) return usage("--reference REF.wav is needed");
    if (!output) return usage("-o OUT.wav is needed");
    if (const auto problem = speak::outputProblem(*output); !problem.empty()) return speak::refused(err, problem);

    try {
        if (offline) HFClient::setOfflineMode(true);
        StyleTTS2Manager manager(modelDir, cpu ? platform::ml::ComputeUnits::cpuOnly : platform::ml::ComputeUnits::all);
        manager.checkReferenceAudio(*reference);
        fetching(ttsNeed(Repo::styletts2, modelDir), [&] { manager.initialize(); });
        if (!ipa) out << "phonemes: " << manager.phonemize(*text) << "\n";
        const auto samples = ipa ? manager.synthesizeIpa(*text, *reference, alpha, beta, seed)
                                 : manager.synthesize(*text, *reference, alpha, beta, seed);
        if (!speak::writeWav(err, output->string(), samples, StyleTTS2Constants::sampleRate)) return 1;
        out << "wrote " << output->string() << ": " << samples.size() << " samples at "
            << StyleTTS2Constants::sampleRate << " Hz ("
            << speak::formatSeconds(static_cast<double>(samples.size()) / StyleTTS2Constants::sampleRate) << " s)\n";
        return 0;
    } catch (const std::exception& e) {
        return speak::failure(err, e);
    }
}

}  // namespace ostrel::tool
