#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronChunkSize.hpp"

namespace ostrel::nemotronChunkSize {

std::optional<NemotronChunkSize> fromRawValue(std::int64_t ms) {
    for (const auto c : allCases())
        if (rawValue(c) == ms) return c;
    return std::nullopt;
}

std::int64_t rawValue(NemotronChunkSize c) { return static_cast<std::int64_t>(c); }

const std::vector<NemotronChunkSize>& allCases() {
    static const std::vector<NemotronChunkSize> all{NemotronChunkSize::ms2240, NemotronChunkSize::ms1120,
                                                    NemotronChunkSize::ms560};
    return all;
}

Repo repo(NemotronChunkSize c) {
    switch (c) {
        case NemotronChunkSize::ms2240: return Repo::nemotronStreaming2240;
        case NemotronChunkSize::ms1120: return Repo::nemotronStreaming1120;
        case NemotronChunkSize::ms560: break;
    }
    return Repo::nemotronStreaming560;
}

std::string subdirectory(NemotronChunkSize c) { return "nemotron_coreml_" + std::to_string(rawValue(c)) + "ms"; }

}  // namespace ostrel::nemotronChunkSize
