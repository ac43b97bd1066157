#include "offline_transcribe_command.hpp"

#include "CommandLine.hpp"
#include "model_availability.hpp"
#include "number_option.hpp"

#include <exception>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "speech/ASR/Canary/CanaryConfig.hpp"
#include "speech/ASR/Canary/CanaryKeywordBooster.hpp"
#include "speech/ASR/Canary/CanaryManager.hpp"
#include "speech/ASR/Cohere/CoherePipeline.hpp"
#include "speech/ASR/Paraformer/ParaformerManager.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcTokenizer.hpp"
#include "speech/ASR/SenseVoice/SenseVoiceManager.hpp"
#include "speech/ASR/Shared/ModelFolderLoader.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Download/ModelCache.hpp"
#include "speech/Shared/Download/ModelHub.hpp"

namespace ostrel::tool {

namespace fs = std::filesystem;

const char* const offlineTranscribeUsage =
    "usage: ostrel transcribe FILE --engine canary|cohere|paraformer|sensevoice [--language xx] [--model-dir DIR]\n"
    "         [--precision P] [--timestamps (paraformer)] [--vocabulary TERMS [--ctc-model-dir DIR] (canary)] [--json]\n";

namespace {

struct Options {
    fs::path file;
    std::string engine;
    std::optional<std::string> language, precision;
    std::optional<fs::path> modelDir, vocabulary, ctcDir;
    bool timestamps = false;
    bool json = false;
};

// A usage error: the message, then the usage text.
struct UsageError {
    std::string message;
};

// The options, or none with `status` after --help or a usage error of the parser's own (printed).
std::optional<Options> parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, int& status) {
    Options o;
    std::vector<std::string> files;
    cmdline::Command command("ostrel", offlineTranscribeUsage);
    command.text("--engine", o.engine, "a value", "canary, cohere, paraformer or sensevoice")
        .text("--language", o.language, "a value", "the language of the audio")
        .text("--precision", o.precision, "a value", "the precision of the model set")
        .path("--model-dir", o.modelDir, "a value", "the model set in DIR")
        .path("--vocabulary", o.vocabulary, "a value", "boost the terms of this vocabulary file (canary)")
        .path("--ctc-model-dir", o.ctcDir, "a value", "the CTC model set of the vocabulary boosting (canary)")
        .flag("--timestamps", o.timestamps, "the segments with their times (paraformer)")
        .flag("--json", o.json, "the result as JSON")
        .positionals("FILE", files, 1, "one audio file at a time", "the audio file");
    if (const auto outcome = command.parse(args, out, err)) {
        status = *outcome;
        return std::nullopt;
    }
    if (files.empty()) throw UsageError{"no audio file given"};
    o.file = files.front();
    if (o.engine != "canary" && o.engine != "cohere" && o.engine != "paraformer" && o.engine != "sensevoice")
        throw UsageError{"unknown engine " + o.engine + " (canary, cohere, paraformer or sensevoice)"};
    if (o.timestamps && o.engine != "paraformer") throw UsageError{"--timestamps is for --engine paraformer"};
    if ((o.vocabulary || o.ctcDir) && o.engine != "canary") throw UsageError{"--vocabulary is for --engine canary"};
    if (o.ctcDir && !o.vocabulary) throw UsageError{"--ctc-model-dir goes with --vocabulary"};
    return o;
}

// The first precision whose encoder is in the folder, compiled or as a package.
template <class P>
std::optional<P> detect(const fs::path& folder, const std::vector<std::pair<P, std::string>>& encoders) {
    for (const auto& [precision, name] : encoders)
        if (ModelFolderLoader::present(folder / (name + ".mlmodelc")) || ModelFolderLoader::present(folder / (name + ".mlpackage")))
            return precision;
    return std::nullopt;
}

std::runtime_error noModels(const fs::path& folder, const std::string& engine) {
    return std::runtime_error(folder.string() + " holds no " + engine + " model set");
}

nlohmann::json canary(const Options& o, const std::vector<float>& audio) {
    if (o.language && *o.language != "en") throw UsageError{"canary transcribes English only (--language en)"};
    std::optional<CanaryPrecision> precision;
    if (o.precision && !(precision = canaryPrecisionFromString(*o.precision)))
        throw UsageError{"canary precisions are int4, fp16 and int8"};
    CanaryModels models;
    if (o.modelDir) {
        if (!precision)
            precision = detect<CanaryPrecision>(*o.modelDir, {{CanaryPrecision::int8, "EncoderInt8"},
                                                              {CanaryPrecision::int4, "EncoderInt4"},
                                                              {CanaryPrecision::fp16, "Encoder"}});
        if (!precision) throw noModels(*o.modelDir, "Canary");
        models = CanaryModels::load(*o.modelDir, *precision);
    } else {
        models = fetching(modelNeed(Repo::canary1bV2, MLModelConfigurationUtils::defaultModelsDirectory()),
                          [&] { return CanaryModels::downloadAndLoad(precision.value_or(CanaryPrecision::int4)); });
    }
    const auto& p = CanaryConfig::promptEnTranscribePnc;
    const CanaryManager manager(models, std::vector<std::int32_t>(p.begin(), p.end()));
    nlohmann::json result{{"text", manager.transcribe(audio)}};
    if (!o.vocabulary) return result;

    // The user's terms written in where the auxiliary CTC model hears them.
    const float minScore = -12.0f, minSimilarity = 0.6f, insertScoreFloor = -3.0f;
    CanaryKeywordBooster booster;
    if (o.ctcDir) {
        CtcModels ctc = CtcModels::loadDirect(*o.ctcDir, CtcModelVariant::ctc110m);
        const int blank = ctc.vocabulary.empty() ? 1024 : static_cast<int>(ctc.vocabulary.rbegin()->first + 1);
        booster.spotter = std::make_shared<const CtcKeywordSpotter>(std::move(ctc), blank);
        booster.tokenizer = CtcTokenizer::load(*o.ctcDir);
        booster.minScore = minScore;
        booster.minSimilarity = minSimilarity;
        booster.insertOnMiss = false;
        booster.insertScoreFloor = insertScoreFloor;
    } else {
        booster = CanaryKeywordBooster::load(minScore, minSimilarity, false, insertScoreFloor);
    }
    const auto boosted = booster.boost(result["text"].get<std::string>(), audio,
                                       CustomVocabularyContext::loadVocabularyFile(*o.vocabulary));
    result["text"] = boosted.text;
    result["detected"] = boosted.detected;
    result["applied"] = boosted.applied;
    return result;
}

nlohmann::json cohere(const Options& o, const std::vector<float>& audio) {
    const std::string code = o.language.value_or("en");
    const auto language = cohereLanguage::fromRawValue(code);
    if (!language) {
        std::string all;
        for (const auto l : cohereLanguage::allCases()) all += (all.empty() ? "" : ", ") + cohereLanguage::rawValue(l);
        throw UsageError{"cohere does not know the language " + code + " (" + all + ")"};
    }
    if (o.precision) throw UsageError{"cohere has one precision"};
    fs::path folder;
    if (o.modelDir) {
        folder = *o.modelDir;
    } else {
        const fs::path root = MLModelConfigurationUtils::defaultModelsDirectory();
        folder = root / repo::folderName(Repo::cohereTranscribeCoreml);
        if (!ModelCache::incompleteFiles(folder, ModelNames::CohereTranscribe::requiredModels()).empty())
            fetching(modelNeed(Repo::cohereTranscribeCoreml, root),
                     [&] { ModelHub::download(Repo::cohereTranscribeCoreml, root); });
    }
    const auto variant = ModelFolderLoader::present(folder / CoherePipeline::compiledFileName(CoherePipeline::DecoderVariant::v2)) ||
                                 !ModelFolderLoader::present(folder / CoherePipeline::compiledFileName(CoherePipeline::DecoderVariant::v1))
                             ? CoherePipeline::DecoderVariant::v2
                             : CoherePipeline::DecoderVariant::v1;
    const auto models = CoherePipeline::loadModels(folder, folder, folder, variant, ComputeUnits::cpuAndNeuralEngine);
    const CoherePipeline pipeline(std::make_shared<const CohereMelSpectrogram>(CohereMelSpectrogram::Config::forCohereModels()));
    // Greedy, at most 99 tokens a window, no repetition rules.
    const auto r = pipeline.transcribeLong(audio, models, *language, 98, 1.0f, 0);
    return {{"text", r.text}, {"tokenIds", r.tokenIds}, {"language", code}};
}

nlohmann::json paraformer(const Options& o, const std::vector<float>& audio) {
    if (o.language && *o.language != "zh") throw UsageError{"paraformer transcribes Mandarin only (--language zh)"};
    std::optional<ParaformerPrecision> precision;
    if (o.precision && !(precision = paraformerPrecisionFromString(*o.precision)))
        throw UsageError{"paraformer precisions are fp16 and int8"};
    ParaformerModels models;
    if (o.modelDir) {
        if (!precision)
            precision = detect<ParaformerPrecision>(*o.modelDir, {{ParaformerPrecision::int8, "ParaformerEncoder_int8"},
                                                                  {ParaformerPrecision::fp16, "ParaformerEncoder"}});
        if (!precision) throw noModels(*o.modelDir, "Paraformer");
        models = ParaformerModels::load(*o.modelDir, *precision);
    } else {
        models = fetching(modelNeed(Repo::paraformerLargeZh, MLModelConfigurationUtils::defaultModelsDirectory()), [&] {
            return ParaformerModels::downloadAndLoad(precision.value_or(ParaformerPrecision::int8));
        });
    }
    const ParaformerManager manager(std::move(models));
    if (!o.timestamps) return {{"text", manager.transcribe(audio)}};
    nlohmann::json segments = nlohmann::json::array();
    std::string text;
    for (const auto& s : manager.transcribeWithTimestamps(audio)) {
        segments.push_back({{"startTime", s.startTime}, {"endTime", s.endTime}, {"text", s.text}});
        text += s.text;
    }
    return {{"text", text}, {"segments", segments}};
}

nlohmann::json sensevoice(const Options& o, const std::vector<float>& audio) {
    std::int32_t language = SenseVoiceConfig::defaultLanguage;
    if (o.language) {
        const auto id = numbers::wholeNumber(*o.language, INT32_MIN, INT32_MAX);
        if (!id)
            throw UsageError{"sensevoice takes the model's language id as a number (0 lets it choose)"};
        language = static_cast<std::int32_t>(*id);
    }
    std::optional<SenseVoiceEncoderPrecision> precision;
    if (o.precision && !(precision = senseVoicePrecisionFromString(*o.precision)))
        throw UsageError{"sensevoice precisions are fp16, int8 and fp32"};
    SenseVoiceModels models;
    if (o.modelDir) {
        if (!precision)
            precision = detect<SenseVoiceEncoderPrecision>(*o.modelDir, {{SenseVoiceEncoderPrecision::int8, "SenseVoiceSmall_int8"},
                                                                         {SenseVoiceEncoderPrecision::fp16, "SenseVoiceSmall"},
                                                                         {SenseVoiceEncoderPrecision::fp32, "SenseVoiceSmall_fp32"}});
        if (!precision) throw noModels(*o.modelDir, "SenseVoice");
        models = SenseVoiceModels::load(*o.modelDir, *precision);
    } else {
        models = fetching(modelNeed(Repo::senseVoiceSmall, MLModelConfigurationUtils::defaultModelsDirectory()), [&] {
            return SenseVoiceModels::downloadAndLoad(precision.value_or(SenseVoiceEncoderPrecision::int8));
        });
    }
    const SenseVoiceManager manager(std::move(models), language, SenseVoiceConfig::defaultTextNorm);
    return {{"text", manager.transcribe(audio)}};
}

}  // namespace

int offlineTranscribeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        int status = 0;
        const auto parsed = parse(args, out, err, status);
        if (!parsed) return status;
        const Options& o = *parsed;
        if (!fs::exists(o.file)) {
            err << "ostrel: no such file: " << o.file.string() << "\n";
            return 1;
        }
        const std::vector<float> audio = AudioConverter().resampleAudioFile(o.file);
        nlohmann::json result;
        if (o.engine == "canary") result = canary(o, audio);
        else if (o.engine == "cohere") result = cohere(o, audio);
        else if (o.engine == "paraformer") result = paraformer(o, audio);
        else result = sensevoice(o, audio);
        result["engine"] = o.engine;
        if (o.json) {
            out << result.dump(2) << "\n";
        } else if (result.contains("segments")) {
            for (const auto& s : result["segments"]) {
                char times[64];
                std::snprintf(times, sizeof times, "%.2f\t%.2f\t", s["startTime"].get<double>(), s["endTime"].get<double>());
                out << times << s["text"].get<std::string>() << "\n";
            }
        } else {
            out << result["text"].get<std::string>() << "\n";
        }
        return 0;
    } catch (const UsageError& e) {
        err << "ostrel: " << e.message << "\n" << offlineTranscribeUsage;
        return 2;
    } catch (const std::exception& e) {
        err << "ostrel: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace ostrel::tool
