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
    Supertonic3Voice voice = supertonic3::defaultVoice;
    std::string language = "en";
    int steps = Supertonic3Constants::defaultTotalSteps;
    float speed = Supertonic3Constants::defaultSpeed;
    speak::SpeakLine line(supertonicUsage);
    line.withModelDir().withCpu().withOffline().command()
        .value("--voice", speak::oneOf(voice, supertonic3::voiceFromName), "Supertonic-3 voices are F1 to F5 and M1 to M5",
               "a voice", "F1 to F5 or M1 to M5")
        .text("--language", language, "a language", "the language of TEXT")
        .value("--steps", speak::wholeNumberFrom(steps, 0), numbers::wholeNumberNeeded("--steps", 0, INT32_MAX),
               "a whole number", "the flow-matching steps")
        .value("--speed", speak::positiveNumber(speed), "--speed needs a positive number", "a positive number",
               "how fast (1 is the voice's own pace)");
    auto usage = [&](const std::string& problem) { return line.usageError(err, problem); };
    if (const auto status = line.parse(args, out, err)) return *status;
    const auto& text = line.text;
    const auto& modelDir = line.modelDir;
    const bool cpu = line.cpu, offline = line.offline;
    const auto& output = line.output;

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
