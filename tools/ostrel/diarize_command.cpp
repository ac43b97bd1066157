#include "diarize_command.hpp"

#include <tuple>

#include "CommandLine.hpp"

#include "command_usage.hpp"
#include "model_availability.hpp"
#include "e2e_diarize_command.hpp"
#include "number_option.hpp"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "diarize_output.hpp"
#include "speech/Diarizer/Core/DiarizerManager.hpp"
#include "speech/Diarizer/DiarizationDER.hpp"
#include "speech/Diarizer/RTTM.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "offline_diarize_command.hpp"

namespace ostrel::tool {

namespace fs = std::filesystem;

namespace {

const char* derUsage =
    "usage: ostrel der REFERENCE.rttm HYPOTHESIS.rttm [--recording ID] [--collar SECONDS] [--frame-step SECONDS] [--json]\n";

constexpr double kFrameStep = 0.01;

std::optional<double> seconds(const std::string& text) { return numbers::finiteNumber(text); }

nlohmann::ordered_json derJSON(const DERResult& r) {
    nlohmann::ordered_json j;
    j["der"] = r.der;
    j["miss"] = r.miss;
    j["falseAlarm"] = r.falseAlarm;
    j["confusion"] = r.confusion;
    j["totalRefSpeech"] = r.totalRefSpeech;
    j["mapping"] = r.mapping;
    return j;
}

void printDER(const DERResult& r, std::ostream& out, const std::string& prefix = {}) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "DER %.2f%% (missed %.3f s, false alarm %.3f s, confusion %.3f s, reference speech %.3f s)\n",
                  r.der * 100.0, r.miss, r.falseAlarm, r.confusion, r.totalRefSpeech);
    out << prefix << buf;
    for (const auto& [hyp, ref] : r.mapping) out << "  " << hyp << " -> " << ref << "\n";
}

// The recordings of a reference or hypothesis file. A file without a single SPEAKER line
// (another kind of file, or an empty one) cannot be scored and is refused.
std::vector<RTTM::Recording> speakerRecordings(const fs::path& file) {
    if (fs::is_directory(file)) throw std::runtime_error(file.string() + " is a folder, not an RTTM file");
    std::vector<RTTM::Recording> recordings;
    try {
        recordings = RTTM::readRecordings(file);
    } catch (const std::invalid_argument& e) {
        // A line that does not parse, told with the file it is in.
        throw std::runtime_error(file.string() + ": " + e.what());
    }
    if (recordings.empty()) throw std::runtime_error(file.string() + " holds no RTTM SPEAKER lines");
    return recordings;
}

const RTTM::Recording* findRecording(const std::vector<RTTM::Recording>& recordings, const std::string& id) {
    for (const auto& r : recordings)
        if (r.id == id) return &r;
    return nullptr;
}

std::string recordingIds(const std::vector<RTTM::Recording>& recordings) {
    std::string ids;
    for (const auto& r : recordings) ids += (ids.empty() ? "" : ", ") + r.id;
    return ids;
}

// The reference turns of the one recording a diarized file is scored against: the only
// recording of the reference, or the one named like the audio file.
std::vector<DERSpeakerSegment> referenceFor(const fs::path& reference, const fs::path& audio) {
    const auto recordings = speakerRecordings(reference);
    if (recordings.size() == 1) return recordings.front().turns;
    const std::string name = recordingName(audio);
    if (const auto* r = findRecording(recordings, name)) return r->turns;
    throw std::runtime_error(reference.string() + " holds several recordings (" + recordingIds(recordings) +
                             ") and none is named " + name);
}

struct ScoredRecording {
    std::string id;
    DERResult result;
};

// One score per recording id. A reference and a hypothesis of one recording each are scored
// against each other whatever their ids; otherwise recordings pair by id, and a recording
// missing on one side is scored against no turns.
std::vector<ScoredRecording> scoreRecordings(const std::vector<RTTM::Recording>& ref,
                                             const std::vector<RTTM::Recording>& hyp, double frameStep,
                                             double collar) {
    if (ref.size() == 1 && hyp.size() == 1)
        return {{ref.front().id, DiarizationDER::compute(ref.front().turns, hyp.front().turns, frameStep, collar)}};
    std::vector<ScoredRecording> out;
    const std::vector<DERSpeakerSegment> none;
    for (const auto& r : ref) {
        const auto* h = findRecording(hyp, r.id);
        out.push_back({r.id, DiarizationDER::compute(r.turns, h ? h->turns : none, frameStep, collar)});
    }
    for (const auto& h : hyp)
        if (!findRecording(ref, h.id)) out.push_back({h.id, DiarizationDER::compute(none, h.turns, frameStep, collar)});
    return out;
}

DERResult pooled(const std::vector<ScoredRecording>& scores) {
    DERResult total;
    for (const auto& s : scores) {
        total.miss += s.result.miss;
        total.falseAlarm += s.result.falseAlarm;
        total.confusion += s.result.confusion;
        total.totalRefSpeech += s.result.totalRefSpeech;
    }
    total.der = total.totalRefSpeech > 0 ? (total.miss + total.falseAlarm + total.confusion) / total.totalRefSpeech : 0;
    return total;
}

DiarizerModels loadModels(const std::optional<fs::path>& modelDir) {
    if (modelDir) {
        // The offline command's rule: a folder found is loaded as it stands, and only a folder
        // without one is filled from the hub.
        const fs::path base = fs::absolute(*modelDir).lexically_normal();
        if (const auto folder = diarizerModelFolder(base, ModelNames::Diarizer::requiredModels()))
            return DiarizerModels::load(*folder / ModelNames::Diarizer::segmentationFile,
                                        *folder / ModelNames::Diarizer::embeddingFile);
        return fetching(modelNeed(Repo::diarizer, base), [&] { return DiarizerModels::download(base); });
    }
    return fetching(modelNeed(Repo::diarizer, MLModelConfigurationUtils::defaultModelsDirectory()),
                    [] { return DiarizerModels::download(); });
}

}  // namespace

int diarizeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    for (const auto& a : args)
        if (a == "--offline") return offlineDiarizeCommand(args, out, err);
    if (wantsEndToEndDiarizer(args)) return endToEndDiarizeCommand(args, out, err);
    std::optional<fs::path> modelDir, reference;
    std::optional<std::string> collarText;
    std::vector<std::string> files;
    bool json = false, rttm = false;
    double collar = 0;
    cmdline::Command command("ostrel", commandUsage("diarize"));
    command.flag("--json", json, "the segments as JSON")
        .flag("--rttm", rttm, "the turns as RTTM lines")
        .path("--model-dir", modelDir, "a value", "the base folder of the model cache")
        .path("--reference", reference, "a value", "an RTTM file to score the turns against")
        .text("--collar", collarText, "a value", "seconds around each reference boundary left unscored")
        .positionals("FILE", files, 1, "one audio file at a time", "the audio file");
    if (const auto status = command.parse(args, out, err)) return *status;
    if (collarText) {
        if (auto s = seconds(*collarText); s && *s >= 0) {
            collar = *s;
        } else {
            err << "ostrel: --collar needs seconds, 0 or more\n";
            return 2;
        }
    }
    if (files.empty()) return command.usageError(err, {});
    const std::optional<fs::path> file = fs::path(files.front());
    if (json && rttm) {
        err << "ostrel: --json and --rttm are alternatives\n" << commandUsage("diarize");
        return 2;
    }
    try {
        if (!fs::exists(*file)) {
            err << "ostrel: no such file: " << file->string() << "\n";
            return 1;
        }
        std::optional<std::vector<DERSpeakerSegment>> ref;
        if (reference) ref = referenceFor(*reference, *file);
        const auto samples = AudioConverter().resampleAudioFile(*file);
        DiarizerManager manager;
        manager.initialize(loadModels(modelDir));
        const DiarizationResult result = manager.performCompleteDiarization(samples, 16000);

        const std::vector<DERSpeakerSegment> turns = resultTurns(result);
        if (turns.empty()) printNoSpeech(err, *file);
        std::optional<DERResult> der;
        if (ref) der = DiarizationDER::compute(*ref, turns, kFrameStep, collar);

        if (json) {
            nlohmann::ordered_json j;
            j["file"] = file->string();
            j["segments"] = segmentsJSON(result);
            if (der) j["der"] = derJSON(*der);
            out << j.dump(2) << "\n";
            return 0;
        }
        printTurns(out, *file, turns, rttm);
        if (der) printDER(*der, rttm ? err : out);
        return 0;
    } catch (const std::exception& e) {
        err << "ostrel: " << e.what() << "\n";
        return 1;
    }
}

int derCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> given;
    double collar = 0, frameStep = kFrameStep;
    bool json = false;
    std::optional<std::string> recording, collarText, frameStepText;
    cmdline::Command command("ostrel", derUsage);
    command.flag("--json", json, "the result as JSON")
        .text("--recording", recording, "a value", "score this recording of the files only")
        .text("--collar", collarText, "a value", "seconds around each reference boundary left unscored")
        .text("--frame-step", frameStepText, "a value", "the scoring frame, seconds")
        .positionals("RTTM", given, SIZE_MAX, {}, "the reference and the hypothesis");
    if (const auto status = command.parse(args, out, err)) return *status;
    for (const auto& [name, text, value, least] :
         {std::tuple{"--collar", &collarText, &collar, true}, std::tuple{"--frame-step", &frameStepText, &frameStep, false}}) {
        if (!*text) continue;
        const double v = seconds(**text).value_or(NAN);
        if (least ? !(v >= 0) : !(v > 0))
            return command.usageError(err, std::string(name) + (least ? " needs seconds, 0 or more" : " needs seconds above 0"));
        *value = v;
    }
    if (given.size() != 2) return command.usageError(err, {});
    const std::vector<fs::path> files(given.begin(), given.end());
    try {
        auto ref = speakerRecordings(files[0]);
        auto hyp = speakerRecordings(files[1]);
        if (recording) {
            const auto* r = findRecording(ref, *recording);
            const auto* h = findRecording(hyp, *recording);
            if (!r) throw std::runtime_error(files[0].string() + " has no SPEAKER lines of recording " + *recording);
            if (!h) throw std::runtime_error(files[1].string() + " has no SPEAKER lines of recording " + *recording);
            ref = {*r};
            hyp = {*h};
        }
        const auto scores = scoreRecordings(ref, hyp, frameStep, collar);
        if (scores.size() == 1) {
            if (json) out << derJSON(scores.front().result).dump(2) << "\n";
            else printDER(scores.front().result, out);
            return 0;
        }
        const DERResult total = pooled(scores);
        if (json) {
            auto j = derJSON(total);
            j.erase("mapping");
            j["recordings"] = nlohmann::ordered_json::object();
            for (const auto& s : scores) j["recordings"][s.id] = derJSON(s.result);
            out << j.dump(2) << "\n";
            return 0;
        }
        for (const auto& s : scores) printDER(s.result, out, s.id + ": ");
        printDER(total, out, "all " + std::to_string(scores.size()) + " recordings: ");
        return 0;
    } catch (const std::exception& e) {
        err << "ostrel: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace ostrel::tool
