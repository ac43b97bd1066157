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

namespace {

// `--phonemes` keeps the front end's phoneme listing, whatever engine it names.
bool namesStyleTTS2(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a == "--phonemes") return false;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--engine") return args[i + 1] == "styletts2";
    return false;
}

}  // namespace

std::optional<int> styleTTS2SpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (!namesStyleTTS2(args)) return std::nullopt;
    std::optional<std::string> text;
    std::optional<std::filesystem::path> reference, output, modelDir;
    bool ipa = false, cpu = false, offline = false;
    float alpha = StyleTTS2Constants::defaultAlpha, beta = StyleTTS2Constants::defaultBeta;
    std::uint64_t seed = 0;
    auto usage = [&] {
        err << "usage:\n" << styleTTS2Usage;
        return 2;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--engine" && hasValue) {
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
        } else if (!text && (a.empty() || a[0] != '-')) {
            text = a;
        } else {
            return usage();
        }
    }
    if (!text || !reference || !output) return usage();

    try {
        if (offline) HFClient::setOfflineMode(true);
        StyleTTS2Manager manager(modelDir, cpu ? platform::ml::ComputeUnits::cpuOnly : platform::ml::ComputeUnits::all);
        fetching(ttsNeed(Repo::styletts2, modelDir), [&] { manager.initialize(); });
        if (!ipa) out << "phonemes: " << manager.phonemize(*text) << "\n";
        const auto samples = ipa ? manager.synthesizeIpa(*text, *reference, alpha, beta, seed)
                                 : manager.synthesize(*text, *reference, alpha, beta, seed);
        const auto bytes = AudioWAV::data(samples, StyleTTS2Constants::sampleRate, false);
        std::ofstream file(*output, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file.close();
        if (!file) {
            err << "ostrel speak: cannot write " << output->string() << "\n";
            return 1;
        }
        out << "wrote " << output->string() << ": " << samples.size() << " samples at "
            << StyleTTS2Constants::sampleRate << " Hz ("
            << speak::formatSeconds(static_cast<double>(samples.size()) / StyleTTS2Constants::sampleRate) << " s)\n";
        return 0;
    } catch (const std::exception& e) {
        return speak::failure(err, e);
    }
}

}  // namespace ostrel::tool
