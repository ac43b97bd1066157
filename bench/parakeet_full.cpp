// Real-time factors of the Parakeet TDT recogniser at the real model's size (0.6B FastConformer:
// 24 layers 1024 wide, feed-forward 4096, 8 heads, convolution kernel 9, 8x subsampling; a
// 2-layer 640-wide prediction network; a joint over 8,192 pieces, the blank and 5 durations),
// with random weights: the cost of a model depends only on its shapes.
//
// At start-up the model set is built into a temporary folder (3.1 GB with the 8-bit
// dynamically quantised encoder; the fp32 encoder in ONNX's external-data form) and removed
// when the program ends. Every row reports RTF: seconds of audio per second of processing
// (higher is faster, 1 is real time), which holds on a loaded machine better than times do.
// "threads" is the intra-op thread count of the preprocessor and the encoder (0 = the runtime's
// default); the prediction network and the joint run on the calling thread, as the recogniser
// loads them (AsrModels::stepConfiguration).
//
//   Window15s/threads:T      one 15 s window end to end (preprocessor, encoder, decoding)
//   Preprocessor, Encoder/fp32/threads:T, Encoder/int8_w7a8/threads:T   the front-end models alone
//   DecodingLoop             the greedy token-and-duration loop alone over one window; every
//                            prediction of the joint and the prediction network is timed where
//                            the loop makes it (the link wraps platform::ml::Model::prediction
//                            for this benchmark): "joint_calls" and "decoder_calls" per window,
//                            "per_call_ms" their mean time and "outside_models_ms" the loop's
//                            own time per window
//   LongAudio600s/workers:W/threads:M   600 s through the long-audio path with W recognisers
//                            sharing one loaded set; M as in threadsFor below
//   LongAudio600sInt8W7A8/... the same with the 8-bit encoder
//
// The 8-bit encoder ("w7a8") holds int8 weights limited to 7 bits (-63..63, one scale per output
// column) and quantises its activations to uint8 on every call (DynamicQuantizeLinear +
// MatMulInteger). The 7-bit range keeps ONNX Runtime's integer sums exact on CPUs without VNNI,
// whose kernels add pairs of products in saturating 16-bit lanes, so the rows measure the same
// arithmetic on every x86-64 CPU.
//
// Run: build/bench/bench_parakeet_full (about 4 to 8 minutes on 8 cores); on 2 cores
//   taskset -c 0,1 build/bench/bench_parakeet_full --benchmark_filter=...

#include <benchmark/benchmark.h>
#include <sched.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <future>
#include <map>
#include <memory>

#include "timed_predictions.hpp"
#include "ASR/Parakeet/support/RandomParakeet.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/Decoder/TdtDecoderV3.hpp"

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

namespace {

using namespace ostrel;
namespace fs = std::filesystem;
using platform::ml::Model;

constexpr AsrModelVersion version = AsrModelVersion::v3;
constexpr int window = 240000;

// The cores this process may run on (taskset narrows them).
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

struct FullSizeSet {
    platform::ml::testing::TempFolder tmp;
    fs::path folder = tmp / "parakeet-tdt-0.6b-v3";
    fs::path int8Encoder = tmp / "EncoderInt8.mlmodelc";
    Vocabulary vocabulary;

    FullSizeSet() {
        // An interrupted run still removes its gigabytes: leave through exit(), which destroys
        // this set and with it the folder.
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, [](int s) { std::exit(128 + s); });
        const auto started = std::chrono::steady_clock::now();
        // The two encoders are built side by side.
        auto quantised = std::async(std::launch::async, [this] {
            testing::writeRandomParakeetEncoder(int8Encoder, testing::RandomParakeetShapes{}, true);
        });
        testing::writeRandomParakeetSet(folder, testing::RandomParakeetShapes{});
        quantised.get();
        vocabulary = AsrModels::readVocabularyFile(folder / asrModelVersion::vocabularyFile(version),
                                                   asrModelVersion::vocabularyFile(version));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::uintmax_t bytes = 0;
        for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
            if (e.is_regular_file()) bytes += e.file_size();
        std::fprintf(stderr, "Built the full-size model set (%.2f GB) in %.1f s in %s; %d usable cores\n",
                     static_cast<double>(bytes) / 1e9, seconds, tmp.path().c_str(), usableCores());
    }

    static FullSizeSet& shared() {
        static FullSizeSet set;
        return set;
    }

    // The set loaded with `threads` intra-op threads per model (0 = the runtime's default);
    // one loaded set at a time, as the encoder alone takes gigabytes.
    const AsrModels& loaded(int threads, bool int8 = false) {
        const std::pair key{threads, int8};
        if (current_ && currentKey_ == key) return *current_;
        current_.reset();
        platform::ml::ModelConfiguration configuration;
        configuration.threadCount = threads;
        const auto step = AsrModels::stepConfiguration(configuration);
        auto load = [&](const fs::path& f) { return Model::load(f, configuration); };
        AsrModels m;
        m.version = version;
        m.configuration = configuration;
        m.preprocessor = load(folder / asrModelVersion::preprocessorFile(version));
        m.encoder = load(int8 ? int8Encoder : folder / *asrModelVersion::encoderFile(version, ParakeetEncoderPrecision::int8));
        m.decoder = Model::load(folder / asrModelVersion::decoderFile(version), step);
        m.joint = Model::load(folder / asrModelVersion::jointFile(version), step);
        m.vocabulary = vocabulary;
        current_ = std::move(m);
        currentKey_ = key;
        return *current_;
    }

private:
    std::optional<AsrModels> current_;
    std::pair<int, bool> currentKey_{};
};

// The application's settings for long audio (seam-gap repair off) with `workers` recognisers.
ASRConfig configWith(int workers) {
    const ASRConfig d = ASRConfig::defaults();
    return ASRConfig(d.sampleRate, d.tdtConfig, d.encoderHiddenSize, workers, d.streamingEnabled, d.streamingThreshold,
                     std::nullopt, false, false, d.seamGapRepairMinGapSeconds);
}

// Times the benchmark's iterations and reports RTF (audio seconds per processing second).
class RtfMeter {
public:
    explicit RtfMeter(double audioSeconds) : audioSeconds_(audioSeconds), started_(std::chrono::steady_clock::now()) {}
    void report(benchmark::State& st) const {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        st.counters["RTF"] = audioSeconds_ * static_cast<double>(st.iterations()) / seconds;
        st.counters["cores"] = usableCores();
    }

private:
    double audioSeconds_;
    std::chrono::steady_clock::time_point started_;
};

// Intra-op threads per model for `workers` recognisers sharing one loaded set: 0 is the
// runtime's default; -1 splits the cores evenly (cores / workers); -2 sizes the pool so that
// the workers' own threads plus the pool's fill the cores (cores - workers + 1), as every
// worker's calling thread also computes.
int threadsFor(int mode, int workers) {
    const int cores = usableCores();
    if (mode == -1) return std::max(1, cores / workers);
    if (mode == -2) return std::max(1, cores - workers + 1);
    return mode;
}

void BM_Window15s(benchmark::State& st) {
    const auto& models = FullSizeSet::shared().loaded(static_cast<int>(st.range(0)));
    AsrManager manager(configWith(4), models);
    const auto audio = testing::speechLikeAudio(window);
    double tokens = 0;
    const RtfMeter meter(15.0);
    for (auto _ : st) {
        TdtDecoderState state(manager.decoderLayerCount());
        const auto r = manager.transcribe(audio, state);
        tokens += r.tokenTimings ? static_cast<double>(r.tokenTimings->size()) : 0;
    }
    meter.report(st);
    st.counters["tokens"] = tokens / static_cast<double>(st.iterations());
}
BENCHMARK(BM_Window15s)->ArgName("threads")->Arg(0)->Arg(2)->Arg(5)->Arg(8)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The preprocessor's output for one window, as the encoder takes it.
platform::ml::DictionaryFeatureProvider melOfWindow(const AsrModels& models) {
    AsrManager manager(configWith(1), models);
    const auto input = manager.preparePreprocessorInput(testing::speechLikeAudio(window), window);
    return models.preprocessor->prediction(*input);
}

void BM_Preprocessor(benchmark::State& st) {
    const auto& models = FullSizeSet::shared().loaded(0);
    AsrManager manager(configWith(1), models);
    const auto input = manager.preparePreprocessorInput(testing::speechLikeAudio(window), window);
    const RtfMeter meter(15.0);
    for (auto _ : st) benchmark::DoNotOptimize(models.preprocessor->prediction(*input));
    meter.report(st);
}
BENCHMARK(BM_Preprocessor)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Encoder(benchmark::State& st, bool int8) {
    const auto& models = FullSizeSet::shared().loaded(static_cast<int>(st.range(0)), int8);
    const auto mel = melOfWindow(models);
    const RtfMeter meter(15.0);
    for (auto _ : st) benchmark::DoNotOptimize(models.encoder->prediction(mel));
    meter.report(st);
}
BENCHMARK_CAPTURE(BM_Encoder, fp32, false)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encoder, int8_w7a8, true)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_DecodingLoop(benchmark::State& st) {
    const auto& models = FullSizeSet::shared().loaded(0);
    const auto encoded = models.encoder->prediction(melOfWindow(models));
    const auto frames = encoded.featureValue("encoder")->multiArrayValue();
    const int length = encoded.featureValue("encoder_length")->multiArrayValue()->dataAs<std::int32_t>()[0];
    ASRConfig config = configWith(1);
    config.tdtConfig.blankId = asrModelVersion::blankId(version);
    TdtDecoderV3 decoder(config);
    double tokens = 0;
    timed_predictions::reset();
    const auto started = Clock::now();
    const RtfMeter meter(15.0);
    for (auto _ : st) {
        TdtDecoderState state(asrModelVersion::decoderLayers(version));
        const auto h = decoder.decodeWithTimings(frames, length, length, *models.decoder, *models.joint, state, 0, true,
                                                 0, std::nullopt, &models.vocabulary, std::nullopt, std::nullopt);
        tokens += static_cast<double>(h.ySequence.size());
    }
    meter.report(st);
    const double n = static_cast<double>(st.iterations());
    const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    const double modelMs = timed_predictions::seconds() * 1e3;
    const double jointCalls = static_cast<double>(timed_predictions::calls(asrModelVersion::jointFile(version)));
    const double decoderCalls = static_cast<double>(timed_predictions::calls(asrModelVersion::decoderFile(version)));
    const double calls = jointCalls + decoderCalls;
    st.counters["tokens"] = tokens / n;
    st.counters["joint_calls"] = jointCalls / n;
    st.counters["decoder_calls"] = decoderCalls / n;
    st.counters["per_call_ms"] = calls > 0 ? modelMs / calls : 0;
    st.counters["outside_models_ms"] = (wallMs - modelMs) / n;
}
BENCHMARK(BM_DecodingLoop)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// 600 s (the longest take the application allows) through the long-audio path with
// `workers` recognisers and the thread mode of threadsFor.
void longAudio(benchmark::State& st, bool int8) {
    const int workers = static_cast<int>(st.range(0));
    const int threads = threadsFor(static_cast<int>(st.range(1)), workers);
    const auto& models = FullSizeSet::shared().loaded(threads, int8);
    AsrManager manager(configWith(workers), models);
    static const auto audio = testing::speechLikeAudio(600 * 16000);
    double tokens = 0;
    const RtfMeter meter(600.0);
    for (auto _ : st) {
        TdtDecoderState state(manager.decoderLayerCount());
        const auto r = manager.transcribe(audio, state);
        tokens += r.tokenTimings ? static_cast<double>(r.tokenTimings->size()) : 0;
    }
    meter.report(st);
    st.counters["threads"] = threads;
    st.counters["tokens"] = tokens / static_cast<double>(st.iterations());
}

void BM_LongAudio600s(benchmark::State& st) { longAudio(st, false); }
BENCHMARK(BM_LongAudio600s)
    ->ArgNames({"workers", "threads"})
    ->Args({1, -1})
    ->Args({2, -1})
    ->Args({4, -1})
    ->Args({8, -1})
    ->Args({2, -2})
    ->Args({4, -2})
    ->Args({4, 8})
    ->Args({4, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The same with the 8-bit encoder.
void BM_LongAudio600sInt8W7A8(benchmark::State& st) { longAudio(st, true); }
BENCHMARK(BM_LongAudio600sInt8W7A8)
    ->ArgNames({"workers", "threads"})
    ->Args({4, -2})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
