#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/Error.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/ChunkProcessor.hpp"

namespace ostrel {

namespace {

constexpr std::int64_t frame = ChunkProcessor::samplesPerFrame;

struct TaskResult {
    std::size_t index = 0;
    std::vector<ChunkToken> tokens;
    std::size_t workerIndex = 0;
};

// What one chunk task needs; the samples are read before the task starts.
struct ChunkJob {
    int decoderLayers = 2;
    std::vector<float> samples;
    std::int64_t melContext = 0;
    std::int64_t chunkOffset = 0;
    bool isLast = false;
    std::optional<Language> language;
    std::optional<std::int64_t> firstKeptGlobalFrame;
    std::size_t index = 0;
    std::size_t workerIndex = 0;
};

TaskResult decodeChunk(const ChunkProcessor::ChunkInference& decode, ChunkJob job, std::stop_token stop) {
    if (job.samples.empty()) return {job.index, {}, job.workerIndex};
    const auto count = static_cast<std::int64_t>(job.samples.size());
    if (job.samples.size() < static_cast<std::size_t>(ChunkProcessor::maxModelSamples))
        job.samples.resize(static_cast<std::size_t>(ChunkProcessor::maxModelSamples), 0.0f);
    ChunkProcessor::ChunkInferenceRequest request;
    request.samples = std::move(job.samples);
    request.originalLength = static_cast<int>(count);
    request.actualAudioFrames = static_cast<int>((count - job.melContext + frame - 1) / frame);
    request.decoderLayers = job.decoderLayers;
    request.contextFrameAdjustment = static_cast<int>(job.melContext / frame);
    request.isLastChunk = job.isLast;
    request.globalFrameOffset = static_cast<int>(job.chunkOffset / frame);
    request.language = job.language;
    if (job.firstKeptGlobalFrame) {
        request.emitTokensAfterGlobalFrame = static_cast<int>(*job.firstKeptGlobalFrame);
        request.initialTimeIndexOverride = 0;
    }
    const ChunkProcessor::ChunkInferenceOutput h = decode(request, stop);
    TaskResult result{job.index, {}, job.workerIndex};
    if (h.ySequence.empty() || h.encoderSequenceLength == 0) return result;
    if (h.ySequence.size() != h.timestamps.size() || h.ySequence.size() != h.tokenConfidences.size())
        throw ASRError::processingFailed("Token, timestamp, and confidence arrays are misaligned");
    const bool durations = h.tokenDurations.size() == h.ySequence.size();
    for (std::size_t i = 0; i < h.ySequence.size(); ++i)
        result.tokens.push_back({h.ySequence[i], h.timestamps[i], h.tokenConfidences[i], durations ? h.tokenDurations[i] : 0});
    return result;
}

// The chunk tasks of one run: one thread per chunk in flight, results handed back in
// completion order. Leaving the scope (normally or by an error) stops and joins every task.
class ChunkGroup {
public:
    explicit ChunkGroup(std::stop_token caller)
        : callerLink_(std::move(caller), [this] { stop_.request_stop(); }) {}
    ~ChunkGroup() {
        stop_.request_stop();
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }
    ChunkGroup(const ChunkGroup&) = delete;
    ChunkGroup& operator=(const ChunkGroup&) = delete;

    std::stop_token token() const { return stop_.get_token(); }

    void launch(ChunkProcessor::ChunkInference decode, ChunkJob job) {
        const std::stop_token stop = stop_.get_token();
        threads_.emplace_back([this, decode = std::move(decode), job = std::move(job), stop]() mutable {
            Outcome outcome;
            try {
                outcome.result = decodeChunk(decode, std::move(job), stop);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                done_.push_back(std::move(outcome));
            }
            ready_.notify_one();
        });
    }

    // The next finished task's result; rethrows its error.
    TaskResult next() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !done_.empty(); });
        Outcome outcome = std::move(done_.front());
        done_.pop_front();
        lock.unlock();
        if (outcome.error) std::rethrow_exception(outcome.error);
        return std::move(outcome.result);
    }

private:
    struct Outcome {
        TaskResult result;
        std::exception_ptr error;
    };
    std::stop_source stop_;
    std::stop_callback<std::function<void()>> callerLink_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Outcome> done_;
    std::vector<std::thread> threads_;
};

void checkCancellation(const std::stop_token& stop) {
    if (stop.stop_requested()) throw platform::Cancelled();
}

}  // namespace

std::optional<std::vector<std::shared_ptr<AsrManager>>> ChunkProcessor::makeWorkerPool(AsrManager& manager, int count) {
    if (count < 1) return std::nullopt;
    std::vector<std::shared_ptr<AsrManager>> pool{std::shared_ptr<AsrManager>(std::shared_ptr<AsrManager>(), &manager)};
    if (count == 1) return pool;
    for (int i = 1; i < count; ++i) {
        auto clone = manager.makeWorkerClone();
        if (!clone) return std::nullopt;
        pool.push_back(std::move(clone));
    }
    AppLogger("ChunkProcessor").debug("ChunkProcessor using worker pool of size " + std::to_string(pool.size()));
    return pool;
}

ASRResult ChunkProcessor::process(AsrManager& manager, std::chrono::steady_clock::time_point startTime,
                                  const ProgressHandler& progressHandler, std::optional<Language> language,
                                  std::stop_token stop) const {
    const ASRConfig& config = manager.config();
    const int workerCount = std::max(config.parallelChunkConcurrency, 1);
    auto pool = makeWorkerPool(manager, workerCount);
    const std::vector<std::shared_ptr<AsrManager>> workers =
        pool ? std::move(*pool)
             : std::vector<std::shared_ptr<AsrManager>>{std::shared_ptr<AsrManager>(std::shared_ptr<AsrManager>(), &manager)};

    const std::optional<AsrModelVersion> version = manager.modelVersion();
    const bool melContext =
        config.melChunkContextOverride ? *config.melChunkContextOverride : version != AsrModelVersion::v3;
    const int decoderLayers = version == AsrModelVersion::tdtCtc110m ? 1 : 2;
    if (config.dualDecodeArbitration && !melContext && version == AsrModelVersion::v3)
        return processWithDualDecodeArbitration(manager, workers, decoderLayers, maxModelSamples, version, startTime,
                                                progressHandler, language, stop);

    const ChunkLayout layout = chunkLayout(melContext, version);
    const bool v3NoMel = !melContext && version == AsrModelVersion::v3;
    const std::vector<ChunkStartDecision> starts =
        v3NoMel ? silenceAlignedChunkStarts(layout.chunkSamples, layout.strideSamples, layout.warmupPrefixSamples >= 1)
                : regularChunkStarts(layout.strideSamples);
    const bool tailTrimming = version == AsrModelVersion::v3 || version == AsrModelVersion::tdtJa;
    const std::int64_t speechEnd = tailTrimming ? speechEndSamples() : totalSamples;

    std::vector<std::optional<std::vector<ChunkToken>>> slots;
    {
        ChunkGroup group(stop);
        const std::stop_token runStop = group.token();
        std::deque<std::size_t> freeWorkers;
        for (std::size_t i = 0; i < workers.size(); ++i) freeWorkers.push_back(i);
        std::size_t inFlight = 0;
        auto collectNextResult = [&] {
            if (inFlight == 0) return;
            TaskResult r = group.next();
            slots[r.index] = std::move(r.tokens);
            freeWorkers.push_back(r.workerIndex);
            --inFlight;
        };

        std::int64_t position = starts.front().start;
        ChunkStartDecision decision = starts.front();
        std::size_t index = 0;
        while (position < totalSamples) {
            checkCancellation(runStop);
            std::int64_t prefix =
                (index > 0 && decision.useWarmupPrefix) ? std::min(position, layout.warmupPrefixSamples) : 0;
            if (tailTrimming) {
                const std::int64_t body = std::max(layout.chunkSamples - prefix, frame);
                const std::int64_t remaining = std::min(totalSamples, speechEnd) - position;
                if (position + body >= totalSamples && position >= 1 && remaining >= 1) {
                    const std::int64_t slack = (layout.chunkSamples - remaining) / frame * frame;
                    if (slack >= frame) prefix = std::max(prefix, std::min(slack, position / frame * frame));
                }
            }
            const std::int64_t body = std::max(layout.chunkSamples - prefix, frame);
            const std::int64_t nominalEnd = position + body;
            const std::int64_t end = std::min(nominalEnd, totalSamples);
            if (position >= end) break;
            const bool last = nominalEnd >= totalSamples;
            const std::int64_t readEnd = (tailTrimming && last) ? std::min(speechEnd, end) : end;
            if (position >= readEnd) break;

            const std::int64_t mel = (prefix <= 0 && index > 0) ? layout.melContextSamples : 0;
            const std::int64_t readStart = position - std::max(prefix, mel);
            ChunkJob job;
            job.decoderLayers = decoderLayers;
            job.samples = readSamples(readStart, readEnd - readStart);
            job.melContext = mel;
            // Frames are counted from the first sample read: the decoder numbers the window's
            // frames from there, mel context included, so counting from `position` would make
            // every token of a chunk with mel context one frame late.
            job.chunkOffset = readStart;
            job.isLast = last;
            job.language = language;
            if (prefix > 0) job.firstKeptGlobalFrame = position / frame;
            job.index = index;

            if (freeWorkers.empty()) collectNextResult();
            std::size_t worker = 0;
            if (!freeWorkers.empty()) {
                worker = freeWorkers.front();
                freeWorkers.pop_front();
            }
            job.workerIndex = worker;
            slots.emplace_back();
            group.launch(decodeOn(*workers[worker]), std::move(job));
            ++inFlight;
            ++index;

            if (progressHandler && nominalEnd < totalSamples)
                progressHandler(std::clamp(static_cast<double>(end) / static_cast<double>(totalSamples), 0.0, 1.0));
            if (last) break;
            decision = index < starts.size() ? starts[index] : ChunkStartDecision{position + layout.strideSamples, false};
            position = decision.start;
            if (freeWorkers.empty() && inFlight > 0) collectNextResult();
        }
        while (inFlight > 0) {
            checkCancellation(runStop);
            collectNextResult();
        }
    }

    std::vector<std::vector<ChunkToken>> chunks;
    for (auto& slot : slots)
        if (slot) chunks.push_back(std::move(*slot));

    std::vector<ChunkToken> merged;
    if (chunks.size() == 1) {
        merged = enforceMonotonicTimestamps(std::move(chunks.front()));
    } else if (chunks.size() >= 2) {
        const Vocabulary vocabulary = manager.vocabulary();
        const SpliceSafeIds safe = spliceSafeTokenIds(vocabulary);
        const CaseVariantIds variants = caseVariantCanonicalIds(vocabulary);
        merged = chunks.front();
        for (std::size_t i = 1; i < chunks.size(); ++i) merged = mergeChunks(merged, chunks[i], safe, variants);
        merged = enforceMonotonicTimestamps(std::move(merged));
        merged = collapseSeamWordDuplicates(merged, vocabulary);
        if (merged.size() > 1 && config.seamGapRepair) {
            const float threshold = adaptiveSpeechRmsThreshold();
            merged = repairSeamGaps(merged, manager, decoderLayers, maxModelSamples, config.seamGapRepairMinGapSeconds,
                                    threshold, spliceSafeTokenIds(vocabulary), vocabulary, language, stop);
        }
    }

    std::vector<int> ids, timestamps, durations;
    std::vector<float> confidences;
    for (const auto& t : merged) {
        ids.push_back(static_cast<int>(t.token));
        timestamps.push_back(static_cast<int>(t.timestamp));
        confidences.push_back(t.confidence);
        durations.push_back(static_cast<int>(t.duration));
    }
    const double processingTime =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    ASRResult result;
    result.text = manager.convertTokensToText(ids);
    result.tokenTimings = manager.createTokenTimings(ids, timestamps, confidences, durations);
    const bool empty = result.text.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
    result.confidence = manager.calculateConfidence(static_cast<int>(ids.size()), empty, confidences);
    result.duration = static_cast<double>(totalSamples) / static_cast<double>(config.sampleRate);
    result.processingTime = processingTime;
    return result;
}

}  // namespace ostrel
