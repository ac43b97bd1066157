#include "kestril_command.hpp"
#include "model_availability.hpp"
#include "number_option.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

#include "speech/Shared/Audio/AudioWAV.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/TTS/Kestril/KestrilManager.hpp"

namespace ostrel::tool {

namespace {

bool namesKestril(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a == "--phonemes") return false;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--engine") return args[i + 1] == "kestril";
    return false;
}

}  // namespace

std::optional<int> kestrilSpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (!namesKestril(args)) return std::nullopt;
    std::optional<std::string> text;
    std::optional<std::filesystem::path> output, modelDir;
    KestrilVariant variant = KestrilVariant::micro;
    bool ipa = false, cpu = false, offline = false;
    std::uint64_t seed = 0;
    auto usage = [&] {
        err << "usage:\n" << kestrilUsage;
        return 2;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--engine" && hasValue) {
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
        } else if (!text && (a.empty() || a[0] != '-')) {
            text = a;
        } else {
            return usage();
        }
    }
    if (!text || !output) return usage();

    try {
        if (offline) HFClient::setOfflineMode(true);
        KestrilManager manager(variant, modelDir, cpu ? platform::ml::ComputeUnits::cpuOnly : platform::ml::ComputeUnits::all);
        fetching(ttsNeed(variant == KestrilVariant::nano ? Repo::kestrilNano : Repo::kestrilMicro, modelDir),
                 [&] { manager.initialize(); });
        if (!ipa) out << "phonemes: " << manager.phonemize(*text) << "\n";
        const auto samples = ipa ? manager.synthesizeIpa(*text, seed) : manager.synthesize(*text, seed);
        const auto bytes = AudioWAV::data(samples, KestrilManager::sampleRate, false);
        std::ofstream file(*output, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file.close();
        if (!file) {
            err << "ostrel speak: cannot write " << output->string() << "\n";
            return 1;
        }
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(samples.size()) / KestrilManager::sampleRate);
        out << "wrote " << output->string() << ": " << samples.size() << " samples at " << KestrilManager::sampleRate
            << " Hz (" << seconds << " s)\n";
        return 0;
    } catch (const std::exception& e) {
        err << "ostrel speak: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace ostrel::tool
