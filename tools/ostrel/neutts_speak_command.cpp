#include "neutts_speak_command.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/AtomicFile.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "speech/TTS/NeuTts/NeuTtsManager.hpp"

namespace ostrel::tool {

namespace {

int usage(std::ostream& err, const std::string& problem) {
    err << "ostrel speak: " << problem << "\nusage:\n" << neuTtsSpeakUsage;
    return 2;
}

template <class T>
bool parseNumber(const std::string& s, T& value) {
    char* end = nullptr;
    if (s.empty()) return false;
    if constexpr (std::is_same_v<T, float>) {
        value = std::strtof(s.c_str(), &end);
    } else if constexpr (std::is_same_v<T, int>) {
        const long v = std::strtol(s.c_str(), &end, 10);
        if (v < INT32_MIN || v > INT32_MAX) return false;
        value = static_cast<int>(v);
    } else {
        if (s[0] == '-') return false;
        value = std::strtoull(s.c_str(), &end, 10);
    }
    return *end == '\0';
}

}  // namespace

bool isNeuTtsSpeak(const std::vector<std::string>& args) {
    bool neu = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--phonemes") return false;
        if (args[i] == "--engine" && i + 1 < args.size()) neu = args[i + 1] == "neutts";
    }
    return neu;
}

int neuTtsSpeakCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::string> text, output, modelDir;
    std::string speaker(NeuTtsConstants::defaultSpeaker), emotion(NeuTtsConstants::defaultEmotion);
    float temperature = NeuTtsConstants::temperature;
    int topK = NeuTtsConstants::topK;
    std::uint64_t seed = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--engine" && hasValue) {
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
            if (!parseNumber(args[++i], temperature)) return usage(err, "--temperature needs a number");
        } else if (a == "--top-k" && hasValue) {
            if (!parseNumber(args[++i], topK) || topK < 1) return usage(err, "--top-k needs a whole number of at least 1");
        } else if (a == "--seed" && hasValue) {
            if (!parseNumber(args[++i], seed)) return usage(err, "--seed needs a non-negative whole number");
        } else if (!text && !a.empty() && a[0] != '-') {
            text = a;
        } else {
            return usage(err, "unexpected argument " + a);
        }
    }
    if (!output) return usage(err, "-o OUT.wav is needed");
    if (!text) return usage(err, "give TEXT");

    try {
        NeuTtsManager manager(modelDir ? std::optional<std::filesystem::path>(*modelDir) : std::nullopt);
        const auto audio = manager.synthesize(*text, speaker, emotion, temperature, topK, seed);
        const auto wav = AudioWAV::data(audio.samples, audio.sampleRate, false);
        if (!platform::writeFileAtomically(*output, std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()))) {
            err << "ostrel speak: could not write " << *output << "\n";
            return 1;
        }
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f",
                      static_cast<double>(audio.samples.size()) / static_cast<double>(audio.sampleRate));
        out << "speaker: " << speaker << ", emotion: " << emotion << "\n"
            << "wrote " << *output << ": " << audio.samples.size() << " samples at " << audio.sampleRate << " Hz ("
            << seconds << " s)\n";
    } catch (const std::exception& e) {
        err << "ostrel speak: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace ostrel::tool
