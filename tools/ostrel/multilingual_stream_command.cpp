#include "multilingual_stream_command.hpp"

#include "CommandLine.hpp"
#include "model_availability.hpp"

#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>

#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronMultilingualAsrManager.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"

namespace ostrel::tool {

namespace fs = std::filesystem;

namespace {

const char* usage =
    "usage: ostrel stream FILE --variant multilingual-CHUNKms [--language xx] [--forced-prefix] [--punctuate] "
    "[--model-dir DIR]\n";
constexpr const char* kPrefix = "multilingual-";
// Audio reaches the recogniser in buffers of 100 ms, as from a live source.
constexpr std::size_t kLiveBufferSamples = 1600;

std::string seconds(std::size_t samples) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fs", static_cast<double>(samples) / 16000.0);
    return text;
}

// "multilingual-1120ms" -> 1120.
std::optional<std::int64_t> chunkOf(const std::string& id) {
    if (id.rfind(kPrefix, 0) != 0) return std::nullopt;
    std::string rest = id.substr(std::string(kPrefix).size());
    if (rest.size() < 3 || rest.compare(rest.size() - 2, 2, "ms") != 0) return std::nullopt;
    rest.resize(rest.size() - 2);
    std::int64_t ms = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), ms);
    if (ec != std::errc() || end != rest.data() + rest.size() || ms < 1 || ms > 100000) return std::nullopt;
    return ms;
}

// The chunk size is the models' own: a folder made for another size is refused, not run at its size.
std::optional<std::string> chunkMismatch(const fs::path& folder, std::int64_t modelsMs, std::int64_t askedMs) {
    if (modelsMs == askedMs) return std::nullopt;
    return "the models in " + folder.string() + " stream " + std::to_string(modelsMs) + "ms chunks, not the " +
           std::to_string(askedMs) + "ms of " + kPrefix + std::to_string(askedMs) + "ms (use --variant " + kPrefix +
           std::to_string(modelsMs) + "ms with this folder)";
}

}  // namespace

bool isMultilingualStreamRequest(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--variant" && args[i + 1].rfind(kPrefix, 0) == 0) return true;
    return false;
}

int multilingualStreamCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<fs::path> modelDir;
    std::optional<std::string> variantId, language;
    std::vector<std::string> files;
    bool forcedPrefix = false, punctuate = false;
    cmdline::Command command("ostrel", usage);
    command.path("--model-dir", modelDir, "a value", "the variant's model set in DIR")
        .text("--variant", variantId, "a value", "multilingual- and the chunk in milliseconds")
        .text("--language", language, "a value", "the language to transcribe")
        .flag("--forced-prefix", forcedPrefix, "start the text with the language's prompt")
        .flag("--punctuate", punctuate, "keep punctuation and capitals")
        .positionals("FILE", files, 1, "one audio file at a time", "the audio file");
    if (const auto status = command.parse(args, out, err)) return *status;
    if (files.empty() || !variantId) return command.usageError(err, {});
    const std::optional<fs::path> file = fs::path(files.front());
    const auto chunkMs = chunkOf(*variantId);
    if (!chunkMs) {
        err << "ostrel: unknown multilingual variant " << *variantId
            << " (expected multilingual- and a chunk size in milliseconds, for example multilingual-1120ms)\n";
        return 2;
    }
    if (language && language->empty()) {
        err << "ostrel: --language needs a language code such as de or pt-BR\n";
        return 2;
    }
    try {
        if (!fs::exists(*file)) {
            err << "ostrel: no such file: " << file->string() << "\n";
            return 1;
        }
        const auto samples = AudioConverter().resampleAudioFile(*file);
        const fs::path folder =
            modelDir ? *modelDir
                     : fetching(modelNeed(Repo::nemotronMultilingual, MLModelConfigurationUtils::defaultModelsDirectory()),
                                [&] {
                                    return StreamingNemotronMultilingualAsrManager::downloadVariant(
                                        language.value_or("auto"), *chunkMs);
                                });
        StreamingNemotronMultilingualAsrManager asr;
        asr.loadModels(folder);
        if (const auto mismatch = chunkMismatch(folder, asr.config().chunkMs, *chunkMs)) {
            err << "ostrel: " << *mismatch << "\n";
            return 2;
        }
        asr.setAppendTerminalPunctuation(punctuate);
        if (forcedPrefix) asr.setForcedPrefix(true);
        asr.setLanguage(language);
        out << "Nemotron multilingual streaming (" << asr.config().chunkMs << "ms chunks, prompt " << asr.promptId()
            << " for " << language.value_or("auto") << ")\n";
        std::size_t fed = 0;
        asr.setPartialCallback([&](const std::string& text) { out << "[" << seconds(fed) << "] partial: " << text << "\n"; });
        while (fed < samples.size()) {
            const std::size_t n = std::min(kLiveBufferSamples, samples.size() - fed);
            fed += n;
            asr.process(std::span<const float>(samples).subspan(fed - n, n));
        }
        const auto result = asr.finishWithTokenTimings();
        const auto stats = asr.lastDecodeStats();
        out << "language: " << stats.detectedLanguage.value_or("unknown") << "\n";
        out << "tokens: " << stats.tokenCount << ", chunks: " << stats.processedChunks << "\n";
        out << "final: " << result.text << "\n";
        return 0;
    } catch (const std::exception& e) {
        err << "ostrel: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace ostrel::tool
