// Dual-decode arbitration: layouts A (silence-aligned), B (silence-aligned with warm-up
// prefixes) and C (fixed grid) are decoded on the first chunks; the layout whose probe looks
// best decodes the rest, and every chunk list is merged into one result.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/Error.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/ChunkProcessor.hpp"
#include "speech/Shared/Audio/DecimalText.hpp"

namespace ostrel {

namespace {

constexpr std::int64_t frame = ChunkProcessor::samplesPerFrame;
constexpr std::int64_t arbitrationChunkSamples = 239360;  // 187 frames, the chunk without mel context
constexpr std::int64_t maxWarmupSamples = 8960;          // 7 frames
constexpr std::int64_t maxProbeChunks = 3;

void checkCancellation(const std::stop_token& stop) {
    if (stop.stop_requested()) throw platform::Cancelled();
}

const char* layoutName(ChunkProcessor::DualDecodeLayout layout) {
    switch (layout) {
        case ChunkProcessor::DualDecodeLayout::A: return "A";
        case ChunkProcessor::DualDecodeLayout::B: return "B";
        case ChunkProcessor::DualDecodeLayout::C: return "C";
    }
    return "A";
}

}  // namespace

ChunkProcessor::ChunkInference ChunkProcessor::inferenceOf(AsrManager& asr) {
    return [&asr](const ChunkInferenceRequest& r, std::stop_token stop) {
        TdtDecoderState state = TdtDecoderState(r.decoderLayers);
        state.reset();
        const auto inference = asr.executeMLInferenceWithTimings(
            r.samples, r.originalLength, r.actualAudioFrames, state, r.contextFrameAdjustment, r.isLastChunk,
            r.globalFrameOffset,
            r.language, r.emitTokensAfterGlobalFrame, r.initialTimeIndexOverride, std::move(stop));
        ChunkInferenceOutput out;
        out.ySequence = inference.hypothesis.ySequence;
        out.timestamps = inference.hypothesis.timestamps;
        out.tokenConfidences = inference.hypothesis.tokenConfidences;
        out.tokenDurations = inference.hypothesis.tokenDurations;
        out.encoderSequenceLength = inference.encoderSequenceLength;
        return out;
    };
}

std::vector<ChunkToken> ChunkProcessor::decodeOneChunk(std::int64_t s, std::int64_t C, std::int64_t w,
                                                       std::int64_t e, const ChunkInference& inference,
                                                       int decoderLayers, std::int64_t M,
                                                       std::optional<Language> language, std::stop_token stop) const {
    const std::int64_t T = totalSamples;
    std::int64_t L = w;
    std::int64_t K = std::max(C - L, frame);
    if (s + K >= T && s >= 1) {
        const std::int64_t r = std::min(T, e) - s;
        if (r >= 1) {
            const std::int64_t room = ((C - r) / frame) * frame;
            if (room >= 1) L = std::max(L, std::min(room, (s / frame) * frame));
        }
    }
    K = std::max(C - L, frame);
    const std::int64_t E0 = s + K;
    const std::int64_t E = E0 < T ? E0 : std::min(e, T);
    if (s >= std::min(E0, T) || s >= E) return {};

    const std::int64_t R = s - L;
    const std::int64_t n = E - R;
    ChunkInferenceRequest request;
    request.samples = readSamples(R, n);
    if (n < M) request.samples.resize(static_cast<std::size_t>(M), 0.0f);
    request.originalLength = static_cast<int>(n);
    request.actualAudioFrames = static_cast<int>(std::ceil(static_cast<double>(n) / static_cast<double>(frame)));
    request.decoderLayers = decoderLayers;
    request.isLastChunk = E0 >= T;
    request.globalFrameOffset = static_cast<int>(R / frame);
    request.language = language;
    if (L >= 1) {
        request.emitTokensAfterGlobalFrame = static_cast<int>(s / frame);
        request.initialTimeIndexOverride = 0;
    }
    const ChunkInferenceOutput h = inference(request, std::move(stop));
    if (h.ySequence.empty() || h.encoderSequenceLength == 0) return {};
    if (h.ySequence.size() != h.timestamps.size() || h.ySequence.size() != h.tokenConfidences.size())
        throw ASRError::processingFailed("Token, timestamp, and confidence arrays are misaligned");
    const bool durations = h.tokenDurations.size() == h.ySequence.size();
    std::vector<ChunkToken> tokens;
    tokens.reserve(h.ySequence.size());
    for (std::size_t i = 0; i < h.ySequence.size(); ++i)
        tokens.push_back({h.ySequence[i], h.timestamps[i], h.tokenConfidences[i], durations ? h.tokenDurations[i] : 0});
    return tokens;
}

ChunkProcessor::DualDecodeMeasures ChunkProcessor::measureProbe(const std::vector<std::vector<ChunkToken>>& probeA,
                                                                const std::vector<std::vector<ChunkToken>>& probeB,
                                                                const std::vector<std::vector<ChunkToken>>& probeC,
                                                                std::int64_t tolerance) {
    auto total = [](const std::vector<std::vector<ChunkToken>>& lists, std::int64_t& n, float& sum) {
        n = 0;
        sum = 0;
        for (const auto& list : lists)
            for (const auto& t : list) {
                ++n;
                sum += t.confidence;
            }
    };
    DualDecodeMeasures m;
    float sumA = 0, sumB = 0, sumC = 0;
    total(probeA, m.nA, sumA);
    total(probeB, m.nB, sumB);
    total(probeC, m.nC, sumC);
    constexpr float negInf = -std::numeric_limits<float>::infinity();
    if (m.nA >= 1) {
        m.confA = sumA / static_cast<float>(m.nA);
        m.ratioBA = static_cast<float>(m.nB) / static_cast<float>(m.nA);
        m.ratioCA = static_cast<float>(m.nC) / static_cast<float>(m.nA);
    } else {
        m.confA = negInf;
        m.ratioBA = m.ratioCA = 1.0f;
    }
    m.confB = m.nB >= 1 ? sumB / static_cast<float>(m.nB) : negInf;
    m.confC = m.nC >= 1 ? sumC / static_cast<float>(m.nC) : negInf;

    std::int64_t agreed = 0;
    for (std::size_t i = 0; i < probeA.size(); ++i) {
        const std::vector<ChunkToken> none;
        const auto& c = i < probeC.size() ? probeC[i] : none;
        for (const auto& a : probeA[i])
            if (std::any_of(c.begin(), c.end(), [&](const ChunkToken& t) {
                    return t.token == a.token && std::llabs(t.timestamp - a.timestamp) <= tolerance;
                }))
                ++agreed;
    }
    m.agreement = m.nA >= 1 ? static_cast<float>(agreed) / static_cast<float>(m.nA) : 1.0f;
    return m;
}

ChunkProcessor::DualDecodeLayout ChunkProcessor::chooseLayout(const DualDecodeMeasures& m) {
    if (m.nA == 0) return DualDecodeLayout::A;
    if (m.ratioCA >= 1.15f && m.agreement >= 0.75f && m.confA - 0.03f <= m.confC && m.confC <= m.confA + 0.03f)
        return DualDecodeLayout::C;
    if (m.ratioBA >= 0.6f && m.ratioBA <= 0.9f && m.confB > m.confA + 0.001f) return DualDecodeLayout::B;
    return DualDecodeLayout::A;
}

std::string ChunkProcessor::probeLogLine(const DualDecodeMeasures& m, DualDecodeLayout choice) {
    return "[dual-decode probe] A=(n=" + std::to_string(m.nA) + ", conf=" + shortestDecimal(m.confA) +
           ") B=(n=" + std::to_string(m.nB) + ", conf=" + shortestDecimal(m.confB) + ") C=(n=" + std::to_string(m.nC) +
           ", conf=" + shortestDecimal(m.confC) + ") B/A=" + shortestDecimal(m.ratioBA) +
           " C/A=" + shortestDecimal(m.ratioCA) + " C-agree=" + shortestDecimal(m.agreement) + " -> " +
           layoutName(choice);
}

ASRResult ChunkProcessor::processWithDualDecodeArbitration(
    AsrManager& manager, const std::vector<std::shared_ptr<AsrManager>>& workers, int decoderLayers,
    std::int64_t maxModelSamples, std::optional<AsrModelVersion> /*modelVersion*/,
    std::chrono::steady_clock::time_point startTime, const ProgressHandler& progressHandler,
    std::optional<Language> language, std::stop_token stop) const {
    AsrManager& primary = workers.empty() || !workers.front() ? manager : *workers.front();
    return processWithDualDecodeArbitration(manager, decodeOn(primary), decoderLayers, maxModelSamples, startTime,
                                            progressHandler, language, std::move(stop));
}

ASRResult ChunkProcessor::processWithDualDecodeArbitration(AsrManager& manager, const ChunkInference& inference,
                                                           int decoderLayers, std::int64_t maxModelSamples,
                                                           std::chrono::steady_clock::time_point startTime,
                                                           const ProgressHandler& progressHandler,
                                                           std::optional<Language> language,
                                                           std::stop_token stop) const {
    const AppLogger log("ChunkProcessor");
    const std::int64_t C = arbitrationChunkSamples;
    const std::int64_t stride = strideSamples(C);
    const std::int64_t speechEnd = speechEndSamples();
    const std::vector<ChunkStartDecision> layoutA = silenceAlignedChunkStarts(C, stride, false);
    const std::vector<ChunkStartDecision> layoutB = silenceAlignedChunkStarts(C, stride, true);
    const std::vector<ChunkStartDecision> layoutC = regularChunkStarts(stride);

    auto decode = [&](std::int64_t start, std::int64_t warmup) {
        return decodeOneChunk(start, C, warmup, speechEnd, inference, decoderLayers, maxModelSamples, language, stop);
    };
    const auto countA = static_cast<std::int64_t>(layoutA.size());
    auto report = [&](std::int64_t done) {
        if (progressHandler)
            progressHandler(std::min(static_cast<double>(done) / static_cast<double>(countA), 1.0));
    };

    std::vector<std::vector<ChunkToken>> chunkResults;
    chunkResults.reserve(layoutA.size());
    chunkResults.push_back(decode(layoutA.front().start, 0));
    report(1);

    const std::int64_t probeCount = std::min<std::int64_t>(maxProbeChunks, countA - 1);
    std::vector<std::vector<ChunkToken>> probeA, probeB, probeC;
    checkCancellation(stop);
    for (std::int64_t i = 1; i <= probeCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        probeA.push_back(decode(layoutA[k].start, 0));
        if (k < layoutB.size()) {
            const std::int64_t warmup =
                layoutB[k].useWarmupPrefix ? std::min(layoutB[k].start, maxWarmupSamples) : 0;
            if (warmup == 0 && layoutB[k].start == layoutA[k].start)
                probeB.push_back(probeA.back());
            else
                probeB.push_back(decode(layoutB[k].start, warmup));
        } else {
            probeB.push_back(probeA.back());
        }
        if (k < layoutC.size() && layoutC[k].start != layoutA[k].start)
            probeC.push_back(decode(layoutC[k].start, 0));
        else
            probeC.push_back(probeA.back());
        if (i < probeCount) checkCancellation(stop);
    }

    const auto tolerance = static_cast<std::int64_t>(std::trunc(overlapSeconds / 0.08)) / 2;
    const DualDecodeMeasures measures = measureProbe(probeA, probeB, probeC, tolerance);
    const DualDecodeLayout choice = chooseLayout(measures);
    log.debug(probeLogLine(measures, choice));

    const std::vector<ChunkStartDecision>& chosen =
        choice == DualDecodeLayout::A ? layoutA : (choice == DualDecodeLayout::B ? layoutB : layoutC);
    const auto& chosenProbe =
        choice == DualDecodeLayout::A ? probeA : (choice == DualDecodeLayout::B ? probeB : probeC);
    for (const auto& list : chosenProbe) chunkResults.push_back(list);
    report(probeCount + 1);

    for (std::size_t k = static_cast<std::size_t>(probeCount) + 1; k < chosen.size(); ++k) {
        checkCancellation(stop);
        const std::int64_t warmup = choice == DualDecodeLayout::B && chosen[k].useWarmupPrefix
                                        ? std::min(chosen[k].start, maxWarmupSamples)
                                        : 0;
        chunkResults.push_back(decode(chosen[k].start, warmup));
        report(static_cast<std::int64_t>(k) + 1);
    }

    const Vocabulary vocabulary = manager.vocabulary();
    const SpliceSafeIds safe = spliceSafeTokenIds(vocabulary);
    const CaseVariantIds variants = caseVariantCanonicalIds(vocabulary);
    std::vector<ChunkToken> merged = chunkResults.front();
    for (std::size_t i = 1; i < chunkResults.size(); ++i) merged = mergeChunks(merged, chunkResults[i], safe, variants);
    if (merged.size() > 1)
        std::stable_sort(merged.begin(), merged.end(),
                         [](const ChunkToken& a, const ChunkToken& b) { return a.timestamp < b.timestamp; });
    merged = collapseSeamWordDuplicates(merged, vocabulary);
    const double processingTime =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();

    std::vector<int> ids, timestamps, durations;
    std::vector<float> confidences;
    for (const auto& t : merged) {
        ids.push_back(static_cast<int>(t.token));
        timestamps.push_back(static_cast<int>(t.timestamp));
        confidences.push_back(t.confidence);
        durations.push_back(static_cast<int>(t.duration));
    }
    ASRResult result;
    result.text = manager.convertTokensToText(ids);
    result.tokenTimings = manager.createTokenTimings(ids, timestamps, confidences, durations);
    const bool empty = result.text.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
    result.confidence = manager.calculateConfidence(static_cast<int>(ids.size()), empty, confidences);
    result.duration = static_cast<double>(totalSamples) / static_cast<double>(manager.config().sampleRate);
    result.processingTime = processingTime;
    return result;
}

}  // namespace ostrel
