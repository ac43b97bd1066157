#include "speech/TTS/PocketTTS/PocketTtsVoiceCloner.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "speech/TTS/Shared/OutputFile.hpp"
#include "platform/ml/Float16.hpp"
#include "platform/ml/Model.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"
#include "speech/TTS/PocketTTS/PocketTtsConfig.hpp"
#include "speech/TTS/PocketTTS/PocketTtsConstantsLoader.hpp"

namespace ostrel::PocketTtsVoiceCloner {

namespace fs = std::filesystem;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {
const AppLogger& logger() {
    static const AppLogger l("PocketTtsVoiceCloner");
    return l;
}
std::string oneDecimal(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}
}  // namespace

std::vector<float> loadAudio(const fs::path& file) {
    try {
        AudioConverter converter(static_cast<double>(sampleRate), false);
        auto samples = converter.resampleAudioFile(file);
        if (samples.empty()) throw PocketTTSError::processingFailed("Audio file contains no samples");
        return samples;
    } catch (const std::exception& e) {
        throw PocketTTSError::processingFailed(std::string("Failed to load audio file: ") + e.what());
    }
}

PocketTtsVoiceData cloneVoice(const fs::path& recording, const platform::ml::Model& encoder,
                              const std::optional<SpeakerProjection>& projection) {
    return cloneVoice(loadAudio(recording), encoder, projection);
}

std::vector<float> extractConditioning(const MultiArray& output, int frames, int embDim) {
    const auto& strides = output.strides();
    std::int64_t frameStride = embDim, elementStride = 1;
    if (strides.size() >= 3) {
        frameStride = strides[1];
        elementStride = strides[2];
    }
    const auto& shape = output.shape();
    if (shape.size() < 3 || frames < 0 || embDim < 0 || frames > shape[1] || embDim > shape[2])
        throw PocketTTSError::processingFailed("Unexpected encoder conditioning shape " + platform::ml::shapeString(shape));
    if (output.dataType() != MultiArrayDataType::float32 && output.dataType() != MultiArrayDataType::float16)
        throw PocketTTSError::processingFailed("Unexpected encoder conditioning element type " +
                                               platform::ml::toString(output.dataType()));
    std::vector<float> out(static_cast<std::size_t>(frames) * static_cast<std::size_t>(embDim));
    const bool f16 = output.dataType() == MultiArrayDataType::float16;
    for (int i = 0; i < frames; ++i)
        for (int j = 0; j < embDim; ++j) {
            const std::int64_t at = i * frameStride + j * elementStride;
            const float v = f16 ? platform::ml::halfToFloat(output.dataAs<std::uint16_t>()[at]) : output.dataAs<float>()[at];
            out[static_cast<std::size_t>(i) * static_cast<std::size_t>(embDim) + static_cast<std::size_t>(j)] = v;
        }
    return out;
}

std::vector<float> reproject(const std::vector<float>& conditioning, int frames, const SpeakerProjection& p) {
    const auto f = static_cast<std::size_t>(frames);
    if (conditioning.size() != f * 1024 || p.encoderRecoverPinv.size() != 32768 || p.targetProj.size() != 32768)
        throw PocketTTSError::processingFailed("speaker projection needs 1024-value frames and two 32768-value matrices");
    std::vector<float> latent(f * 32, 0.0f), out(f * 1024, 0.0f);
    for (std::size_t i = 0; i < f; ++i)
        for (std::size_t k = 0; k < 32; ++k) {
            float sum = 0;
            for (std::size_t r = 0; r < 1024; ++r) sum += conditioning[i * 1024 + r] * p.encoderRecoverPinv[r * 32 + k];
            latent[i * 32 + k] = sum;
        }
    for (std::size_t i = 0; i < f; ++i)
        for (std::size_t r = 0; r < 1024; ++r) {
            float sum = 0;
            for (std::size_t k = 0; k < 32; ++k) sum += latent[i * 32 + k] * p.targetProj[r * 32 + k];
            out[i * 1024 + r] = sum;
        }
    return out;
}

PocketTtsVoiceData cloneVoice(const std::vector<float>& samples, const platform::ml::Model& encoder,
                              const std::optional<SpeakerProjection>& projection) {
    const double duration = static_cast<double>(samples.size()) / 24000.0;
    if (duration < minDurationSeconds)
        throw PocketTTSError::processingFailed("Audio too short for voice cloning: " + oneDecimal(duration) +
                                               "s (minimum 1.0s required)");
    const std::size_t used = std::min<std::size_t>(samples.size(), encoderInputSamples);
    logger().info("Encoding " + std::to_string(used) + " samples (" + oneDecimal(duration) + "s) padded/truncated to 240000");
    auto input = MultiArray::make({1, 1, encoderInputSamples}, MultiArrayDataType::float32);
    // NaN and infinite samples heard as silence.
    std::transform(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(used), input->dataAs<float>(), finiteSample);
    std::map<std::string, platform::ml::FeatureValue> features;
    features["audio"] = input;
    const auto result = encoder.prediction(platform::ml::DictionaryFeatureProvider(std::move(features)));
    auto output = result.multiArray("conditioning");
    if (!output) throw PocketTTSError::processingFailed("Failed to get conditioning output from encoder");
    if (output->shape().size() < 3)
        throw PocketTTSError::processingFailed("Unexpected encoder conditioning shape " +
                                               platform::ml::shapeString(output->shape()));
    const auto encoderFrames = static_cast<int>(output->shape()[1]);
    const auto embDim = static_cast<int>(output->shape()[2]);
    const int expected = static_cast<int>((used + 1919) / 1920);
    const int kept = std::min(expected, encoderFrames);
    logger().info("Encoded " + std::to_string(encoderFrames) + " frames, using " + std::to_string(kept));
    auto conditioning = extractConditioning(*output, kept, embDim);
    const std::size_t want = static_cast<std::size_t>(kept) * static_cast<std::size_t>(embDim);
    if (conditioning.size() != want)
        throw PocketTTSError::processingFailed("Conditioning extraction mismatch: got " + std::to_string(conditioning.size()) +
                                               ", expected " + std::to_string(want));
    if (projection) {
        if (embDim != 1024)
            throw PocketTTSError::processingFailed("speaker projection needs 1024 conditioning values per frame, got " +
                                                   std::to_string(embDim));
        conditioning = reproject(conditioning, kept, *projection);
    }
    PocketTtsVoiceData voice;
    voice.audioPrompt = std::move(conditioning);
    voice.promptLength = kept;
    return voice;
}

void save(const PocketTtsVoiceData& voice, const fs::path& file) {
    std::string bytes(voice.audioPrompt.size() * 4, '\0');
    if (!bytes.empty()) std::memcpy(bytes.data(), voice.audioPrompt.data(), bytes.size());
    writeOutputFile(file, bytes, "cannot write voice file");
    logger().info("Saved voice to " + file.filename().string() + " (" + std::to_string(bytes.size() / 1024) + " KB)");
}

PocketTtsVoiceData load(const fs::path& file) {
    const std::string bytes = PocketTtsConstantsLoader::readFile(file);
    const std::size_t n = bytes.size();
    if (n < 4 || (n / 4) % 1024 != 0)
        throw PocketTTSError::processingFailed("Invalid voice file size: " + std::to_string(n) +
                                               " bytes (not divisible by embedding dim 1024)");
    const std::size_t frames = n / 4 / 1024;
    if (frames > static_cast<std::size_t>(maxVoiceFrames))
        throw PocketTTSError::processingFailed("Voice file too large: " + std::to_string(frames) + " frames (max 125)");
    PocketTtsVoiceData voice;
    voice.audioPrompt = PocketTtsConstantsLoader::floatsFromBytes(bytes);
    // A value the half-precision models cannot hold (NaN, infinity, past 65504) is no cloned voice:
    // refused here by the file's name rather than by the model as damaged files.
    for (std::size_t i = 0; i < voice.audioPrompt.size(); ++i)
        if (const float v = voice.audioPrompt[i]; !(std::fabs(v) <= maxVoiceValue)) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", double(v));
            throw PocketTTSError::processingFailed("Voice file " + file.string() + " is not a saved voice: value " + text +
                                                   " at frame " + std::to_string(i / 1024 + 1) +
                                                   " is not a finite number within \u00B165504");
        }
    voice.promptLength = static_cast<int>(frames);
    logger().info("Loaded voice from " + file.filename().string() + ": " + std::to_string(frames) + " frames (" +
                  std::to_string(n / 1024) + " KB)");
    return voice;
}

}  // namespace ostrel::PocketTtsVoiceCloner
