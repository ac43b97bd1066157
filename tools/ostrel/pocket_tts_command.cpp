#include "pocket_tts_command.hpp"
#include "model_availability.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "speak_command_support.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "speech/TTS/PocketTTS/PocketTtsManager.hpp"
#include "speech/TTS/PocketTTS/PocketTtsConstantsLoader.hpp"
#include "speech/TTS/PocketTTS/PocketTtsResourceDownloader.hpp"

namespace ostrel::tool {

namespace fs = std::filesystem;

namespace {
constexpr const char* kUsage =
    "       ostrel speak TEXT --engine pocket-tts [--voice NAME | --clone REF.wav | --load-voice FILE] [--stream]\n"
    "       -o OUT.wav [--language NAME] [--placement gpu|ane|ane-state] [--int8] [--model-dir DIR]\n"
    "       [--save-voice FILE] [--temperature T]\n";

std::string seconds(std::size_t samples) {
    return speak::formatSeconds(static_cast<double>(samples) / PocketTtsConstants::audioSampleRate);
}

// "" when `file` is a file that can be read as a saved voice; else what is wrong with it.
std::string savedVoiceProblem(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return "no voice file " + file.string();
    if (fs::is_directory(file, ec)) return "voice file " + file.string() + " is a folder";
    return "";
}

fs::path packFolder(const std::optional<fs::path>& modelDir, PocketTtsLanguage language) {
    return PocketTtsResourceDownloader::repositoryFolder(modelDir) / pocket_tts_language::repoSubdirectory(language);
}

// A voice the pack does not hold is fetched on first use; when that fails, the voice is what the
// user got wrong (or cannot have offline), so it is named with the voices the pack does hold.
std::string unknownVoiceText(const std::string& name, const fs::path& pack, const std::exception& e) {
    const fs::path voices = pack / "constants_bin";
    const std::string clean = PocketTtsConstantsLoader::sanitizedVoiceName(name);
    std::error_code ec;
    if (clean.empty() || fs::exists(voices / (clean + ".safetensors"), ec) || !fs::is_directory(voices, ec)) return "";
    std::vector<std::string> held;
    for (const auto& entry : fs::directory_iterator(voices, ec))
        if (entry.path().extension() == ".safetensors") held.push_back(entry.path().stem().string());
    std::sort(held.begin(), held.end());
    std::string list;
    for (const auto& v : held) list += (list.empty() ? "" : ", ") + v;
    return "unknown voice " + name + ": the pack " + pack.string() + " holds " + (list.empty() ? "no voice" : list) +
           ", and " + clean + ".safetensors could not be fetched (" + e.what() + ")";
}

void writeAudio(const fs::path& file, const std::vector<std::uint8_t>& wav) {
    if (!speak::writeFile(file, wav))
        throw fs::filesystem_error("cannot write", file, std::make_error_code(std::errc::io_error));
}
}  // namespace

int pocketTtsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::string> voice;
    speak::TextArgument textArgument;
    std::optional<fs::path> clone, output, modelDir, saveVoice, loadVoice;
    float temperature = PocketTtsConstants::temperature;
    bool stream = false;
    PocketTtsLanguage language = PocketTtsLanguage::english;
    PocketTtsModelPlacement placement = PocketTtsModelPlacement::gpu;
    PocketTtsPrecision precision = PocketTtsPrecision::fp16;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (textArgument.take(a)) {
            continue;
        } else if (a == "--engine" && hasValue) {
            ++i;
        } else if (a == "--voice" && hasValue) {
            voice = args[++i];
        } else if (a == "--clone" && hasValue) {
            clone = args[++i];
        } else if ((a == "-o" || a == "--output") && hasValue) {
            output = args[++i];
        } else if (a == "--model-dir" && hasValue) {
            modelDir = args[++i];
        } else if (a == "--save-voice" && hasValue) {
            saveVoice = args[++i];
        } else if (a == "--load-voice" && hasValue) {
            loadVoice = args[++i];
        } else if (a == "--temperature" && hasValue) {
            if (!speak::parseNumber(args[++i], temperature) || temperature < 0)
                return speak::usageError(err, "--temperature needs a number of at least 0", kUsage);
        } else if (a == "--stream") {
            stream = true;
        } else if (a == "--int8") {
            precision = PocketTtsPrecision::int8;
        } else if (a == "--language" && hasValue) {
            const auto l = pocket_tts_language::fromRawValue(args[++i]);
            if (!l) {
                err << "ostrel speak: unknown PocketTTS language " << args[i] << "\n";
                return 2;
            }
            language = *l;
        } else if (a == "--placement" && hasValue) {
            const auto p = pocketTtsModelPlacementFromString(args[++i]);
            if (!p) {
                err << "ostrel speak: unknown placement " << args[i] << " (gpu, ane or ane-state)\n";
                return 2;
            }
            placement = *p;
        } else {
            return speak::usageError(err, "unexpected argument " + a, kUsage);
        }
    }
    const auto& text = textArgument.text();
    if (const auto problem = textArgument.problem(); !problem.empty()) return speak::usageError(err, problem, kUsage);
    if (!text) return speak::usageError(err, "give TEXT", kUsage);
    if (!output) return speak::usageError(err, "-o OUT.wav is needed", kUsage);
    if (voice && clone) return speak::usageError(err, "give --voice NAME or --clone REF.wav, not both", kUsage);
    if (loadVoice && (voice || clone))
        return speak::usageError(err, "give --load-voice FILE alone, not with --voice or --clone", kUsage);
    if (saveVoice && !clone) return speak::usageError(err, "--save-voice FILE saves the voice of --clone REF.wav", kUsage);
    if (const auto problem = speak::outputProblem(*output); !problem.empty()) return speak::refused(err, problem);
    PocketTtsManager manager(PocketTtsConstants::defaultVoice, language, modelDir, precision, placement);
    std::optional<PocketTtsVoiceData> cloned;
    // A saved voice is read before any model is fetched, so a wrong file is told at once.
    if (loadVoice) {
        if (const auto problem = savedVoiceProblem(*loadVoice); !problem.empty()) return speak::refused(err, problem);
        try {
            cloned = manager.loadClonedVoice(*loadVoice);
        } catch (const std::exception& e) {
            err << "ostrel speak: cannot load voice " << loadVoice->string() << ": " << e.what() << "\n";
            return 1;
        }
        out << "loaded voice: " << cloned->promptLength << " frames from " << loadVoice->filename().string() << "\n";
    }
    try {
        // The pack is looked for in its language's folder of the repository, so that folder is named.
        ModelNeed need = ttsNeed(Repo::pocketTts, modelDir);
        need.folder = packFolder(modelDir, language);
        fetching(need, [&] { manager.initialize(); });
        if (clone) {
            cloned = manager.cloneVoice(*clone);
            out << "cloned voice: " << cloned->promptLength << " frames from " << clone->filename().string() << "\n";
            if (saveVoice) {
                manager.saveClonedVoice(*cloned, *saveVoice);
                out << "saved voice: " << saveVoice->string() << "\n";
            }
        }
        if (stream) {
            auto frames = cloned ? manager.synthesizeStreaming(*text, *cloned, temperature)
                                 : manager.synthesizeStreaming(*text, voice, temperature);
            std::vector<float> samples;
            int chunkFrames = 0, lastChunk = -1, chunkCount = 0, total = 0;
            auto report = [&] {
                if (lastChunk >= 0)
                    out << "chunk " << lastChunk + 1 << "/" << chunkCount << ": " << chunkFrames << " frames\n";
            };
            while (auto frame = frames.next()) {
                if (frame->chunkIndex != lastChunk) {
                    report();
                    lastChunk = frame->chunkIndex;
                    chunkFrames = 0;
                }
                chunkCount = frame->chunkCount;
                ++chunkFrames;
                ++total;
                samples.insert(samples.end(), frame->samples.begin(), frame->samples.end());
            }
            report();
            writeAudio(*output, AudioWAV::data(samples, PocketTtsConstants::audioSampleRate, true));
            out << "streamed " << total << " frames\n";
            out << "wrote " << output->string() << " (" << samples.size() << " samples, " << seconds(samples.size())
                << " s at 24000 Hz)\n";
            return 0;
        }
        std::size_t sampleCount = 0;
        if (cloned) {
            const auto wav = manager.synthesize(*text, *cloned, temperature);
            writeAudio(*output, wav);
            sampleCount = (wav.size() - 44) / 2;
        } else {
            manager.synthesizeToFile(*text, *output, voice, temperature);
            sampleCount = (fs::file_size(*output) - 44) / 2;
        }
        out << "wrote " << output->string() << " (" << sampleCount << " samples, " << seconds(sampleCount)
            << " s at 24000 Hz)\n";
    } catch (const std::exception& e) {
        if (!cloned) {
            const auto said = unknownVoiceText(voice.value_or(PocketTtsConstants::defaultVoice), packFolder(modelDir, language), e);
            if (!said.empty()) return speak::failure(err, std::runtime_error(said));
        }
        return speak::failure(err, e);
    }
    return 0;
}

}  // namespace ostrel::tool
