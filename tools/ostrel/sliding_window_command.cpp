#include "sliding_window_command.hpp"

#include "CommandLine.hpp"
#include "model_availability.hpp"
#include "parakeet_folder.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "speech/ASR/Parakeet/SlidingWindow/Live/SlidingWindowAsrManager.hpp"
#include "speech/Shared/Audio/AudioFileReader.hpp"

namespace ostrel::tool {

namespace fs = std::filesystem;

namespace {

const char* usage = "usage: ostrel stream FILE --sliding-window [--chunk SECONDS] [--model-dir DIR]\n";

std::string twoDecimals(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// "[12.40s–13.20s] confirmed (0.97): text", the times of the window's first and last token.
std::string describe(const SlidingWindowTranscriptionUpdate& u) {
    std::string line;
    if (!u.tokenTimings.empty())
        line = "[" + twoDecimals(u.tokenTimings.front().startTime) + "s\u2013" +
               twoDecimals(u.tokenTimings.back().endTime) + "s] ";
    line += std::string(u.isConfirmed ? "confirmed" : "volatile") + " (" + twoDecimals(u.confidence) + "): " + u.text;
    return line;
}

}  // namespace

int slidingWindowStreamCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<fs::path> modelDir;
    std::optional<std::string> chunk;
    std::vector<std::string> files;
    SlidingWindowAsrConfig config = SlidingWindowAsrConfig::defaultConfig();
    cmdline::Command command("ostrel", usage);
    command.path("--model-dir", modelDir, "a value", "the Parakeet model set in DIR")
        .text("--chunk", chunk, "a value", "seconds of new audio per window, with 2 s of context on each side")
        .positionals("FILE", files, 1, "one audio file at a time", "the audio file");
    if (const auto status = command.parse(args, out, err)) return *status;
    if (chunk) {
        // Seconds of new audio per window, with 2 s of context on each side.
        std::size_t used = 0;
        double seconds = 0;
        try {
            seconds = std::stod(*chunk, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != chunk->size()) {
            err << "ostrel: --chunk needs a number of seconds, not " << *chunk << "\n";
            return 2;
        }
        config = SlidingWindowAsrConfig::custom(seconds, config.confirmationThreshold);
    }
    if (files.empty()) return command.usageError(err, {});
    const std::optional<fs::path> file = fs::path(files.front());
    try {
        if (!fs::exists(*file)) {
            err << "ostrel: no such file: " << file->string() << "\n";
            return 1;
        }
        config.validate();
        auto reader = openAudioFile(*file);
        SlidingWindowAsrManager asr(config);
        if (modelDir) {
            asr.loadModels(loadParakeetFolder(*modelDir, AsrModelVersion::v3));
        } else {
            // The set the live recogniser loads itself, named with the folder it looks in.
            fetching(parakeetV3Need(), [&] { asr.loadModels(std::nullopt); });
        }
        asr.startStreaming(AudioSource::microphone);

        auto updates = asr.transcriptionUpdates();
        std::mutex printing;
        std::thread printer([&] {
            while (auto u = updates.next()) {
                std::lock_guard lock(printing);
                out << describe(*u) << "\n" << std::flush;
            }
        });
        struct Join {
            SlidingWindowAsrManager& asr;
            std::thread& t;
            ~Join() {
                asr.cancel();  // ends the update stream
                if (t.joinable()) t.join();
            }
        } join{asr, printer};

        // 100 ms buffers in the file's own rate and channels; the recogniser converts them.
        const auto format = reader->processingFormat();
        const auto frames = static_cast<std::uint32_t>(std::max(1.0, format.sampleRate / 10));
        platform::AudioPCMBuffer buffer(format, frames);
        while (reader->read(buffer, frames) > 0) asr.streamAudio(buffer);
        const std::string text = asr.finish();
        asr.cancel();
        if (printer.joinable()) printer.join();
        out << "final: " << text << "\n";
        return 0;
    } catch (const std::exception& e) {
        err << "ostrel: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace ostrel::tool
