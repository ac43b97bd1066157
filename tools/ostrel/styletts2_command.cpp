#include "styletts2_command.hpp"
#include "model_availability.hpp"
#include "number_option.hpp"

#include <exception>
#include <filesystem>
#include <fstream>

#include "speak_command_support.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Constants.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Manager.hpp"

namespace ostrel::tool {

int styleTTS2SpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::filesystem::path> reference, output, modelDir;
    bool ipa = false, cpu = false, offline = false;
    float alpha = StyleTTS2Constants::defaultAlpha, beta = StyleTTS2Constants::defaultBeta;
    std::uint64_t seed = 0;
    speak::TextArgument textArgument;
    auto usage = [&](const std::string& problem) { return speak::usageError(err, problem, styleTTS2Usage); };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (textArgument.take(a)) {
            continue;
        } else if (a == "--engine" && hasValue) {
            ++i;
        } else if (a == "--reference" && hasValue) {
            reference = args[++i];
        } else if ((a == "-o" || a == "--output") && hasValue) {
            output = args[++i];
        } else if (a == "--model-dir" && hasValue) {
            modelDir = args[++i];
        } else if ((a == "--alpha" || a == "--beta") && hasValue) {
            const auto v = numbers::finiteNumber(args[++i], 0.0, 1.0);
            if (!v) {
                err << "ostrel speak: " << a << " needs a number from 0 to 1\n";
                return 2;
            }
            (a == "--alpha" ? alpha : beta) = static_cast<float>(*v);
        } else if (a == "--seed" && hasValue) {
            const auto v = numbers::unsignedNumber(args[++i]);
            if (!v) {
                err << "ostrel speak: --seed needs a whole number of at least 0\n";
                return 2;
            }
            seed = *v;
        } else if (a == "--ipa") {
            ipa = true;
        } else if (a == "--cpu") {
            cpu = true;
        } else if (a == "--offline") {
            offline = true;
        } else {
            return usage("unexpected argument " + a);
        }
    }
    const auto& text = textArgument.text();
    if (const auto problem = textArgument.problem(); !problem.empty()) return usage(problem);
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
