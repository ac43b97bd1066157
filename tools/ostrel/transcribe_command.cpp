#include "transcribe_command.hpp"

#include <algorithm>

#include <exception>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrModels.hpp"
#include "speech/ASR/Parakeet/VocabularyBoostingSession.hpp"
#include "platform/Audio/AudioBuffer.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronAsrManager.hpp"
#include "speech/ASR/Parakeet/Unified/StreamingUnifiedAsrManager.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedAsrManager.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/AudioFileReader.hpp"
#include "CommandLine.hpp"

#include "command_usage.hpp"
#include "model_availability.hpp"
#include "parakeet_folder.hpp"
#include "offline_transcribe_command.hpp"
#include "streaming_variants.hpp"

namespace ostrel::tool {

namespace fs = std::filesystem;

namespace {

CtcModels loadCtc(const std::optional<fs::path>& ctcDir) {
    if (ctcDir) return CtcModels::loadDirect(*ctcDir, CtcModelVariant::ctc110m);
    const Repo repo = ctcModelVariant::repo(CtcModelVariant::ctc110m);
    return fetching(modelNeed(repo, MLModelConfigurationUtils::defaultModelsDirectory(), "--ctc-model-dir DIR"),
                    [] { return CtcModels::downloadAndLoad(std::nullopt, CtcModelVariant::ctc110m); });
}

// The whole file through a streaming catalogue variant: live variants get it in buffers of
// 100 ms, the offline one all at once. The unified variants boost the vocabulary themselves.
int transcribeWithVariant(StreamingModelVariant variant, const fs::path& file, const std::optional<fs::path>& modelDir,
                          const std::optional<fs::path>& vocabulary, const std::optional<fs::path>& ctcDir, bool json,
                          std::ostream& out, std::ostream& err) {
    if (vocabulary && streamingModelVariant::engineFamily(variant) != streamingModelVariant::EngineFamily::parakeetUnified) {
        err << "ostrel: --vocabulary works with the parakeet-unified variants only\n";
        return 2;
    }
    const auto samples = AudioConverter().resampleAudioFile(file);
    auto asr = modelDir ? loadStreamingVariant(variant, modelDir)
                        : fetching(streamingVariantNeed(variant), [&] { return loadStreamingVariant(variant, modelDir); });
    auto* streaming = dynamic_cast<StreamingUnifiedAsrManager*>(asr.get());
    auto* offline = dynamic_cast<UnifiedAsrManager*>(asr.get());
    if (vocabulary) {
        const auto terms = CustomVocabularyContext::loadVocabularyFile(*vocabulary);
        const auto ctc = loadCtc(ctcDir);
        if (streaming) streaming->configureVocabularyBoosting(terms, ctc, std::nullopt, ctcDir);
        if (offline) offline->configureVocabularyBoosting(terms, ctc, std::nullopt, ctcDir);
    }
    std::string text;
    std::vector<TokenTiming> timings;
    if (offline) {
        auto result = offline->transcribeWithTimings(samples);
        text = std::move(result.text);
        timings = std::move(result.tokenTimings);
    } else {
        constexpr std::size_t bufferSamples = 1600;
        platform::AudioPCMBuffer buffer(platform::AudioFormat::monoFloat(16000), bufferSamples);
        for (std::size_t fed = 0; fed < samples.size();) {
            const std::size_t n = std::min(bufferSamples, samples.size() - fed);
            std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(fed), n, buffer.floatChannelData(0));
            buffer.setFrameLength(static_cast<std::uint32_t>(n));
            fed += n;
            asr->appendAudio(buffer);
            asr->processBufferedAudio();
        }
        if (auto* nemotron = dynamic_cast<StreamingNemotronAsrManager*>(asr.get())) {
            auto result = nemotron->finishWithTokenTimings();
            text = std::move(result.text);
            timings = std::move(result.tokenTimings);
        } else {
            text = asr->finish();
            if (streaming) timings = streaming->consumeTokenTimings();
        }
    }
    if (json) {
        out << nlohmann::json{{"text", text}, {"variant", streamingModelVariant::rawValue(variant)}, {"tokenTimings", timings}}
                   .dump(2)
            << "\n";
    } else {
        out << text << "\n";
    }
    return 0;
}

// The recogniser's result with the user's terms written in; the replacements for --json.
nlohmann::json boost(ASRResult& result, const fs::path& file, const fs::path& terms, const std::optional<fs::path>& ctcDir) {
    const CtcModels ctc = loadCtc(ctcDir);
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
    std::optional<fs::path> modelDir, vocabulary, ctcDir;
    std::optional<std::string> variantId;
    std::vector<std::string> files;
    bool json = false;
    cmdline::Command command("ostrel", commandUsage("transcribe"));
    command.flag("--json", json, "the result with its token timings as JSON")
        .path("--model-dir", modelDir, "a folder", "the model set in DIR instead of the model cache's")
        .text("--variant", variantId, "an id", "a streaming catalogue variant (ostrel stream --list lists them)")
        .path("--vocabulary", vocabulary, "a file", "boost the terms of this vocabulary file")
        .path("--ctc-model-dir", ctcDir, "a file", "the CTC model set the vocabulary boosting uses")
        .positionals("FILE", files, 1, "one audio file at a time", "the audio file");
    if (const auto status = command.parse(args, out, err)) return *status;
    if (files.empty()) return command.usageError(err, {});
    const std::optional<fs::path> file = fs::path(files.front());
    std::optional<StreamingModelVariant> variant;
    if (variantId) {
        variant = streamingModelVariant::fromRawValue(*variantId);
        if (!variant) {
            err << "ostrel: unknown streaming variant " << *variantId << " (available: " << streamingVariantIds() << ")\n";
            return 2;
        }
    }
    try {
        if (!fs::exists(*file)) {
            err << "ostrel: no such file: " << file->string() << "\n";
            return 1;
        }
        if (variant) return transcribeWithVariant(*variant, *file, modelDir, vocabulary, ctcDir, json, out, err);
        // An empty or unreadable file is refused before seconds go into loading the models.
        openAudioFile(*file);
        AsrModels models;
        if (modelDir) {
            models = loadParakeetFolder(*modelDir, AsrModelVersion::v2);
        } else {
            // The speech model the dictation application uses, fetched into the model cache once.
            models = fetching(parakeetV2Need(), [] {
                const fs::path directory = AsrModels::download(std::nullopt, false, AsrModelVersion::v2,
                                                               ParakeetEncoderPrecision::int8);
                return AsrModels::load(directory, std::nullopt, AsrModelVersion::v2, ParakeetEncoderPrecision::int8);
            });
        }
        AsrManager asr(ASRConfig::defaults(), models);
        TdtDecoderState state = TdtDecoderState::make(asr.decoderLayerCount());
        ASRResult result;
        try {
            result = asr.transcribe(*file, state);
        } catch (const ASRError& e) {
            // Too little audio is a fault of the file, so the line names it.
            if (e.errorCase() != ASRError::Case::invalidAudioData) throw;
            err << "ostrel: " << file->string() << ": " << e.what() << "\n";
            return 1;
        }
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
