#include "speech/Repo.hpp"

#include <array>

namespace ostrel::repo {

namespace {

struct Entry {
    Repo value;
    const char* raw;
    const char* folder;  // nullptr: the name with every "-coreml" removed
    const char* remote;  // nullptr: "Brenvale/" + name
    const char* sub;     // nullptr: none
};

const std::array<Entry, 39>& table() {
    static const std::array<Entry, 39> t{{
        {Repo::vad, "Brenvale/silero-vad-coreml", nullptr, nullptr, nullptr},
        {Repo::parakeetV3, "Brenvale/parakeet-tdt-0.6b-v3-coreml", nullptr, nullptr, nullptr},
        {Repo::parakeetV2, "Brenvale/parakeet-tdt-0.6b-v2-coreml", nullptr, nullptr, nullptr},
        {Repo::parakeetCtc110m, "Brenvale/parakeet-ctc-110m-coreml", "parakeet-ctc-110m-coreml", nullptr, nullptr},
        {Repo::parakeetCtc06b, "Brenvale/parakeet-ctc-0.6b-coreml", "parakeet-ctc-0.6b-coreml", nullptr, nullptr},
        {Repo::senseVoiceSmall, "Brenvale/sensevoice-small-coreml", nullptr, nullptr, nullptr},
        {Repo::campPlus, "Brenvale/campplus-coreml", nullptr, nullptr, nullptr},
        {Repo::fsmnVad, "Brenvale/fsmn-vad-coreml", nullptr, nullptr, nullptr},
        {Repo::paraformerLargeZh, "Brenvale/paraformer-large-zh-coreml", nullptr, nullptr, nullptr},
        {Repo::parakeetJa, "Brenvale/parakeet-0.6b-ja-coreml", "parakeet-ja", nullptr, nullptr},
        {Repo::parakeetEou160, "Brenvale/parakeet-realtime-eou-120m-coreml/160ms", "parakeet-eou-streaming/160ms",
         "Brenvale/parakeet-realtime-eou-120m-coreml", "160ms"},
        {Repo::parakeetEou320, "Brenvale/parakeet-realtime-eou-120m-coreml/320ms", "parakeet-eou-streaming/320ms",
         "Brenvale/parakeet-realtime-eou-120m-coreml", "320ms"},
        {Repo::parakeetEou1280, "Brenvale/parakeet-realtime-eou-120m-coreml/1280ms", "parakeet-eou-streaming/1280ms",
         "Brenvale/parakeet-realtime-eou-120m-coreml", "1280ms"},
        {Repo::nemotronStreaming2240, "Brenvale/nemotron-speech-streaming-en-0.6b-coreml/2240ms",
         "nemotron-streaming/2240ms", "Brenvale/nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_2240ms"},
        {Repo::nemotronStreaming1120, "Brenvale/nemotron-speech-streaming-en-0.6b-coreml/1120ms",
         "nemotron-streaming/1120ms", "Brenvale/nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_1120ms"},
        {Repo::nemotronStreaming560, "Brenvale/nemotron-speech-streaming-en-0.6b-coreml/560ms",
         "nemotron-streaming/560ms", "Brenvale/nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_560ms"},
        {Repo::parakeetUnified, "Brenvale/parakeet-unified-en-0.6b-coreml", nullptr, nullptr, nullptr},
        {Repo::nemotronMultilingual, "Brenvale/Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML",
         "nemotron-multilingual", nullptr, nullptr},
        {Repo::diarizer, "Brenvale/speaker-diarization-coreml", nullptr, nullptr, nullptr},
        {Repo::kokoro, "Brenvale/kokoro-82m-coreml", "kokoro", nullptr, nullptr},
        {Repo::kokoroAne, "Brenvale/kokoro-82m-coreml/ANE", "kokoro-82m-coreml/ANE", "Brenvale/kokoro-82m-coreml", "ANE"},
        {Repo::kokoroAneZh, "Brenvale/kokoro-82m-coreml/ANE-zh", "kokoro-82m-coreml/ANE-zh",
         "Brenvale/kokoro-82m-coreml", "ANE-zh"},
        {Repo::kokoroAneJa, "Brenvale/kokoro-82m-coreml/ANE-ja", "kokoro-82m-coreml/ANE-ja",
         "Brenvale/kokoro-82m-coreml", "ANE-ja"},
        {Repo::sortformer, "Brenvale/diar-streaming-sortformer-coreml", "sortformer", nullptr, nullptr},
        {Repo::lseendAmi, "Brenvale/ls-eend-coreml/optimized/ami", "ls-eend/ami", "Brenvale/ls-eend-coreml", "optimized/ami"},
        {Repo::lseendCallHome, "Brenvale/ls-eend-coreml/optimized/ch", "ls-eend/ch", "Brenvale/ls-eend-coreml",
         "optimized/ch"},
        {Repo::lseendDihard2, "Brenvale/ls-eend-coreml/optimized/dih2", "ls-eend/dih2", "Brenvale/ls-eend-coreml",
         "optimized/dih2"},
        {Repo::lseendDihard3, "Brenvale/ls-eend-coreml/optimized/dih3", "ls-eend/dih3", "Brenvale/ls-eend-coreml",
         "optimized/dih3"},
        {Repo::pocketTts, "Brenvale/pocket-tts-coreml", nullptr, nullptr, nullptr},
        {Repo::multilingualG2p, "Brenvale/charsiu-g2p-byt5-coreml", nullptr, nullptr, nullptr},
        {Repo::parakeetTdtCtc110m, "Brenvale/parakeet-tdt-ctc-110m-coreml", "parakeet-tdt-ctc-110m", nullptr, nullptr},
        {Repo::cohereTranscribeCoreml, "Brenvale/cohere-transcribe-03-2026-coreml/q8", "cohere-transcribe/q8",
         "Brenvale/cohere-transcribe-03-2026-coreml", "q8"},
        {Repo::canary1bV2, "Brenvale/canary-1b-v2-coreml", nullptr, nullptr, nullptr},
        {Repo::styletts2, "Brenvale/StyleTTS-2-coreml/iteration_3/compiled", "styletts2", "Brenvale/StyleTTS-2-coreml",
         "iteration_3/compiled"},
        {Repo::supertonic3, "Brenvale/supertonic-3-coreml", "supertonic-3", nullptr, nullptr},
        {Repo::neuTts, "Brenvale/neutts-2e-coreml", nullptr, nullptr, nullptr},
        {Repo::luxtts, "Brenvale/luxtts-coreml", nullptr, nullptr, nullptr},
        {Repo::kestrilMicro, "Brenvale/kestril-v2-coreml/micro", "kestril-v2-coreml/micro", "Brenvale/kestril-v2-coreml",
         "micro"},
        {Repo::kestrilNano, "Brenvale/kestril-v2-coreml/nano", "kestril-v2-coreml/nano", "Brenvale/kestril-v2-coreml",
         "nano"},
    }};
    return t;
}

const Entry& entry(Repo r) { return table()[static_cast<std::size_t>(r)]; }

}  // namespace

const std::vector<Repo>& allCases() {
    static const std::vector<Repo> cases = [] {
        std::vector<Repo> v;
        for (const auto& e : table()) v.push_back(e.value);
        return v;
    }();
    return cases;
}

std::optional<Repo> fromRawValue(const std::string& rawValue) {
    for (const auto& e : table())
        if (rawValue == e.raw) return e.value;
    return std::nullopt;
}

const std::string& rawValue(Repo r) {
    static const std::vector<std::string> raws = [] {
        std::vector<std::string> v;
        for (const auto& e : table()) v.emplace_back(e.raw);
        return v;
    }();
    return raws[static_cast<std::size_t>(r)];
}

std::string name(Repo r) { return rawValue(r).substr(std::string("Brenvale/").size()); }

std::string folderName(Repo r) {
    if (const char* f = entry(r).folder) return f;
    std::string n = name(r);
    const std::string mark = "-coreml";
    for (std::size_t at; (at = n.find(mark)) != std::string::npos;) n.erase(at, mark.size());
    return n;
}

std::string remotePath(Repo r) {
    if (const char* p = entry(r).remote) return p;
    return "Brenvale/" + name(r);
}

std::optional<std::string> subPath(Repo r) {
    if (const char* s = entry(r).sub) return std::string(s);
    return std::nullopt;
}

}  // namespace ostrel::repo
