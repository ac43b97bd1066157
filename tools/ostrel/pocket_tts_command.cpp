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
    std::optional<fs::path> clone, saveVoice, loadVoice;
    float temperature = PocketTtsConstants::temperature;
    bool stream = false, int8 = false;
    PocketTtsLanguage language = PocketTtsLanguage::english;
    PocketTtsModelPlacement placement = PocketTtsModelPlacement::gpu;
    PocketTtsPrecision precision = PocketTtsPrecision::fp16;
    speak::SpeakLine line(pocketTtsUsage);
    line.withModelDir().command()
        .text("--voice", voice, "a voice", "a built-in voice")
        .path("--clone", clone, "a file", "speak in the voice of this recording")
        .path("--save-voice", saveVoice, "a file", "save the cloned voice in FILE")
        .path("--load-voice", loadVoice, "a file", "speak in a voice saved before")
        .value("--temperature",
               [&temperature](const std::string& v) {
                   float t = 0;
                   if (!speak::parseNumber(v, t) || t < 0) return false;
                   temperature = t;
                   return true;
               },
               "--temperature needs a number of at least 0", "a number", "the sampling temperature, 0 or more")
        .flag("--stream", stream, "write the audio frame by frame as it is made")
        .flag("--int8", int8, "the 8-bit models")
        .value("--language", speak::oneOf(language, pocket_tts_language::fromRawValue),
               "unknown PocketTTS language {value}", "a language", "the language pack")
        .value("--placement", speak::oneOf(placement, pocketTtsModelPlacementFromString),
               "unknown placement {value} (gpu, ane or ane-state)", "a placement", "gpu, ane or ane-state");
    if (const auto status = line.parse(args, out, err)) return *status;
    if (int8) precision = PocketTtsPrecision::int8;
    const auto& text = line.text;
    const auto& modelDir = line.modelDir;
    const auto& output = line.output;
    if (voice && clone) return line.usageError(err, "give --voice NAME or --clone REF.wav, not both");
    if (loadVoice && (voice || clone))
        return line.usageError(err, "give --load-voice FILE alone, not with --voice or --clone");
    if (saveVoice && !clone) return line.usageError(err, "--save-voice FILE saves the voice of --clone REF.wav");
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
