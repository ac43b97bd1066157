#include "supertonic_command.hpp"
#include "model_availability.hpp"
#include "number_option.hpp"
#include "speak_command_support.hpp"

#include <cstdio>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>

#include "speech/Shared/Audio/AudioWAV.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/TTS/Supertonic3/Assets/Supertonic3ResourceDownloader.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Manager.hpp"

namespace ostrel::tool {

int supertonicSpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::filesystem::path> output, modelDir;
    Supertonic3Voice voice = supertonic3::defaultVoice;
    std::string language = "en";
    int steps = Supertonic3Constants::defaultTotalSteps;
    float speed = Supertonic3Constants::defaultSpeed;
    bool cpu = false, offline = false;
    speak::TextArgument textArgument;
    auto usage = [&](const std::string& problem) { return speak::usageError(err, problem, supertonicUsage); };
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
            const auto v = supertonic3::voiceFromName(args[++i]);
            if (!v) {
                err << "ostrel speak: Supertonic-3 voices are F1 to F5 and M1 to M5\n";
                return 2;
            }
            voice = *v;
        } else if (a == "--language" && hasValue) {
            language = args[++i];
        } else if ((a == "--steps" || a == "--speed") && hasValue) {
            const std::string& v = args[++i];
            if (a == "--steps") {
                const auto n = numbers::wholeNumber(v, 0, INT32_MAX);
                if (!n) {
                    err << "ostrel speak: " << numbers::wholeNumberNeeded(a, 0, INT32_MAX) << "\n";
                    return 2;
                }
                steps = static_cast<int>(*n);
            } else {
                const auto x = numbers::finiteNumber(v);
                if (!x || !(*x > 0)) {
                    err << "ostrel speak: " << a << " needs a positive number\n";
                    return 2;
                }
                speed = static_cast<float>(*x);
            }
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
        Supertonic3Manager manager(modelDir, cpu ? platform::ml::ComputeUnits::cpuOnly : platform::ml::ComputeUnits::all);
        fetching(ttsNeed(Repo::supertonic3, modelDir), [&] { manager.initialize(); });
        const auto style = Supertonic3ResourceDownloader::loadVoiceStyle(voice, modelDir);
        const auto result = manager.synthesize(*text, language, style, steps, speed);
        const int rate = manager.sampleRate();
        if (!speak::writeWav(err, output->string(), result.samples, rate)) return 1;
        out << "wrote " << output->string() << ": " << result.samples.size() << " samples at " << rate << " Hz ("
            << speak::formatSeconds(static_cast<double>(result.duration)) << " s predicted, voice " << supertonic3::rawValue(voice) << ", language " << language << ")\n";
        return 0;
    } catch (const std::exception& e) {
        return speak::failure(err, e);
    }
}

}  // namespace ostrel::tool
