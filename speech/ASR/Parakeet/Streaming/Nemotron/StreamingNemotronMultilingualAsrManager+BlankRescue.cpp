// Blank-span rescue: speech-like stretches that left nothing lexical in the transcript are
// decoded again from fresh state, and lexical tokens found that way are spliced in by time.
#include <cmath>
#include <cstdio>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "speech/ASR/Parakeet/Streaming/EncoderCacheManager.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronMultilingualAsrManagerImpl.hpp"

namespace ostrel {

using platform::ml::MultiArrayDataType;
using Manager = StreamingNemotronMultilingualAsrManager;

namespace {

constexpr std::size_t kWindow = 1280;
constexpr std::size_t kPreRollCap = 3840;
constexpr std::size_t kSpanAudioCap = 240000;

float rms(const float* p, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(p[i]) * p[i];
    return static_cast<float>(std::sqrt(sum / static_cast<double>(n)));
}

std::string seconds2(std::size_t samples) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(samples) / 16000.0);
    return text;
}

}  // namespace

bool Manager::containsLexicalContent(const std::string& text) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        const auto mask = U_GET_GC_MASK(c);
        if (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) return true;
        i += U16_LENGTH(c);
    }
    return false;
}

void Manager::Impl::resetRescueState() {
    rescueFrameCursor = 0;
    rescueSpanStartFrame = rescueSpanLastSpeechFrame = rescueSpanSpeechWindows = rescueSpanPreRollFrames = 0;
    rescueSilentWindowRun = 0;
    detectedBlankSpanCount = blankRescueCount = 0;
    rescueSpanOpen = rescueSpanOverflowed = inBlankRescue = false;
    rescueSpanAudio.clear();
    rescuePreRollTail.clear();
}

void Manager::Impl::updateRescueSpans(std::span<const float> chunk, std::int64_t chunkStartFrame) {
    if (chunk.size() < kWindow) return;
    const std::size_t windows = chunk.size() / kWindow;
    for (std::size_t w = 0; w < windows; ++w) {
        const std::int64_t frame = chunkStartFrame + static_cast<std::int64_t>(w);
        const float* p = chunk.data() + w * kWindow;
        const float level = rms(p, kWindow);
        const bool quiet = level < settings.rescueRmsThreshold;  // NaN counts as speech
        if (rescueSpanOpen) {
            if (quiet) {
                ++rescueSilentWindowRun;
            } else {
                rescueSilentWindowRun = 0;
                rescueSpanLastSpeechFrame = frame;
                ++rescueSpanSpeechWindows;
            }
        } else if (!quiet) {
            rescueSpanOpen = true;
            rescueSpanStartFrame = rescueSpanLastSpeechFrame = frame;
            rescueSpanSpeechWindows = 1;
            rescueSilentWindowRun = 0;
            rescueSpanAudio = rescuePreRollTail;
            rescueSpanPreRollFrames = static_cast<std::int64_t>(rescueSpanAudio.size() / kWindow);
            rescueSpanOverflowed = false;
        }
        if (rescueSpanOpen) {
            if (!rescueSpanOverflowed) {
                rescueSpanAudio.insert(rescueSpanAudio.end(), p, p + kWindow);
                if (rescueSpanAudio.size() > kSpanAudioCap) {
                    rescueSpanOverflowed = true;
                    rescueSpanAudio.clear();
                    rescueSpanAudio.shrink_to_fit();
                }
            }
        } else {
            rescuePreRollTail.insert(rescuePreRollTail.end(), p, p + kWindow);
            if (rescuePreRollTail.size() > kPreRollCap)
                rescuePreRollTail.erase(rescuePreRollTail.begin(),
                                        rescuePreRollTail.begin() + static_cast<std::ptrdiff_t>(rescuePreRollTail.size() - kPreRollCap));
        }
        if (rescueSpanOpen && rescueSilentWindowRun >= 2) closeSpanAndMaybeRescue();
    }
}

void Manager::Impl::closeSpanAndMaybeRescue() {
    std::vector<float> audio = std::move(rescueSpanAudio);
    const std::int64_t start = rescueSpanStartFrame, last = rescueSpanLastSpeechFrame, windows = rescueSpanSpeechWindows,
                       preRoll = rescueSpanPreRollFrames;
    const bool overflowed = rescueSpanOverflowed;
    rescueSpanOpen = false;
    rescueSpanAudio.clear();
    rescueSpanSpeechWindows = 0;
    rescueSilentWindowRun = 0;
    rescueSpanOverflowed = false;
    rescuePreRollTail.clear();
    if (overflowed || windows < 2) return;
    const double lo = static_cast<double>(start - 1) * 0.08, hi = static_cast<double>(last + 5) * 0.08;
    for (const auto& timing : stream.accumulatedTokenTimings)
        if (timing.startTime >= lo && timing.startTime <= hi && Manager::containsLexicalContent(timing.token)) return;
    ++detectedBlankSpanCount;
    rescueDecode(audio, start - preRoll, last + 1);
}

void Manager::Impl::rescueDecode(const std::vector<float>& span, std::int64_t spanStartFrame, std::int64_t spanEndFrame) {
    const std::int64_t chunkSamples = config.chunkSamples();
    if (!encoder || chunkSamples < 1 || !tokenizer) return;
    // The snapshot holds the transcript too: a re-decode that fails leaves it exactly as before.
    const Stream saved = stream;
    const std::int64_t savedChunkCount = chunkCount;
    inBlankRescue = true;
    const auto restore = [&] {
        stream = saved;
        chunkCount = savedChunkCount;
        inBlankRescue = false;
    };
    try {
        resetDecodingStates();
        applyForcedPrefixLocked();
        stream.absoluteFrameBase = std::max<std::int64_t>(spanStartFrame, 0);
        std::vector<float> audio = span;
        const auto n = static_cast<std::size_t>(chunkSamples);
        if (audio.size() % n != 0) audio.resize((audio.size() / n + 1) * n, 0.0f);
        audio.resize(audio.size() + n, 0.0f);
        const std::size_t baseIds = stream.accumulatedTokenIds.size(), baseTimings = stream.accumulatedTokenTimings.size();
        for (std::size_t offset = 0; offset < audio.size(); offset += n)
            processChunk(std::span<const float>(audio.data() + offset, n), nullptr);

        std::vector<std::int64_t> rescuedIds;
        for (std::size_t i = baseIds; i < stream.accumulatedTokenIds.size(); ++i)
            if (!config.langTagTokenIds.count(stream.accumulatedTokenIds[i])) rescuedIds.push_back(stream.accumulatedTokenIds[i]);
        std::vector<TokenTiming> rescuedTimings(stream.accumulatedTokenTimings.begin() + static_cast<std::ptrdiff_t>(baseTimings),
                                                stream.accumulatedTokenTimings.end());
        const double spanEnd = static_cast<double>(spanEndFrame) * 0.08;
        for (auto& t : rescuedTimings)
            if (t.startTime > spanEnd) t.startTime = spanEnd, t.endTime = spanEnd + 0.08;

        bool lexical = false;
        for (const auto id : rescuedIds) lexical = lexical || Manager::containsLexicalContent(tokenizer->rawToken(id).value_or(""));
        std::vector<std::int64_t> ids = saved.accumulatedTokenIds;
        std::vector<TokenTiming> timings = saved.accumulatedTokenTimings;
        const PartialCallback callback = partialCallback;
        // The first language tag since reset stays found, even when only the re-decode heard it.
        const std::optional<std::string> language = stream.firstDetectedLanguage;
        restore();
        if (!stream.firstDetectedLanguage) stream.firstDetectedLanguage = language;
        publish();
        if (!lexical) {
            logger.info("Blank-span rescue found no lexical content in a " + seconds2(span.size()) + "s span at frame " +
                        std::to_string(spanStartFrame));
            return;
        }
        const double t = rescuedTimings.empty() ? static_cast<double>(std::max<std::int64_t>(spanStartFrame, 0)) * 0.08
                                                : rescuedTimings.front().startTime;
        std::size_t j = 0;
        while (j < timings.size() && !(timings[j].startTime > t)) ++j;
        std::size_t i = ids.size(), counted = 0;
        for (std::size_t k = 0; k < ids.size(); ++k) {
            const bool tag = config.langTagTokenIds.count(ids[k]) > 0;
            if (counted == j && !tag) {
                i = k;
                break;
            }
            if (!tag) ++counted;
        }
        ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(i), rescuedIds.begin(), rescuedIds.end());
        timings.insert(timings.begin() + static_cast<std::ptrdiff_t>(j), rescuedTimings.begin(), rescuedTimings.end());
        stream.accumulatedTokenIds = std::move(ids);
        stream.accumulatedTokenTimings = std::move(timings);
        publish();
        ++blankRescueCount;
        logger.info("Blank-span rescue recovered " + std::to_string(rescuedIds.size()) + " token(s) from a " +
                    seconds2(span.size()) + "s span at frame " + std::to_string(spanStartFrame));
        if (callback) pendingCallbacks.add(callback, tokenizer->decode(stream.accumulatedTokenIds).text);
    } catch (...) {
        restore();
        throw;
    }
}

}  // namespace ostrel
