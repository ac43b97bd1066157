// Transcription speed of the demonstration model (models/demo-tdt-en) on speech synthesized by
// espeak-ng: the whole recogniser (preprocessor, encoder, TDT decoding, vocabulary), one take.
// RTF is audio seconds per processing second.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrModels.hpp"
#include "speech/Shared/Audio/AudioFileReader.hpp"

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

const fs::path demoModel = DEMO_MODEL_DIR;

// A take of about `words` words, spoken once per process.
fs::path spokenTake(int words) {
    const fs::path file = fs::temp_directory_path() / ("bench-demo-" + std::to_string(::getpid()) + "-" +
                                                       std::to_string(words) + ".wav");
    if (fs::exists(file)) return file;
    static const char* const sentence[] = {"the", "old", "actor", "was", "always", "at", "the", "airport", "all", "day"};
    std::string text;
    for (int i = 0; i < words; ++i) text += std::string(i ? " " : "") + sentence[i % 10];
    const std::string command = "espeak-ng -v en-us -s 160 -w " + file.string() + " \"" + text + "\"";
    if (std::system(command.c_str()) != 0) return {};
    return file;
}

void BM_DemoTranscribe(benchmark::State& st) {
    const fs::path file = spokenTake(static_cast<int>(st.range(0)));
    if (file.empty()) {
        st.SkipWithError("espeak-ng is not installed");
        return;
    }
    const auto version = AsrModels::detectVersion(demoModel);
    if (!version) {
        st.SkipWithError("no demo model set");
        return;
    }
    const AsrModels models = AsrModels::loadFromFolder(demoModel, *version);
    AsrManager manager(ASRConfig::defaults(), models);
    const auto reading = openAudioFile(file);
    const double seconds =
        static_cast<double>(reading->length()) / reading->processingFormat().sampleRate;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : st) {
        TdtDecoderState state = TdtDecoderState::make(manager.decoderLayerCount());
        benchmark::DoNotOptimize(manager.transcribe(file, state));
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    st.counters["audio_s"] = seconds;
    st.counters["RTF"] = seconds * static_cast<double>(st.iterations()) / elapsed;
    fs::remove(file);
}
BENCHMARK(BM_DemoTranscribe)->ArgName("words")->Arg(5)->Arg(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
