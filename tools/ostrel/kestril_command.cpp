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
    KestrilVariant variant = KestrilVariant::micro;
    bool ipa = false;
    std::uint64_t seed = 0;
    std::optional<std::string> language;
    speak::SpeakLine line(kestrilUsage);
    line.withModelDir().withCpu().withOffline().command()
        .value("--voice", speak::oneOf(variant, kestril::variantFromRawValue), "Kestril voices are micro and nano",
               "a voice", "micro (the default) or nano")
        .text("--language", language, "a language", "en, the one language Kestril speaks")
        .value("--seed", speak::seedNumber(seed), "--seed needs a whole number of at least 0", "a whole number",
               "the noise seed")
        .flag("--ipa", ipa, "TEXT is IPA phonemes");
    auto usage = [&](const std::string& problem) { return line.usageError(err, problem); };
    if (const auto status = line.parse(args, out, err)) return *status;
    if (language && *language != "en") {
        err << "ostrel speak: Kestril speaks English only (--language en)\n";
        return 2;
    }
    const auto& text = line.text;
    const auto& modelDir = line.modelDir;
    const bool cpu = line.cpu, offline = line.offline;
    const auto& output = line.output;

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
