#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/Channel.hpp"
#include "speech/TTS/PocketTTS/PocketTtsConfig.hpp"
#include "speech/TTS/PocketTTS/PocketTtsFrameStream.hpp"
#include "speech/TTS/PocketTTS/PocketTtsKVCache.hpp"
#include "speech/TTS/PocketTTS/PocketTtsMimi.hpp"
#include "speech/TTS/PocketTTS/PocketTtsStateEngine.hpp"
#include "speech/TTS/PocketTTS/PocketTtsStateModels.hpp"
#include "speech/TTS/PocketTTS/PocketTtsSynthesizer.hpp"

namespace ostrel {

// Speaks text that arrives piece by piece: each enqueued text is one utterance, generated
// chunk by chunk on the session's own thread while the caller goes on enqueuing.
class PocketTtsSession {
public:
    using ModelPtr = std::shared_ptr<platform::ml::Model>;

    // The parts of an IO session (separate conditioning, step, flow decoder and Mimi models).
    struct IoParts {
        PocketTtsSynthesizer::KVCacheState voiceKVSnapshot;
        ModelPtr condModel, condPrefillModel, stepModel, flowModel;
        bool useCondPrefill = false;
        PocketTtsLayerKeys condLayerKeys;
        std::optional<PocketTtsLayerKeys> condPrefillLayerKeys;
        PocketTtsLayerKeys flowlmLayerKeys;
    };
    // The parts shared by both kinds.
    struct Common {
        PocketTtsSynthesizer::MimiState mimiState;
        std::shared_ptr<const PocketTtsConstantsBundle> constants;
        ModelPtr mimiModel;
        PocketTtsMimiKeys mimiKeys;
        PocketTtsSynthesizer::Tensor bosEmb;
        float temperature = PocketTtsConstants::temperature;
        std::uint64_t seed = 0;
        PocketTtsLanguage language = PocketTtsLanguage::english;
        int maxTokensPerChunk = PocketTtsConstants::maxTokensPerChunk;
    };

    PocketTtsSession(IoParts io, Common common);
    PocketTtsSession(PocketTtsStateModels stateModels, PocketTtsVoiceData voiceData, Common common);
    ~PocketTtsSession();
    PocketTtsSession(const PocketTtsSession&) = delete;
    PocketTtsSession& operator=(const PocketTtsSession&) = delete;

    // The caller's audio; read by one consumer.
    PocketTtsSynthesizer::FrameStream& frames() { return frames_; }
    const std::shared_ptr<PocketTtsSynthesizer::FrameChannel>& frameChannel() const { return frames_.channel(); }

    void enqueue(const std::string& text) { textChannel_.send(text); }
    void finish() { textChannel_.close(); }
    // Stops generation now and waits for the generation thread to end.
    void cancel();

    // Starts the generation thread (the builders call it once).
    void start();

    // Per-chunk generation (reachable for tests through a started session only).
    void generateChunk(const std::string& text, bool isMidSentence, int chunkIndex, int chunkCount, int utteranceIndex);

private:
    void generateLoop();
    void generateChunkIo(const std::string& text, bool isMidSentence, int chunkIndex, int chunkCount, int utteranceIndex);
    void generateChunkStateful(const std::string& text, bool isMidSentence, int chunkIndex, int chunkCount,
                               int utteranceIndex);
    PocketTtsStateEngine& stateEngine();
    const PocketTtsStateEngine::Fp16Snapshot& stateVoiceFp16Snapshot(PocketTtsStateEngine& engine);
    void softCancel();

    PocketTtsSynthesizer::FrameStream frames_;
    std::shared_ptr<PocketTtsSynthesizer::FrameChannel> frameContinuation_;
    platform::Channel<std::string> textChannel_;
    std::optional<IoParts> io_;
    Common common_;
    PocketTtsSynthesizer::SeededRNG rng_;
    std::optional<PocketTtsStateModels> stateModels_;
    std::optional<PocketTtsVoiceData> stateVoiceData_;
    std::unique_ptr<PocketTtsStateEngine> stateEngineRef_;
    std::optional<PocketTtsStateEngine::Fp16Snapshot> stateVoiceSnapshotRef_;
    std::stop_source stop_;
    std::mutex cancelMutex_;
    std::jthread generationTask_;
};

namespace PocketTtsSynthesizer {
// An IO session (or a state session on an aneState store) for the bound model store.
std::shared_ptr<PocketTtsSession> makeSession(const PocketTtsVoiceData& voice, float temperature,
                                              std::optional<std::uint64_t> seed, PocketTtsLanguage language);
std::shared_ptr<PocketTtsSession> makeStateSession(const PocketTtsVoiceData& voice, float temperature,
                                                   std::optional<std::uint64_t> seed, PocketTtsLanguage language,
                                                   int maxTokensPerChunk);
}  // namespace PocketTtsSynthesizer

}  // namespace ostrel
