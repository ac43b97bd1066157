#include "offline_diarize_command.hpp"

#include <tuple>

#include "CommandLine.hpp"
#include "model_availability.hpp"

#include <exception>
#include <filesystem>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "diarize_output.hpp"
#include "speech/Diarizer/DiarizationDER.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerError.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerManager.hpp"
#include "speech/Shared/Audio/AudioFileReader.hpp"
#include "speech/Shared/Audio/AudioSourceFactory.hpp"
#include "speech/ModelNames.hpp"
#include "number_option.hpp"

namespace ostrel::tool {

namespace fs = std::filesystem;

namespace {

const char* usage =
    "usage: ostrel diarize FILE --offline [--speakers N | --min-speakers A --max-speakers B]\n"
    "                          [--export-embeddings PATH] [--zero-vote-reembed] [--model-dir DIR] [--json | --rttm]\n";

}  // namespace

int offlineDiarizeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<fs::path> modelDir;
    std::optional<std::int64_t> speakers, minSpeakers, maxSpeakers;
    std::optional<std::string> exportPath, speakersText, minText, maxText;
    std::vector<std::string> files;
    bool json = false, rttm = false, reembed = false, offline = false;
    cmdline::Command command("ostrel", usage);
    command.flag("--offline", offline, "the offline diarizer")
        .flag("--json", json, "the segments as JSON")
        .flag("--zero-vote-reembed", reembed, "embed again the segments no window voted for")
        .flag("--rttm", rttm, "the turns as RTTM lines")
        .text("--speakers", speakersText, "a value", "exactly N speakers")
        .text("--min-speakers", minText, "a value", "at least A speakers")
        .text("--max-speakers", maxText, "a value", "at most B speakers")
        .text("--export-embeddings", exportPath, "a value", "write the per-chunk embeddings to PATH")
        .path("--model-dir", modelDir, "a value", "the base folder of the model cache")
        .positionals("FILE", files, 1, "one audio file at a time", "the audio file");
    if (const auto status = command.parse(args, out, err)) return *status;
    for (const auto& [name, text, value] : {std::tuple{"--speakers", &speakersText, &speakers},
                                            std::tuple{"--min-speakers", &minText, &minSpeakers},
                                            std::tuple{"--max-speakers", &maxText, &maxSpeakers}}) {
        if (!*text) continue;
        const auto n = numbers::wholeNumber(**text, 1, std::numeric_limits<std::int64_t>::max());
        if (!n) {
            err << "ostrel: " << name << " needs a whole number of speakers, 1 or more\n";
            return 2;
        }
        *value = *n;
    }
    if (files.empty()) return command.usageError(err, {});
    const std::optional<fs::path> file = fs::path(files.front());
    if (json && rttm) {
        err << "ostrel: --json and --rttm are alternatives\n" << usage;
        return 2;
    }
    if (speakers && (minSpeakers || maxSpeakers)) {
        err << "ostrel: --speakers and --min-speakers/--max-speakers are alternatives\n" << usage;
        return 2;
    }
    if (minSpeakers && maxSpeakers && *minSpeakers > *maxSpeakers) {
        err << "ostrel: --min-speakers is above --max-speakers\n";
        return 2;
    }
    try {
        if (!fs::exists(*file)) {
            err << "ostrel: no such file: " << file->string() << "\n";
            return 1;
        }
        // The audio is read before any model loads, so an unreadable file fails at once, in the
        // reader's own words (the file and why it cannot be read).
        std::unique_ptr<AudioFileReading> reader;
        try {
            reader = openAudioFile(*file);
        } catch (const std::exception& e) {
            err << "ostrel: " << e.what() << "\n";
            return 1;
        }
        auto made = AudioSourceFactory().makeDiskBackedSource(*reader, 16000);
        reader.reset();
        const auto source = std::make_shared<DiskBackedAudioSampleSource>(made.source);
        struct Cleanup {
            std::shared_ptr<DiskBackedAudioSampleSource> source;
            ~Cleanup() { source->cleanup(); }
        } cleanup{source};

        OfflineDiarizerConfig config;
        if (speakers) config = config.withSpeakers(*speakers);
        else if (minSpeakers || maxSpeakers) config = config.withSpeakers(minSpeakers, maxSpeakers);
        config.zeroVoteReembed.enabled = reembed;
        if (exportPath) config.exportSettings.embeddingsPath = fs::absolute(*exportPath).string();
        OfflineDiarizerManager manager(config);
        // A folder the user named is loaded as it stands; only an empty one is filled from the hub.
        if (!modelDir) {
            fetching(modelNeed(Repo::diarizer, MLModelConfigurationUtils::defaultModelsDirectory()),
                     [&] { manager.prepareModels(); });
        } else if (const auto folder = diarizerModelFolder(fs::absolute(*modelDir).lexically_normal(),
                                                           ModelNames::OfflineDiarizer::requiredModels())) {
            manager.prepareModelsFromFolder(*folder);
        } else {
            const fs::path base = fs::absolute(*modelDir).lexically_normal();
            fetching(modelNeed(Repo::diarizer, base), [&] { manager.prepareModels(base); });
        }
        std::optional<DiarizationResult> found;
        try {
            found = manager.process(source, made.loadDuration);
        } catch (const OfflineDiarizationError& e) {
            if (e.errorCase() != OfflineDiarizationErrorCase::noSpeechDetected) throw;
        }
        if (!found) {
            printNoSpeech(err, *file);
            found.emplace();
        }
        const DiarizationResult& result = *found;

        if (json) {
            nlohmann::ordered_json j;
            j["file"] = file->string();
            j["segments"] = segmentsJSON(result);
            j["speakers"] = result.speakerDatabase ? result.speakerDatabase->size() : 0;
            if (exportPath) j["embeddings"] = *config.exportSettings.embeddingsPath;
            out << j.dump(2) << "\n";
            return 0;
        }
        printTurns(out, *file, resultTurns(result), rttm);
        return 0;
    } catch (const std::exception& e) {
        err << "ostrel: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace ostrel::tool
