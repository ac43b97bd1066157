#include "neutts_speak_command.hpp"
#include "model_availability.hpp"

#include <optional>

#include "speak_command_support.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/TTS/NeuTts/NeuTtsManager.hpp"

namespace ostrel::tool {

int neuTtsSpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string speaker(NeuTtsConstants::defaultSpeaker), emotion(NeuTtsConstants::defaultEmotion);
    float temperature = NeuTtsConstants::temperature;
    int topK = NeuTtsConstants::topK;
    std::uint64_t seed = 0;
    speak::SpeakLine line(neuTtsSpeakUsage);
    line.withModelDir().withOffline().command()
        .text("--speaker", speaker, "a speaker", "the built-in speaker")
        .text("--emotion", emotion, "an emotion", "the emotion to speak with")
        .value("--temperature", speak::anyNumber(temperature), "--temperature needs a number", "a number",
               "the sampling temperature")
        .value("--top-k", speak::wholeNumberFrom(topK, 1), "--top-k needs a whole number of at least 1",
               "a whole number", "how many candidates each step samples from")
        .value("--seed", speak::seedNumber(seed), "--seed needs a non-negative whole number", "a whole number",
               "the sampling seed");
    const auto usage = [&line](std::ostream& e, const std::string& problem) { return line.usageError(e, problem); };
    if (const auto status = line.parse(args, out, err)) return *status;
    const auto& text = line.text;
    const auto& output = line.output;
    const bool offline = line.offline;
    const std::optional<std::string> modelDir =
        line.modelDir ? std::optional<std::string>(line.modelDir->string()) : std::nullopt;

    try {
        if (offline) HFClient::setOfflineMode(true);
        NeuTtsManager manager(modelDir ? std::optional<std::filesystem::path>(*modelDir) : std::nullopt);
        const auto audio =
            fetching(ttsNeed(Repo::neuTts, modelDir ? std::optional<std::filesystem::path>(*modelDir) : std::nullopt),
                     [&] { return manager.synthesize(*text, speaker, emotion, temperature, topK, seed); });
        if (!speak::writeWav(err, output->string(), audio.samples, audio.sampleRate)) return 1;
        out << "speaker: " << speaker << ", emotion: " << emotion << "\n"
            << "wrote " << output->string() << ": " << audio.samples.size() << " samples at " << audio.sampleRate << " Hz ("
            << speak::formatSeconds(static_cast<double>(audio.samples.size()) /
                                    static_cast<double>(audio.sampleRate))
            << " s)\n";
    } catch (const std::exception& e) {
        return speak::failure(err, e);
    }
    return 0;
}

}  // namespace ostrel::tool
