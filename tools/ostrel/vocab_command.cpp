#include "vocab_command.hpp"

#include "CommandLine.hpp"

#include "command_usage.hpp"
#include "model_availability.hpp"
#include "number_option.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "speech/ASR/Parakeet/SlidingWindow/CTC/ARPALanguageModel.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CTC/CtcDecoder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/CustomVocabularyContext.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcKeywordSpotter.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"

namespace ostrel::tool {

namespace fs = std::filesystem;

const char* const vocabularyUsage =
    "       ostrel vocab TERMS [--ctc-model-dir DIR] [--json]\n"
    "       ostrel spot FILE --vocabulary TERMS [--ctc-model-dir DIR] [--min-score S] [--json]\n"
    "       ostrel ctc-decode FILE [--ctc-model-dir DIR] [--lm ARPA] [--beam N] [--lm-weight W] [--word-bonus B]\n";

namespace {

// Options of one command: "--name value" pairs, "--flag"s and positional arguments.
struct Parsed {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    bool json = false;
};

// The options of `args` (the command's name first); none with the exit status after --help or a usage
// error (printed with the command's usage).
std::optional<Parsed> parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, int& status) {
    static const std::pair<const char*, const char*> valued[] = {
        {"--ctc-model-dir", "the CTC model set in DIR"},
        {"--vocabulary", "the vocabulary file"},
        {"--min-score", "the least score a spotted term needs"},
        {"--lm", "an ARPA bigram language model"},
        {"--beam", "the beam width (greedy without it)"},
        {"--lm-weight", "the language model's weight"},
        {"--word-bonus", "the score added for each word"},
    };
    Parsed p;
    std::vector<std::optional<std::string>> values(std::size(valued));
    cmdline::Command command("ostrel", commandUsage(args[0]));
    command.flag("--json", p.json, "the result as JSON");
    for (std::size_t i = 0; i < std::size(valued); ++i)
        command.text(valued[i].first, values[i], "a value", valued[i].second);
    command.positionals("FILE", p.positional, SIZE_MAX, {}, "the input file");
    if (const auto outcome = command.parse({args.begin() + 1, args.end()}, out, err)) {
        status = *outcome;
        return std::nullopt;
    }
    for (std::size_t i = 0; i < std::size(valued); ++i)
        if (values[i]) p.values[valued[i].first] = *values[i];
    return p;
}

// The value of a number option, when given: finite and within what a 32-bit float holds.
std::optional<double> number(const Parsed& p, const std::string& name, std::ostream& err, bool& bad) {
    const auto it = p.values.find(name);
    if (it == p.values.end()) return std::nullopt;
    if (const auto v = numbers::finiteNumber(it->second)) return v;
    err << "ostrel: " << name << " needs a finite number, not " << it->second << "\n";
    bad = true;
    return std::nullopt;
}

// The beam width, when given: a whole number of beams.
constexpr std::int64_t kMaxBeam = 1000;

std::optional<int> beamWidth(const Parsed& p, std::ostream& err, bool& bad) {
    const auto it = p.values.find("--beam");
    if (it == p.values.end()) return std::nullopt;
    if (const auto v = numbers::wholeNumber(it->second, 1, kMaxBeam)) return static_cast<int>(*v);
    err << "ostrel: " << numbers::wholeNumberNeeded("--beam", 1, kMaxBeam) << ", not " << it->second << "\n";
    bad = true;
    return std::nullopt;
}

std::string ids(const std::vector<std::int64_t>& list) {
    std::string s;
    for (std::size_t i = 0; i < list.size(); ++i) s += (i ? " " : "") + std::to_string(list[i]);
    return s;
}

std::string fixed(double v, const char* format = "%.2f") {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

// The CTC model set: a given folder holding it, or the 110M variant from the model cache.
CtcModels ctcModels(const Parsed& p) {
    if (const auto it = p.values.find("--ctc-model-dir"); it != p.values.end())
        return CtcModels::loadDirect(it->second, CtcModelVariant::ctc110m);
    return fetching(modelNeed(ctcModelVariant::repo(CtcModelVariant::ctc110m),
                              MLModelConfigurationUtils::defaultModelsDirectory(), "--ctc-model-dir DIR"),
                    [] { return CtcModels::downloadAndLoad(std::nullopt, CtcModelVariant::ctc110m); });
}

fs::path tokenizerFolder(const Parsed& p) {
    if (const auto it = p.values.find("--ctc-model-dir"); it != p.values.end()) return it->second;
    return CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m);
}

int vocab(const Parsed& p, std::ostream& out) {
    CustomVocabularyContext v = CustomVocabularyContext::loadVocabularyFile(p.positional.at(0));
    if (p.values.count("--ctc-model-dir")) v = CustomVocabularyContext::withCtcTokens(v, tokenizerFolder(p));
    if (p.json) {
        CustomVocabularyConfig config;
        config.terms = v.terms;
        config.alpha = v.alpha;
        config.minCtcScore = v.minCtcScore;
        config.minSimilarity = v.minSimilarity;
        config.minCombinedConfidence = v.minCombinedConfidence;
        config.minTermLength = v.minTermLength;
        out << nlohmann::ordered_json::parse(config.toJSONText()).dump(2) << "\n";
        return 0;
    }
    out << v.terms.size() << " terms (alpha " << fixed(v.alpha) << ", minCtcScore " << fixed(v.minCtcScore)
        << ", minSimilarity " << fixed(v.minSimilarity) << ", minCombinedConfidence " << fixed(v.minCombinedConfidence)
        << ", minTermLength " << v.minTermLength << ")\n";
    for (const auto& t : v.terms) {
        out << t.text;
        if (t.aliases) {
            out << " (aliases:";
            for (const auto& a : *t.aliases) out << " " << a;
            out << ")";
        }
        if (t.weight) out << " weight " << fixed(*t.weight, "%g");
        if (t.minSimilarity) out << " minSimilarity " << fixed(*t.minSimilarity);
        if (t.ctcTokenIds) out << " ctc [" << ids(*t.ctcTokenIds) << "]";
        else if (t.tokenIds) out << " tokens [" << ids(*t.tokenIds) << "]";
        out << "\n";
    }
    return 0;
}

int spot(const Parsed& p, std::ostream& out, std::ostream& err) {
    const auto terms = p.values.find("--vocabulary");
    if (terms == p.values.end()) {
        err << "ostrel: spot needs --vocabulary TERMS\n" << commandUsage("spot");
        return 2;
    }
    bool bad = false;
    const auto minScore = number(p, "--min-score", err, bad);
    if (bad) return 2;
    // The audio and the terms are read before seconds go into loading the models.
    const auto samples = AudioConverter().resampleAudioFile(p.positional.at(0));
    const auto given = CustomVocabularyContext::loadVocabularyFile(terms->second);
    CtcModels models = ctcModels(p);
    const auto vocabulary = CustomVocabularyContext::withCtcTokens(given, tokenizerFolder(p));
    const int blank = static_cast<int>(models.vocabulary.size());
    const CtcKeywordSpotter spotter(std::move(models), blank);
    const auto result = spotter.spotKeywordsWithLogProbs(
        samples, vocabulary, minScore ? std::optional<float>(static_cast<float>(*minScore)) : std::nullopt);
    if (p.json) {
        nlohmann::json j{{"frames", result.totalFrames}, {"frameDuration", result.frameDuration},
                         {"detections", nlohmann::json::array()}};
        for (const auto& d : result.detections)
            j["detections"].push_back({{"term", d.term.text}, {"score", d.score}, {"startFrame", d.startFrame},
                                       {"endFrame", d.endFrame}, {"startTime", d.startTime}, {"endTime", d.endTime}});
        out << j.dump(2) << "\n";
        return 0;
    }
    out << result.detections.size() << " detections in " << result.totalFrames << " frames of "
        << fixed(result.frameDuration * 1000, "%.1f") << " ms\n";
    for (const auto& d : result.detections)
        out << d.term.text << "\t" << fixed(d.startTime) << "-" << fixed(d.endTime) << " s\tscore " << fixed(d.score, "%.3f")
            << "\tframes " << d.startFrame << "-" << d.endFrame << "\n";
    return 0;
}

int ctcDecode(const Parsed& p, std::ostream& out, std::ostream& err) {
    bool bad = false;
    const auto beam = beamWidth(p, err, bad);
    const auto weight = number(p, "--lm-weight", err, bad);
    const auto bonus = number(p, "--word-bonus", err, bad);
    if (bad) return 2;
    std::optional<ARPALanguageModel> lm;
    if (const auto it = p.values.find("--lm"); it != p.values.end()) lm = ARPALanguageModel::load(it->second);
    const auto samples = AudioConverter().resampleAudioFile(p.positional.at(0));
    CtcModels models = ctcModels(p);
    const CtcVocabulary vocabulary = models.vocabulary;
    const int blank = static_cast<int>(vocabulary.size());
    const CtcKeywordSpotter spotter(std::move(models), blank);
    const auto logProbs = spotter.computeLogProbs(samples).logProbs;
    if (!beam && !lm) {
        out << ctcGreedyDecode(logProbs, vocabulary, blank) << "\n";
        return 0;
    }
    out << ctcBeamSearch(logProbs, vocabulary, lm ? &*lm : nullptr, beam.value_or(8),
                         static_cast<float>(weight.value_or(0.5)), static_cast<float>(bonus.value_or(0.0)), blank, 8)
        << "\n";
    return 0;
}

}  // namespace

std::optional<int> vocabularyCommands(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) return std::nullopt;
    const std::string& name = args[0];
    if (name != "vocab" && name != "spot" && name != "ctc-decode") return std::nullopt;
    int status = 0;
    const auto parsed = parse(args, out, err, status);
    if (!parsed) return status;
    if (parsed->positional.size() != 1) {
        err << "ostrel: " << name << " takes one file\n" << commandUsage(name);
        return 2;
    }
    if (!fs::exists(parsed->positional[0])) {
        err << "ostrel: no such file: " << parsed->positional[0] << "\n";
        return 1;
    }
    try {
        if (name == "vocab") return vocab(*parsed, out);
        if (name == "spot") return spot(*parsed, out, err);
        return ctcDecode(*parsed, out, err);
    } catch (const std::exception& e) {
        err << "ostrel: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace ostrel::tool
