#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "speech/TTS/PocketTTS/SentencePieceTokenizer.hpp"

namespace ostrel {

// The prefilled key/value caches of a built-in voice, one entry per transformer layer.
struct PocketTtsVoiceCacheSnapshot {
    struct LayerCache {
        std::vector<float> cache;  // [2, 1, S, 16, 64], keys then values
        std::int64_t offset = 0;   // positions already filled
    };
    std::vector<LayerCache> layers;
    int cacheSeqLen = 0;
};

struct PocketTtsVoiceData {
    std::vector<float> audioPrompt;  // promptLength rows of 1024 values (cloned voices)
    int promptLength = 0;
    std::optional<PocketTtsVoiceCacheSnapshot> cacheSnapshot;
};

struct PocketTtsConstantsBundle {
    std::vector<float> bosEmbedding;    // 32 values
    std::vector<float> textEmbedTable;  // rows of 1024 values, row = token id
    SentencePieceTokenizer tokenizer;
    std::optional<std::vector<float>> bosBeforeVoice;  // 1024 values when present
};

}  // namespace ostrel
