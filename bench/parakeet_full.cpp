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
// default); the prediction network and the joint run on a pool of at most 4 threads, as the
// recogniser loads them (AsrModels::stepConfiguration).
//
//   Window15s/threads:T      one 15 s window end to end (preprocessor, encoder, decoding)
//   Take5s/threads:T         a 5 s take end to end: the set's preprocessor and encoder take any
//                            length, so the take runs on its own 63 frames, not the window's 188
//   TakeMatchesWindow/ms:N   the check mode, not a timing: a take of N ms recognised on its own
//                            length and inside the zero-filled window (the live recogniser's
//                            per-window call); fails unless both give the same tokens, and reports
//                            how far their frames and confidences lie apart. Run it alone with
//                            --benchmark_filter=TakeMatchesWindow (the recogniser's tests check
//                            the same at a small size)
//   Preprocessor, Encoder/fp32/threads:T, Encoder/int8_w7a8/threads:T   the front-end models alone
//   DecodingLoop/step_threads:S   the greedy token-and-duration loop alone over one window,
//                            the step models on S intra-op threads (0: as the recogniser loads
//                            them beside a front end of 4 threads, as in Window15s/threads:4); every
//                            prediction of the joint and the prediction network is timed where
//                            the loop makes it (the link wraps platform::ml::Model::prediction
//                            for this benchmark): "joint_calls" and "decoder_calls" per window,
//                            "per_call_ms" their mean time and "outside_models_ms" the loop's
//                            own time per window; "joint_call_ms" and "decoder_call_ms" each
//                            model's mean call, "joint_matmul_ms" and "decoder_matmul_ms" the
//                            plain matrix products of the same multiply-adds on one core, timed
//                            in the same run between the windows (step_matmuls.hpp), and
//                            "joint_ratio", "decoder_ratio" the call over its products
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
#include <time.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <future>
#include <map>
#include <memory>

#include "step_matmuls.hpp"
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
        const auto front = AsrModels::frontEndConfiguration(configuration);
        auto load = [&](const fs::path& f) { return Model::load(f, front); };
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

// CPU seconds of every thread of this process.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Times the benchmark's iterations and reports RTF (audio seconds per processing second) and
// "process_cpu_ms", the CPU time of all the process's threads per iteration, which a machine
// whose other work takes the cores away changes far less than the wall time.
class RtfMeter {
public:
    explicit RtfMeter(double audioSeconds)
        : audioSeconds_(audioSeconds), started_(std::chrono::steady_clock::now()), cpuStarted_(processCpuSeconds()) {}
    void report(benchmark::State& st) const {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        const auto n = static_cast<double>(st.iterations());
        st.counters["RTF"] = audioSeconds_ * n / seconds;
        st.counters["cores"] = usableCores();
        st.counters["process_cpu_ms"] = (processCpuSeconds() - cpuStarted_) * 1e3 / n;
    }

private:
    double audioSeconds_;
    std::chrono::steady_clock::time_point started_;
    double cpuStarted_;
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

// One take of `samples` end to end through the manager, as a dictation's release runs it.
void runTake(benchmark::State& st, std::size_t samples) {
    const auto& models = FullSizeSet::shared().loaded(static_cast<int>(st.range(0)));
    AsrManager manager(configWith(4), models);
    const auto audio = testing::speechLikeAudio(samples);
    double tokens = 0;
    const RtfMeter meter(static_cast<double>(samples) / 16000.0);
    for (auto _ : st) {
        TdtDecoderState state(manager.decoderLayerCount());
        const auto r = manager.transcribe(audio, state);
        tokens += r.tokenTimings ? static_cast<double>(r.tokenTimings->size()) : 0;
    }
    meter.report(st);
    st.counters["tokens"] = tokens / static_cast<double>(st.iterations());
    st.counters["own_length"] = manager.frontEndTakesAnyLength() ? 1 : 0;
}

void BM_Window15s(benchmark::State& st) { runTake(st, window); }
BENCHMARK(BM_Window15s)->ArgName("threads")->Arg(0)->Arg(2)->Arg(4)->Arg(5)->Arg(8)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Take5s(benchmark::State& st) { runTake(st, 5 * 16000); }
BENCHMARK(BM_Take5s)->ArgName("threads")->Arg(4)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// A take recognised on its own length and inside the padded window: the same tokens, and how
// far the frames and confidences lie apart.
void BM_TakeMatchesWindow(benchmark::State& st) {
    const auto& models = FullSizeSet::shared().loaded(4);
    AsrManager manager(configWith(1), models);
    const auto audio = testing::speechLikeAudio(static_cast<std::size_t>(st.range(0)) * 16);
    if (!manager.frontEndTakesAnyLength()) {
        st.SkipWithError("the set's preprocessor and encoder have a fixed window");
        return;
    }
    for (auto _ : st) {
        TdtDecoderState own(manager.decoderLayerCount()), padded(manager.decoderLayerCount());
        const auto take = manager.transcribe(audio, own);
        const auto window = manager.transcribeChunk(audio, padded, {}, std::nullopt, 0, true);
        std::vector<int> tokens;
        const auto timings = take.tokenTimings.value_or(std::vector<TokenTiming>{});
        for (const auto& t : timings) tokens.push_back(t.tokenId);
        st.counters["tokens"] = static_cast<double>(tokens.size());
        if (tokens != window.tokens) {
            st.SkipWithError(("the take gave " + std::to_string(tokens.size()) + " tokens, the window " +
                              std::to_string(window.tokens.size()) + ", not the same")
                                 .c_str());
            return;
        }
        double frames = 0, confidence = 0;
        for (std::size_t i = 0; i < timings.size(); ++i) {
            // Token times start one frame before the token's frame.
            const double frame = timings[i].startTime / 0.08;
            frames = std::max(frames, std::abs(frame - std::max(window.timestamps[i] - 1, 0)));
            confidence = std::max(confidence, std::abs(static_cast<double>(timings[i].confidence) - window.confidences[i]));
        }
        st.counters["frame_difference"] = frames;
        st.counters["confidence_difference"] = confidence;
    }
}
BENCHMARK(BM_TakeMatchesWindow)->ArgName("ms")->Arg(1000)->Arg(4000)->Arg(9000)->Arg(14900)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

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
    auto& set = FullSizeSet::shared();
    const auto& models = set.loaded(4);
    const int stepThreads = static_cast<int>(st.range(0));
    std::shared_ptr<const Model> decoderModel = models.decoder, jointModel = models.joint;
    if (stepThreads > 0) {
        platform::ml::ModelConfiguration configured = models.decoder->configuration();
        configured.threadCount = stepThreads;
        const platform::ml::ModelConfiguration step = AsrModels::stepConfiguration(configured);
        decoderModel = Model::load(set.folder / asrModelVersion::decoderFile(version), step);
        jointModel = Model::load(set.folder / asrModelVersion::jointFile(version), step);
    }
    const auto encoded = models.encoder->prediction(melOfWindow(models));
    const auto frames = encoded.featureValue("encoder")->multiArrayValue();
    const int length = encoded.featureValue("encoder_length")->multiArrayValue()->dataAs<std::int32_t>()[0];
    ASRConfig config = configWith(1);
    config.tdtConfig.blankId = asrModelVersion::blankId(version);
    TdtDecoderV3 decoder(config);
    const step_matmuls::StepMatMuls decoderProducts(FullSizeSet::shared().tmp / "DecoderProducts.mlmodelc",
                                                    step_matmuls::decoderProducts());
    const step_matmuls::StepMatMuls jointProducts(FullSizeSet::shared().tmp / "JointProducts.mlmodelc",
                                                  step_matmuls::jointProducts());
    double tokens = 0, loopMs = 0, cpuMs = 0;
    timed_predictions::reset();
    for (auto _ : st) {
        const auto started = Clock::now();
        const double cpuStarted = processCpuSeconds();
        TdtDecoderState state(asrModelVersion::decoderLayers(version));
        const auto h = decoder.decodeWithTimings(frames, length, length, *decoderModel, *jointModel, state, 0, true,
                                                 0, std::nullopt, &models.vocabulary, std::nullopt, std::nullopt);
        tokens += static_cast<double>(h.ySequence.size());
        loopMs += std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        cpuMs += (processCpuSeconds() - cpuStarted) * 1e3;
        // The products of the same multiply-adds, as many calls as the window made, on the same
        // core and the same caches; outside the iteration's time.
        st.PauseTiming();
        for (int k = 0; k < 40; ++k) {
            decoderProducts.call();
            jointProducts.call();
        }
        st.ResumeTiming();
    }
    const double n = static_cast<double>(st.iterations());
    st.counters["RTF"] = 15.0 * n / (loopMs / 1e3);
    st.counters["cores"] = usableCores();
    st.counters["process_cpu_ms"] = cpuMs / n;
    const std::string jointName = asrModelVersion::jointFile(version), decoderName = asrModelVersion::decoderFile(version);
    const double jointCalls = static_cast<double>(timed_predictions::calls(jointName));
    const double decoderCalls = static_cast<double>(timed_predictions::calls(decoderName));
    const double jointMs = timed_predictions::seconds(jointName) * 1e3, decoderMs = timed_predictions::seconds(decoderName) * 1e3;
    const double calls = jointCalls + decoderCalls;
    auto mean = [](const std::string& model) {
        const auto c = static_cast<double>(timed_predictions::calls(model));
        return c > 0 ? timed_predictions::seconds(model) * 1e3 / c : 0.0;
    };
    const double jointCall = mean(jointName), decoderCall = mean(decoderName);
    const double jointMatMul = mean(jointProducts.model().name()), decoderMatMul = mean(decoderProducts.model().name());
    st.counters["tokens"] = tokens / n;
    st.counters["step_threads"] = decoderModel->configuration().threadCount;
    st.counters["joint_calls"] = jointCalls / n;
    st.counters["decoder_calls"] = decoderCalls / n;
    st.counters["per_call_ms"] = calls > 0 ? (jointMs + decoderMs) / calls : 0;
    st.counters["outside_models_ms"] = (loopMs - jointMs - decoderMs) / n;
    st.counters["joint_call_ms"] = jointCall;
    st.counters["decoder_call_ms"] = decoderCall;
    st.counters["joint_matmul_ms"] = jointMatMul;
    st.counters["decoder_matmul_ms"] = decoderMatMul;
    st.counters["joint_ratio"] = jointMatMul > 0 ? jointCall / jointMatMul : 0;
    st.counters["decoder_ratio"] = decoderMatMul > 0 ? decoderCall / decoderMatMul : 0;
}
BENCHMARK(BM_DecodingLoop)->ArgName("step_threads")->Arg(0)->Arg(1)->Arg(2)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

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
