#include "stream_command.hpp"

#include "CommandLine.hpp"

#include "command_usage.hpp"
#include "model_availability.hpp"

#include <algorithm>

#include "sliding_window_command.hpp"
#include "multilingual_stream_command.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/Audio/AudioBuffer.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingEouAsrManager.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "streaming_variants.hpp"

namespace ostrel::tool {

namespace fs = std::filesystem;

namespace {

// Audio reaches a live recogniser in buffers of 100 ms.
constexpr std::size_t kLiveBufferSamples = 1600;

std::string seconds(std::size_t samples) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fs", static_cast<double>(samples) / 16000.0);
    return text;
}

}  // namespace

int streamCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (isMultilingualStreamRequest(args)) return multilingualStreamCommand(args, out, err);
    if (std::find(args.begin(), args.end(), "--sliding-window") != args.end()) {
        std::vector<std::string> rest;
        std::copy_if(args.begin(), args.end(), std::back_inserter(rest), [](const auto& a) { return a != "--sliding-window"; });
        return slidingWindowStreamCommand(rest, out, err);
    }
    std::optional<fs::path> modelDir;
    std::optional<std::string> variantId;
    std::vector<std::string> files;
    bool list = false;
    cmdline::Command command("ostrel", commandUsage("stream"));
    command.flag("--list", list, "list the streaming variants")
        .path("--model-dir", modelDir, "a value", "the variant's model set in DIR")
        .text("--variant", variantId, "a value", "the streaming variant (--list lists them)")
        .positionals("FILE", files, 1, "one audio file at a time", "the audio file");
    if (const auto status = command.parse(args, out, err)) return *status;
    if (list) {
        printStreamingVariants(out);
        return 0;
    }
    if (files.empty() || !variantId) return command.usageError(err, {});
    const std::optional<fs::path> file = fs::path(files.front());
    const auto variant = streamingModelVariant::fromRawValue(*variantId);
    if (!variant) {
        err << "ostrel: unknown or unsupported streaming variant " << *variantId << " (available: " << streamingVariantIds()
            << ")\n";
        return 2;
    }
    try {
        if (!fs::exists(*file)) {
            err << "ostrel: no such file: " << file->string() << "\n";
            return 1;
        }
        const auto samples = AudioConverter().resampleAudioFile(*file);
        std::size_t fed = 0;
        std::unique_ptr<StreamingAsrManager> asr =
            modelDir ? loadStreamingVariant(*variant, modelDir)
                     : fetching(streamingVariantNeed(*variant), [&] { return loadStreamingVariant(*variant, modelDir); });
        if (auto* eou = dynamic_cast<StreamingEouAsrManager*>(asr.get()))
            eou->setEouCallback([&](const std::string& text) { out << "[" << seconds(fed) << "] end of utterance: " << text << "\n"; });
        out << asr->displayName() << "\n";
        asr->setPartialTranscriptCallback(
            [&](const std::string& text) { out << "[" << seconds(fed) << "] partial: " << text << "\n"; });
        platform::AudioPCMBuffer buffer(platform::AudioFormat::monoFloat(16000), kLiveBufferSamples);
        while (fed < samples.size()) {
            const std::size_t n = std::min(kLiveBufferSamples, samples.size() - fed);
            std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(fed), n, buffer.floatChannelData(0));
            buffer.setFrameLength(static_cast<std::uint32_t>(n));
            fed += n;
            asr->appendAudio(buffer);
            asr->processBufferedAudio();
        }
        // Finished first: the last partials print before the final line.
        const std::string text = asr->finish();
        out << "final: " << text << "\n";
        return 0;
    } catch (const std::exception& e) {
        err << "ostrel: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace ostrel::tool
