#include "speech/VAD/Fsmn/FsmnVadManager.hpp"

#include <algorithm>
#include <array>

#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"

namespace ostrel {

namespace ml = platform::ml;

namespace {

constexpr std::size_t frameSamples = 160;               // 10 ms at 16 kHz
constexpr std::size_t chunkSamples = 488320;            // 3,052 frames
constexpr std::size_t overlapFrames = 2;
constexpr std::int64_t featureSize = 400;
constexpr std::array<std::int64_t, 4> scorerLengths{512, 1024, 2048, 3072};

}  // namespace

FsmnVadManager FsmnVadManager::load(DownloadProgressHandler progressHandler) {
    return FsmnVadManager(FsmnVadModels::downloadAndLoad(std::move(progressHandler)));
}

std::vector<FsmnVadSegment> FsmnVadManager::detect(const std::filesystem::path& audioFile) const {
    const auto samples = AudioConverter().resampleAudioFile(audioFile);
    return detect(samples);
}

std::vector<FsmnVadSegment> FsmnVadManager::detect(std::span<const float> audio) const {
    return detail::fsmnDecide(silenceProbabilities(audio));
}

// Chunks of at most 3,052 frames overlapping by two frames; the overlapping frames are taken
// from the earlier chunk.
std::vector<float> FsmnVadManager::silenceProbabilities(std::span<const float> audio) const {
    std::vector<float> result;
    std::size_t begin = 0;
    bool first = true;
    while (begin < audio.size()) {
        const std::size_t end = std::min(begin + chunkSamples, audio.size());
        const auto probabilities = chunkSilence(audio.subspan(begin, end - begin));
        const std::size_t skip = first ? 0 : overlapFrames;
        first = false;
        if (probabilities.size() <= skip) break;
        result.insert(result.end(), probabilities.begin() + static_cast<std::ptrdiff_t>(skip), probabilities.end());
        if (begin + chunkSamples >= audio.size()) break;
        // A preprocessor that gave fewer frames than its samples hold must not send the
        // next chunk backwards (or to a negative start): stop when no progress is made.
        if (result.size() < overlapFrames) break;
        const std::size_t next = (result.size() - overlapFrames) * frameSamples;
        if (next <= begin) break;
        begin = next;
    }
    return result;
}

std::vector<float> FsmnVadManager::chunkSilence(std::span<const float> samples) const {
    const auto n = static_cast<std::int64_t>(samples.size());
    auto waveform = ml::MultiArray::make({1, n}, ml::MultiArrayDataType::float32);
    float* w = waveform->dataAs<float>();
    for (std::int64_t i = 0; i < n; ++i) w[i] = finiteSample(samples[static_cast<std::size_t>(i)]) * 32768.0f;
    const auto pre = models_.preprocessor->prediction(ml::DictionaryFeatureProvider({{"waveform", waveform}}));
    const auto features = pre.multiArray("features");
    if (!features) throw ASRError::processingFailed("FSMN-VAD preprocessor produced no `features`");
    if (features->shape().size() != 3 || features->shape()[2] != featureSize)
        throw ASRError::processingFailed("FSMN-VAD preprocessor produced `features` of shape " +
                                         ml::shapeString(features->shape()) + ", not [1, frames, 400]");
    const std::int64_t frames = features->shape()[1];
    if (frames == 0) return {};
    const auto length = std::find_if(scorerLengths.begin(), scorerLengths.end(), [&](auto b) { return b >= frames; });
    if (length == scorerLengths.end())
        throw ASRError::processingFailed("FSMN-VAD preprocessor produced " + std::to_string(frames) +
                                         " frames for one chunk, more than 3072");

    auto feats = ml::MultiArray::make({1, *length, featureSize}, ml::MultiArrayDataType::float32);
    float* f = feats->dataAs<float>();
    const std::int64_t values = frames * featureSize;
    if (features->dataType() == ml::MultiArrayDataType::float32 && features->isContiguous())
        std::copy_n(features->dataAs<float>(), values, f);
    else
        for (std::int64_t i = 0; i < values; ++i) f[i] = static_cast<float>((*features)[i]);

    const auto scored = models_.scorer->prediction(ml::DictionaryFeatureProvider({{"feats", feats}}));
    const auto scores = scored.multiArray("scores");
    if (!scores) throw ASRError::processingFailed("FSMN-VAD scorer produced no `scores`");
    if (scores->shape().size() != 3 || scores->shape()[1] < frames || scores->shape()[2] < 1)
        throw ASRError::processingFailed("FSMN-VAD scorer produced `scores` of shape " +
                                         ml::shapeString(scores->shape()) + ", not [1, frames, scores]");
    const std::int64_t k = scores->shape()[2];
    std::vector<float> out(static_cast<std::size_t>(frames));
    const bool flat = scores->dataType() == ml::MultiArrayDataType::float32 && scores->isContiguous();
    for (std::int64_t i = 0; i < frames; ++i)
        out[static_cast<std::size_t>(i)] =
            flat ? scores->dataAs<float>()[i * k] : static_cast<float>(scores->value({0, i, 0}));
    return out;
}

namespace detail {

std::vector<FsmnVadSegment> fsmnDecide(const std::vector<float>& silence) {
    constexpr int window = 20, startCount = 15, keepCount = 16, endRun = 80, endBack = 70, startBack = 35;
    constexpr long long maxFrames = 6000, frameMs = 10;
    std::vector<FsmnVadSegment> segments;
    std::array<int, window> ring{};
    int sum = 0;
    bool inSpeech = false, speechRun = false;
    long long start = 0;
    int silenceRun = 0;
    const auto count = static_cast<long long>(silence.size());
    for (long long j = 0; j < count; ++j) {
        const int speech = silence[static_cast<std::size_t>(j)] <= 0.2f ? 1 : 0;
        int& slot = ring[static_cast<std::size_t>(j % window)];
        sum += speech - slot;
        slot = speech;
        if (!inSpeech) {
            if (sum < startCount) continue;
            start = std::max(0LL, j - startBack);
            inSpeech = true;
            silenceRun = 0;
            speechRun = true;
        } else if (sum >= (speechRun ? keepCount : startCount)) {
            silenceRun = 0;
            speechRun = true;
        } else {
            ++silenceRun;
            speechRun = false;
            if (silenceRun >= endRun) {
                segments.push_back({start * frameMs, (j - endBack) * frameMs});
                inSpeech = false;
                continue;
            }
        }
        if (j - start >= maxFrames) {
            segments.push_back({start * frameMs, j * frameMs});
            inSpeech = false;
        } else if (j == count - 1) {
            segments.push_back({start * frameMs, count * frameMs});
        }
    }
    return segments;
}

}  // namespace detail

}  // namespace ostrel
