#include "kestril_command.hpp"
#include "model_availability.hpp"
#include "number_option.hpp"
#include "speak_command_support.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

#include "speech/Shared/Audio/AudioWAV.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/TTS/Kestril/KestrilManager.hpp"

namespace ostrel::tool {

int kestrilSpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::filesystem::path> output, modelDir;
    KestrilVariant variant = KestrilVariant::micro;
    bool ipa = false, cpu = false, offline = false;
    std::uint64_t seed = 0;
    speak::TextArgument textArgument;
    auto usage = [&](const std::string& problem) { return speak::usageError(err, problem, kestrilUsage); };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (textArgument.take(a)) {
            continue;
        } else if (a == "--engine" && hasValue) {
            ++i;
        } else if ((a == "-o" || a == "--output") && hasValue) {
            output = args[++i];
        } else if (a == "--model-dir" && hasValue) {
            modelDir = args[++i];
        } else if (a == "--voice" && hasValue) {
            const auto v = kestril::variantFromRawValue(args[++i]);
            if (!v) {
                err << "ostrel speak: Kestril voices are micro and nano\n";
                return 2;
            }
            variant = *v;
        } else if (a == "--language" && hasValue) {
            if (args[++i] != "en") {
                err << "ostrel speak: Kestril speaks English only (--language en)\n";
                return 2;
            }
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
    if (!output) return usage("-o OUT.wav is needed");
    if (const auto problem = speak::outputProblem(*output); !problem.empty()) return speak::refused(err, problem);

    try {
        if (offline) HFClient::setOfflineMode(true);
        KestrilManager manager(variant, modelDir, cpu ? platform::ml::ComputeUnits::cpuOnly : platform::ml::ComputeUnits::all);
        fetching(ttsNeed(variant == KestrilVariant::nano ? Repo::kestrilNano : Repo::kestrilMicro, modelDir),
                 [&] { manager.initialize(); });
        if (!ipa) out << "phonemes: " << manager.phonemize(*text) << "\n";
        const auto samples = ipa ? manager.synthesizeIpa(*text, seed) : manager.synthesize(*text, seed);
        if (!speak::writeWav(err, output->string(), samples, KestrilManager::sampleRate)) return 1;
        out << "wrote " << output->string() << ": " << samples.size() << " samples at " << KestrilManager::sampleRate
            << " Hz (" << speak::formatSeconds(static_cast<double>(samples.size()) / KestrilManager::sampleRate)
            << " s)\n";
        return 0;
    } catch (const std::exception& e) {
        return speak::failure(err, e);
    }
}

}  // namespace ostrel::tool
