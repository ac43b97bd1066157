#include "styletts2_command.hpp"
#include "model_availability.hpp"
#include "number_option.hpp"

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>

#include "speak_command_support.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Constants.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Manager.hpp"

namespace ostrel::tool {

namespace {

// A number from 0 to 1, for the style mixes.
std::function<bool(const std::string&)> unitNumber(float& value) {
    return [&value](const std::string& s) {
        const auto v = numbers::finiteNumber(s, 0.0, 1.0);
        if (v) value = static_cast<float>(*v);
        return v.has_value();
    };
}

}  // namespace

int styleTTS2SpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::filesystem::path> reference;
    bool ipa = false;
    float alpha = StyleTTS2Constants::defaultAlpha, beta = StyleTTS2Constants::defaultBeta;
    std::uint64_t seed = 0;
    speak::SpeakLine line(styleTTS2Usage);
    line.withModelDir().withCpu().withOffline().command()
        .path("--reference", reference, "a file", "the recording whose style is spoken")
        .value("--alpha", unitNumber(alpha), "--alpha needs a number from 0 to 1", "a number",
               "how much of the reference's timbre (0 to 1)")
        .value("--beta", unitNumber(beta), "--beta needs a number from 0 to 1", "a number",
               "how much of the reference's prosody (0 to 1)")
        .value("--seed", speak::seedNumber(seed), "--seed needs a whole number of at least 0", "a whole number",
               "the diffusion seed")
        .flag("--ipa", ipa, "TEXT is IPA phonemes");
    auto usage = [&](const std::string& problem) { return line.usageError(err, problem); };
    if (const auto status = line.parse(args, out, err)) return *status;
    const auto& text = line.text;
    const auto& modelDir = line.modelDir;
    const bool cpu = line.cpu, offline = line.offline;
    const auto& output = line.output;
    if (!reference) return usage("--reference REF.wav is needed");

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
