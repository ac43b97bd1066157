#include "vad_command.hpp"

#include <functional>
#include <variant>

#include "CommandLine.hpp"

#include "diarize_output.hpp"
#include "number_option.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/ml/Model.hpp"
#include "platform/Paths.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/VAD/Fsmn/FsmnVadManager.hpp"
#include "speech/VAD/VadManager.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/Download/ModelCache.hpp"
#include "installed_models.hpp"
#include "model_availability.hpp"

namespace ostrel::tool {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char* usage =
    "usage: ostrel vad FILE [--json] [--stream] [--fsmn] [--model PATH | --model-dir DIR]\n"
    "                  [--threshold P] [--silence-threshold P] [--min-speech S] [--min-silence S]\n"
    "                  [--max-speech S|inf] [--padding S]\n"
    "  Prints one line per speech segment (start and end in seconds); with --stream also the\n"
    "  live speech start and end events. --fsmn uses the FSMN detector instead of the recurrent one.\n"
    "  --model takes a model folder or a silero ONNX file; --model-dir the base folder of the model\n"
    "  cache (the FSMN detector: the folder holding its two models). With neither, the model\n"
    "  cache's silero model, else the one scripts/setup installed, else a download.\n";

struct Options {
    std::optional<fs::path> file, model, modelDir;
    bool json = false, stream = false, fsmn = false;
    VadConfig config;
    VadSegmentationConfig::Fields segmentation;
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A reader of a finite number into `value`, or with `orInfinity` also "inf" (no limit).
template <class T>
std::function<bool(const std::string&)> number(T& value, bool orInfinity = false) {
    return [&value, orInfinity](const std::string& text) {
        const auto v = orInfinity ? numbers::finiteNumberOrInfinity(text) : numbers::finiteNumber(text);
        if (v) value = static_cast<T>(*v);
        return v.has_value();
    };
}

// The options, or the exit status after --help or a usage error (printed).
std::variant<Options, int> parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options o;
    std::vector<std::string> files;
    cmdline::Command command("ostrel", usage);
    command.flag("--json", o.json, "the segments as JSON")
        .flag("--stream", o.stream, "also the live speech start and end events")
        .flag("--fsmn", o.fsmn, "the FSMN detector instead of the recurrent one")
        .path("--model", o.model, "a value", "a model folder or a silero ONNX file")
        .path("--model-dir", o.modelDir, "a value", "the base folder of the model cache")
        .value("--threshold", number(o.config.defaultThreshold),
               "--threshold needs a number, not '{value}'", "a value",
               "the speech probability, 0 to 1")
        .value("--silence-threshold", number(o.segmentation.negativeThreshold),
               "--silence-threshold needs a number, not '{value}'", "a value",
               "the probability under which speech ends")
        .value("--min-speech", number(o.segmentation.minSpeechDuration),
               "--min-speech needs a number, not '{value}'", "a value",
               "the shortest segment, seconds")
        .value("--min-silence", number(o.segmentation.minSilenceDuration),
               "--min-silence needs a number, not '{value}'", "a value",
               "the shortest pause that ends a segment, seconds")
        .value("--max-speech", number(o.segmentation.maxSpeechDuration, true),
               "--max-speech needs a number, not '{value}'", "a value",
               "the longest segment, seconds or inf")
        .value("--padding", number(o.segmentation.speechPadding),
               "--padding needs a number, not '{value}'", "a value",
               "seconds added before and after each segment")
        .positionals("FILE", files, 1, "one audio file at a time", "the audio file");
    if (const auto status = command.parse(args, out, err)) return *status;
    if (!files.empty()) o.file = files.front();
    if (!o.file) throw UsageError("no audio file given");
    if (o.model && o.modelDir) throw UsageError("--model and --model-dir exclude each other");
    if (o.fsmn && (o.stream || o.model)) throw UsageError("--fsmn gives segments only, from --model-dir or the cache");
    if (!(o.config.defaultThreshold >= 0 && o.config.defaultThreshold <= 1))
        throw UsageError("--threshold must be between 0 and 1");
    return o;
}

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

// A model folder as given, or a silero ONNX file wrapped in a model folder of its own in a
// private temporary folder that is removed when done.
class ModelFolder {
public:
    explicit ModelFolder(const fs::path& path) {
        if (fs::is_directory(path)) {
            folder_ = path;
            return;
        }
        if (!fs::is_regular_file(path)) throw std::runtime_error("no model at " + path.string());
        std::string pattern = (platform::temporaryDirectory() / "ostrel-vad-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        scratch_ = pattern;
        folder_ = scratch_ / "VadModel.mlmodelc";
        fs::create_directories(folder_);
        fs::create_symlink(fs::absolute(path), folder_ / "model.onnx");
    }
    ~ModelFolder() {
        std::error_code ignored;
        if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
    }
    ModelFolder(const ModelFolder&) = delete;
    ModelFolder& operator=(const ModelFolder&) = delete;
    const fs::path& folder() const { return folder_; }
    // Whether the path named a model file rather than a model folder.
    bool isWrapped() const { return !scratch_.empty(); }

private:
    fs::path scratch_, folder_;
};

// The recurrent detector's models root, and whether its cache folder there holds the model.
fs::path vadModelsRoot() { return platform::dataHome() / "Ostrel" / "Models"; }
bool vadModelCached() {
    const NameSet& required = ModelNames::VAD::requiredModels();
    return ModelCache::missingModels(vadModelsRoot() / repo::folderName(Repo::vad), required).empty();
}

std::vector<VadSegment> runFsmn(const Options& o) {
    const auto manager =
        o.modelDir ? FsmnVadManager(FsmnVadModels::load(*o.modelDir))
                   : fetching(modelNeed(Repo::fsmnVad, vadModelsRoot()), [] { return FsmnVadManager::load(); });
    std::vector<VadSegment> segments;
    for (const auto& s : manager.detect(*o.file))
        segments.push_back({static_cast<double>(s.startMs) / 1000.0, static_cast<double>(s.endMs) / 1000.0});
    return segments;
}

}  // namespace

int vadCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options o;
    std::optional<VadSegmentationConfig> segmentation;
    try {
        auto parsed = parse(args, out, err);
        if (const int* status = std::get_if<int>(&parsed)) return *status;
        o = std::move(std::get<Options>(parsed));
        segmentation.emplace(o.segmentation);
    } catch (const std::exception& e) {
        err << "ostrel: " << e.what() << "\n" << usage;
        return 2;
    }
    try {
        if (!fs::exists(*o.file)) {
            err << "ostrel: no such file: " << o.file->string() << "\n";
            return 1;
        }
        std::vector<VadSegment> segments;
        std::vector<VadStreamEvent> events;
        if (o.fsmn) {
            segments = runFsmn(o);
        } else {
            std::optional<VadManager> vad;
            // Nothing named and nothing cached: the model scripts/setup installed, if any.
            std::optional<fs::path> model = o.model;
            if (!model && !o.modelDir && !vadModelCached()) model = installedSileroModel();
            if (model) {
                const ModelFolder folder(*model);
                const auto configuration = MLModelConfigurationUtils::defaultConfiguration(o.config.computeUnits);
                if (folder.isWrapped()) {
                    // The reason names the private folder the file was wrapped in; the line names the file.
                    try {
                        vad.emplace(o.config, platform::ml::Model::load(folder.folder(), configuration));
                    } catch (const std::exception& e) {
                        std::string reason = e.what();
                        const std::string wrapped = (folder.folder() / "model.onnx").string();
                        for (auto at = reason.find(wrapped); at != std::string::npos; at = reason.find(wrapped, at)) {
                            reason.replace(at, wrapped.size(), model->string());
                            at += model->string().size();
                        }
                        throw std::runtime_error(model->string() + " is not a silero ONNX model that loads (" + reason + ")");
                    }
                } else {
                    vad.emplace(o.config, platform::ml::Model::load(folder.folder(), configuration));
                }
            } else if (o.modelDir) {
                fetching(modelNeed(Repo::vad, *o.modelDir / "Models", "--model PATH (a silero ONNX file) or --model-dir DIR"),
                         [&] { vad.emplace(o.config, *o.modelDir); });
            } else {
                fetching(modelNeed(Repo::vad, vadModelsRoot(), "--model PATH (a silero ONNX file) or --model-dir DIR"),
                         [&] { vad.emplace(o.config); });
            }
            const auto samples = AudioConverter().resampleAudioFile(*o.file);
            segments = vad->segmentSpeech(samples, *segmentation);
            if (o.stream) {
                auto state = vad->makeStreamState();
                const std::span<const float> all(samples);
                for (std::size_t start = 0; start < all.size(); start += VadManager::chunkSize) {
                    const auto n = std::min<std::size_t>(VadManager::chunkSize, all.size() - start);
                    const auto r = vad->processStreamingChunk(all.subspan(start, n), state, *segmentation, true, 3);
                    state = r.state;
                    if (r.event) events.push_back(*r.event);
                }
            }
        }
        // Silence, or a file of no samples, is no failure, but the user is told, as diarize tells.
        if (segments.empty()) printNoSpeech(err, *o.file);
        if (o.json) {
            json doc{{"file", o.file->string()}, {"detector", o.fsmn ? "fsmn" : "silero"}, {"segments", json::array()}};
            for (const auto& s : segments) doc["segments"].push_back({{"start", s.startTime}, {"end", s.endTime}});
            if (o.stream) {
                doc["events"] = json::array();
                for (const auto& e : events)
                    doc["events"].push_back({{"kind", e.isStart() ? "speechStart" : "speechEnd"},
                                             {"sample", e.sampleIndex},
                                             {"time", e.time.value_or(0.0)}});
            }
            out << doc.dump(2) << "\n";
        } else {
            for (const auto& s : segments) out << seconds(s.startTime) << "\t" << seconds(s.endTime) << "\n";
            for (const auto& e : events)
                out << (e.isStart() ? "speechStart" : "speechEnd") << "\t" << seconds(e.time.value_or(0.0)) << "\t"
                    << e.sampleIndex << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        err << "ostrel: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace ostrel::tool
