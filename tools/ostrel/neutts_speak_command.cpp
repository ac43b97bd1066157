#include "neutts_speak_command.hpp"
#include "model_availability.hpp"

#include <optional>

#include "speak_command_support.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/TTS/NeuTts/NeuTtsManager.hpp"

namespace ostrel::tool {

namespace {

int usage(std::ostream& err, const std::string& problem) { return speak::usageError(err, problem, neuTtsSpeakUsage); }

}  // namespace

int neuTtsSpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::string> output, modelDir;
    std::string speaker(NeuTtsConstants::defaultSpeaker), emotion(NeuTtsConstants::defaultEmotion);
    float temperature = NeuTtsConstants::temperature;
    int topK = NeuTtsConstants::topK;
    std::uint64_t seed = 0;
    bool offline = false;
    speak::TextArgument textArgument;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (textArgument.take(a)) {
            continue;
        } else if (a == "--engine" && hasValue) {
            ++i;
        } else if (a == "--speaker" && hasValue) {
            speaker = args[++i];
        } else if (a == "--emotion" && hasValue) {
            emotion = args[++i];
        } else if ((a == "-o" || a == "--output") && hasValue) {
            output = args[++i];
        } else if (a == "--model-dir" && hasValue) {
            modelDir = args[++i];
        } else if (a == "--temperature" && hasValue) {
            if (!speak::parseNumber(args[++i], temperature)) return usage(err, "--temperature needs a number");
        } else if (a == "--top-k" && hasValue) {
            if (!speak::parseNumber(args[++i], topK) || topK < 1) return usage(err, "--top-k needs a whole number of at least 1");
        } else if (a == "--seed" && hasValue) {
            if (!speak::parseNumber(args[++i], seed)) return usage(err, "--seed needs a non-negative whole number");
        } else if (a == "--offline") {
            offline = true;
        } else {
            return usage(err, "unexpected argument " + a);
        }
    }
    const auto& text = textArgument.text();
    if (const auto problem = textArgument.problem(); !problem.empty()) return usage(err, problem);
    if (!output) return usage(err, "-o OUT.wav is needed");
    if (const auto problem = speak::outputProblem(*output); !problem.empty()) return speak::refused(err, problem);
    if (!text) return usage(err, "give TEXT");

    try {
        if (offline) HFClient::setOfflineMode(true);
        NeuTtsManager manager(modelDir ? std::optional<std::filesystem::path>(*modelDir) : std::nullopt);
        const auto audio =
            fetching(ttsNeed(Repo::neuTts, modelDir ? std::optional<std::filesystem::path>(*modelDir) : std::nullopt),
                     [&] { return manager.synthesize(*text, speaker, emotion, temperature, topK, seed); });
        if (!speak::writeWav(err, *output, audio.samples, audio.sampleRate)) return 1;
        out << "speaker: " << speaker << ", emotion: " << emotion << "\n"
            << "wrote " << *output << ": " << audio.samples.size() << " samples at " << audio.sampleRate << " Hz ("
            << speak::formatSeconds(static_cast<double>(audio.samples.size()) /
                                    static_cast<double>(audio.sampleRate))
            << " s)\n";
    } catch (const std::exception& e) {
        return speak::failure(err, e);
    }
    return 0;
}

}  // namespace ostrel::tool
