#include "offline_diarize_command.hpp"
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
    std::optional<fs::path> file, modelDir;
    std::optional<std::int64_t> speakers, minSpeakers, maxSpeakers;
    std::optional<std::string> exportPath;
    bool json = false, rttm = false, reembed = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--offline") continue;
        if (a == "--json") {
            json = true;
        } else if (a == "--zero-vote-reembed") {
            reembed = true;
        } else if (a == "--rttm") {
            rttm = true;
        } else if (a == "--speakers" || a == "--min-speakers" || a == "--max-speakers" || a == "--export-embeddings" ||
                   a == "--model-dir") {
            if (i + 1 >= args.size()) {
                err << "ostrel: " << a << " needs a value\n" << usage;
                return 2;
            }
            const std::string& v = args[++i];
            if (a == "--export-embeddings") {
                exportPath = v;
            } else if (a == "--model-dir") {
                modelDir = v;
            } else {
                const auto n = numbers::wholeNumber(v, 1, std::numeric_limits<std::int64_t>::max());
                if (!n) {
                    err << "ostrel: " << a << " needs a whole number of speakers, 1 or more\n";
                    return 2;
                }
                (a == "--speakers" ? speakers : a == "--min-speakers" ? minSpeakers : maxSpeakers) = *n;
            }
        } else if (!a.empty() && a[0] == '-') {
            err << "ostrel: unknown option " << a << "\n" << usage;
            return 2;
        } else if (!file) {
            file = a;
        } else {
            err << "ostrel: one audio file at a time\n" << usage;
            return 2;
        }
    }
    if (!file) {
        err << usage;
        return 2;
    }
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
