#include "transcribe_command.hpp"

#include <algorithm>

#include <exception>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrModels.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/VocabularyBoostingSession.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "offline_transcribe_command.hpp"

namespace ostrel::tool {

namespace fs = std::filesystem;

namespace {
const char* usage =
    "usage: ostrel transcribe FILE [--model-dir DIR] [--vocabulary TERMS [--ctc-model-dir DIR]] [--json]\n";

// The recogniser's result with the user's terms written in; the replacements for --json.
nlohmann::json boost(ASRResult& result, const fs::path& file, const fs::path& terms, const std::optional<fs::path>& ctcDir) {
    const CtcModels ctc = ctcDir ? CtcModels::loadDirect(*ctcDir, CtcModelVariant::ctc110m)
                                 : CtcModels::downloadAndLoad(std::nullopt, CtcModelVariant::ctc110m);
    const VocabularyBoostingSession session(CustomVocabularyContext::loadVocabularyFile(terms), ctc, std::nullopt, ctcDir);
    nlohmann::json replacements = nlohmann::json::array();
    const auto out = session.rescore(result.text, result.tokenTimings.value_or(std::vector<TokenTiming>{}),
                                     AudioConverter().resampleAudioFile(file));
    if (!out) return replacements;
    result.text = out->text;
    result.ctcDetectedTerms = out->detectedTerms;
    std::vector<std::string> applied;
    for (const auto& r : out->replacements) {
        if (r.replacementWord) applied.push_back(*r.replacementWord);
        replacements.push_back({{"original", r.originalWord}, {"replacement", r.replacementWord.value_or("")},
                                {"reason", r.reason}});
    }
    result.ctcAppliedTerms = applied;
    return replacements;
}
}

int transcribeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // The other whole-buffer recognisers live in their own command file.
    if (std::find(args.begin(), args.end(), "--engine") != args.end()) return offlineTranscribeCommand(args, out, err);
    std::optional<fs::path> file, modelDir, vocabulary, ctcDir;
    bool json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--model-dir") {
            if (i + 1 >= args.size()) {
                err << "ostrel: --model-dir needs a folder\n" << usage;
                return 2;
            }
            modelDir = args[++i];
        } else if (args[i] == "--vocabulary" || args[i] == "--ctc-model-dir") {
            if (i + 1 >= args.size()) {
                err << "ostrel: " << args[i] << " needs a file\n" << usage;
                return 2;
            }
            (args[i] == "--vocabulary" ? vocabulary : ctcDir) = args[i + 1];
            ++i;
        } else if (!args[i].empty() && args[i][0] == '-') {
            err << "ostrel: unknown option " << args[i] << "\n" << usage;
            return 2;
        } else if (!file) {
            file = args[i];
        } else {
            err << "ostrel: one audio file at a time\n" << usage;
            return 2;
        }
    }
    if (!file) {
        err << usage;
        return 2;
    }
    try {
        if (!fs::exists(*file)) {
            err << "ostrel: no such file: " << file->string() << "\n";
            return 1;
        }
        AsrModels models;
        if (modelDir) {
            const auto version = AsrModels::detectVersion(*modelDir);
            if (!version) {
                err << "ostrel: " << modelDir->string() << " holds no Parakeet model set\n";
                return 1;
            }
            models = AsrModels::loadFromFolder(*modelDir, *version);
        } else {
            // The speech model the dictation application uses, fetched into the model cache once.
            const fs::path directory = AsrModels::download(std::nullopt, false, AsrModelVersion::v2,
                                                           ParakeetEncoderPrecision::int8);
            models = AsrModels::load(directory, std::nullopt, AsrModelVersion::v2, ParakeetEncoderPrecision::int8);
        }
        AsrManager asr(ASRConfig::defaults(), models);
        TdtDecoderState state = TdtDecoderState::make(asr.decoderLayerCount());
        ASRResult result = asr.transcribe(*file, state);
        nlohmann::json replacements = nlohmann::json::array();
        if (vocabulary) replacements = boost(result, *file, *vocabulary, ctcDir);
        if (json) {
            nlohmann::json j = result;
            if (vocabulary) j["replacements"] = replacements;
            out << j.dump(2) << "\n";
        } else {
            out << result.text << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        err << "ostrel: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace ostrel::tool
