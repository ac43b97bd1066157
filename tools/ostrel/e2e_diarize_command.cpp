#include "e2e_diarize_command.hpp"

#include "CommandLine.hpp"
#include "model_availability.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "diarize_output.hpp"
#include "speech/Diarizer/LS-EEND/LSEENDDiarizer.hpp"
#include "speech/Diarizer/Sortformer/Offline/OfflineSortformerDiarizer.hpp"
#include "speech/Diarizer/Sortformer/SortformerDiarizer.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"

namespace ostrel::tool {

namespace fs = std::filesystem;

const char* endToEndDiarizeUsage =
    "usage: ostrel diarize FILE --engine sortformer|sortformer-offline|ls-eend [--stream] [--enroll NAME=FILE]...\n"
    "                      [--model PATH | --model-dir DIR] [--variant V] [--step 100ms..500ms] [--json]\n";

namespace {

struct Options {
    fs::path file;
    std::string engine;
    bool stream = false, json = false;
    std::vector<std::pair<std::string, fs::path>> enrolments;
    std::optional<fs::path> model, modelDir;
    std::optional<std::string> variant, step;
};

struct Turn {
    double start, end;
    std::int64_t slot;
    std::optional<std::string> name;
};

std::string label(const Turn& t) { return t.name ? *t.name : "speaker " + std::to_string(t.slot); }

std::optional<std::string> nameOf(const DiarizerTimeline& timeline, std::int64_t slot) {
    const auto speakers = timeline.speakers();
    auto it = speakers.find(slot);
    return it == speakers.end() ? std::nullopt : it->second->name();
}

std::vector<Turn> turnsOf(const DiarizerTimeline& timeline) {
    std::vector<Turn> turns;
    for (const auto& [slot, speaker] : timeline.speakers())
        for (const auto& s : speaker->finalizedSegments()) turns.push_back({s.startTime(), s.endTime(), slot, speaker->name()});
    std::sort(turns.begin(), turns.end(), [](const Turn& a, const Turn& b) {
        return a.start != b.start ? a.start < b.start : a.slot < b.slot;
    });
    return turns;
}

std::optional<ModelNames::LSEEND::Variant> lseendVariantNamed(const std::string& name) {
    using ModelNames::LSEEND::Variant;
    static const std::pair<const char*, Variant> names[] = {
        {"ami", Variant::ami},         {"callhome", Variant::callhome}, {"ch", Variant::callhome},
        {"dihard2", Variant::dihard2}, {"dih2", Variant::dihard2},      {"dihard3", Variant::dihard3},
        {"dih3", Variant::dihard3}};
    for (const auto& [text, variant] : names)
        if (name == text) return variant;
    return std::nullopt;
}

std::optional<ModelNames::LSEEND::StepSize> lseendStepNamed(const std::string& name) {
    for (auto s : ModelNames::LSEEND::allStepSizes())
        if (ModelNames::LSEEND::description(s) == name) return s;
    return std::nullopt;
}

// What is wrong with the engine's --variant or --step, checked before any audio is read.
std::optional<std::string> engineOptionProblem(const Options& o) {
    if (o.engine == "sortformer" && o.variant && !sortformerVariantFromString(*o.variant))
        return "unknown Sortformer variant " + *o.variant;
    if (o.engine == "ls-eend" && o.variant && !lseendVariantNamed(*o.variant))
        return "unknown LS-EEND variant " + *o.variant + " (ami, callhome, dihard2, dihard3)";
    if (o.engine == "ls-eend" && o.step && !lseendStepNamed(*o.step))
        return "unknown LS-EEND step " + *o.step + " (100ms to 500ms)";
    return std::nullopt;
}

std::unique_ptr<Diarizer> makeStreaming(const Options& o) {
    if (o.engine == "sortformer") {
        auto config = SortformerConfig::defaultConfig();
        if (o.variant) config = SortformerConfig::preset(sortformerVariantFromString(*o.variant).value());
        auto d = std::make_unique<SortformerDiarizer>(config, DiarizerTimelineConfig::sortformerDefault());
        if (o.model) d->initialize(*o.model);
        else
            d->initialize(fetching(modelNeed(Repo::sortformer, o.modelDir.value_or(MLModelConfigurationUtils::defaultModelsDirectory())),
                                   [&] { return SortformerModels::loadFromHuggingFace(config, o.modelDir); }));
        return d;
    }
    std::shared_ptr<LSEENDModel> model;
    if (o.model) {
        model = std::make_shared<LSEENDModel>(*o.model, ComputeUnits::cpuOnly);
    } else {
        const auto variant = o.variant ? lseendVariantNamed(*o.variant).value() : ModelNames::LSEEND::defaultVariant;
        const auto step = o.step ? lseendStepNamed(*o.step).value() : ModelNames::LSEEND::defaultStep;
        model = fetching(modelNeed(ModelNames::LSEEND::repo(variant), o.modelDir.value_or(MLModelConfigurationUtils::defaultModelsDirectory())),
                         [&] { return LSEENDModel::loadFromHuggingFace(variant, step, o.modelDir, ComputeUnits::cpuOnly); });
    }
    return std::make_unique<LSEENDDiarizer>(model);
}

// Why the diarizer named nobody, in the user's words.
std::string refusalText(const Diarizer& diarizer, const fs::path& voice) {
    std::optional<EnrollmentRefusal> refusal;
    if (const auto* s = dynamic_cast<const SortformerDiarizer*>(&diarizer)) refusal = s->lastEnrollmentRefusal();
    if (const auto* l = dynamic_cast<const LSEENDDiarizer*>(&diarizer)) refusal = l->lastEnrollmentRefusal();
    const std::string file = voice.string();
    if (refusal && refusal->reason == EnrollmentRefusal::Reason::notEnoughAudio)
        return file + " is too short to enrol a voice";
    if (refusal && refusal->reason == EnrollmentRefusal::Reason::matchedNamedSpeaker)
        return "the voice in " + file + " matches " + refusal->speakerName + ", already enrolled as speaker " +
               std::to_string(refusal->slot);
    return "no voice found in " + file;
}

// Why a streaming engine produced no frame at all: the file is shorter than its first chunk
// (that is not silence, which still gives frames).
std::string tooShortText(const Diarizer& diarizer, const fs::path& file) {
    std::string text = file.string() + " is shorter than one chunk of the engine";
    if (const auto* s = dynamic_cast<const SortformerDiarizer*>(&diarizer)) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(s->config().firstChunkSeconds()));
        text += std::string(" (") + seconds + " s)";
    }
    return text;
}

std::vector<float> readAudio(const fs::path& file) {
    if (!fs::exists(file)) throw std::runtime_error("no such file: " + file.string());
    return AudioConverter().resampleAudioFile(file);
}

}  // namespace

bool wantsEndToEndDiarizer(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a == "--engine") return true;
    return false;
}

int endToEndDiarizeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options o;
    std::optional<fs::path> file;
    std::vector<std::string> enrolments, files;
    cmdline::Command command("ostrel", endToEndDiarizeUsage);
    command.flag("--stream", o.stream, "feed the audio as a microphone feeds it, and print the turns as they come")
        .flag("--json", o.json, "the turns as JSON")
        .text("--engine", o.engine, "a value", "sortformer, sortformer-offline or ls-eend")
        .texts("--enroll", enrolments, "a value", "NAME=FILE: a speaker known before the audio, by a recording")
        .path("--model", o.model, "a value", "the model folder")
        .path("--model-dir", o.modelDir, "a value", "the base folder of the model cache")
        .text("--variant", o.variant, "a value", "the model variant")
        .text("--step", o.step, "a value", "the streaming step, 100ms to 500ms")
        .positionals("FILE", files, 1, "one audio file at a time", "the audio file");
    if (const auto status = command.parse(args, out, err)) return *status;
    for (const auto& v : enrolments) {
        const auto eq = v.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) return command.usageError(err, "--enroll needs NAME=FILE");
        o.enrolments.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    }
    if (!files.empty()) file = files.front();
    if (!file || o.engine.empty()) {
        err << endToEndDiarizeUsage;
        return 2;
    }
    o.file = *file;
    if (o.engine != "sortformer" && o.engine != "sortformer-offline" && o.engine != "ls-eend") {
        err << "ostrel: unknown engine " << o.engine << " (sortformer, sortformer-offline or ls-eend)\n";
        return 2;
    }
    if (o.model && o.modelDir) {
        err << "ostrel: --model and --model-dir are alternatives\n" << endToEndDiarizeUsage;
        return 2;
    }
    if (o.engine == "sortformer-offline" && (o.stream || !o.enrolments.empty())) {
        err << "ostrel: the offline Sortformer engine takes neither --stream nor --enroll\n";
        return 2;
    }
    if (const auto problem = engineOptionProblem(o)) {
        err << "ostrel: " << *problem << "\n" << endToEndDiarizeUsage;
        return 2;
    }
    try {
        const auto samples = readAudio(o.file);
        std::vector<Turn> turns;
        if (o.engine == "sortformer-offline") {
            OfflineSortformerDiarizer d;
            if (o.model) d.initialize(*o.model, ComputeUnits::cpuOnly);
            else
                d.initialize(fetching(
                    modelNeed(Repo::sortformer, o.modelDir.value_or(MLModelConfigurationUtils::defaultModelsDirectory())),
                    [&] { return OfflineSortformerModels::loadFromHuggingFace(d.config(), o.modelDir, ComputeUnits::cpuOnly); }));
            turns = turnsOf(*d.processComplete(samples, 16000.0));
        } else {
            auto d = makeStreaming(o);
            for (const auto& [name, voice] : o.enrolments) {
                const auto speaker = d->enrollSpeaker(readAudio(voice), 16000.0, name, false);
                if (!speaker) {
                    err << "ostrel: could not enrol " << name << ": " << refusalText(*d, voice) << "\n";
                    return 1;
                }
                err << "enrolled " << name << " as speaker " << speaker->index() << "\n";
            }
            if (o.stream) {
                // 100 ms at a time, as a live source delivers it; turns print as they become final.
                const std::size_t piece = 1600;
                auto report = [&](const std::optional<DiarizerTimelineUpdate>& update) {
                    if (!update) return;
                    for (const auto& s : update->finalizedSegments) {
                        Turn t{s.startTime(), s.endTime(), s.speakerIndex, nameOf(*d->timeline(), s.speakerIndex)};
                        if (!o.json) out << fixed(t.start) << "\t" << fixed(t.end) << "\t" << label(t) << "\n" << std::flush;
                    }
                };
                for (std::size_t at = 0; at < samples.size(); at += piece)
                    report(d->process(std::span(samples).subspan(at, std::min(piece, samples.size() - at)), 16000.0));
                report(d->finalizeSession());
                if (d->numFramesProcessed() == 0) {
                    err << "ostrel: " << tooShortText(*d, o.file) << "\n";
                    return 1;
                }
                if (!o.json) {
                    if (turnsOf(*d->timeline()).empty()) printNoSpeech(err, o.file);
                    return 0;
                }
                turns = turnsOf(*d->timeline());
            } else {
                turns = turnsOf(*d->processComplete(samples, 16000.0, std::nullopt, true, {}));
                if (d->numFramesProcessed() == 0) {
                    err << "ostrel: " << tooShortText(*d, o.file) << "\n";
                    return 1;
                }
            }
        }
        if (turns.empty()) printNoSpeech(err, o.file);
        if (o.json) {
            nlohmann::ordered_json j;
            j["file"] = o.file.string();
            j["engine"] = o.engine;
            j["segments"] = nlohmann::ordered_json::array();
            for (const auto& t : turns) {
                nlohmann::ordered_json s;
                s["speaker"] = t.slot;
                if (t.name) s["name"] = *t.name;
                s["start"] = std::round(t.start * 1000.0) / 1000.0;
                s["end"] = std::round(t.end * 1000.0) / 1000.0;
                j["segments"].push_back(s);
            }
            out << j.dump(2) << "\n";
            return 0;
        }
        for (const auto& t : turns) out << fixed(t.start) << "\t" << fixed(t.end) << "\t" << label(t) << "\n";
        return 0;
    } catch (const std::exception& e) {
        err << "ostrel: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace ostrel::tool
