#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Every model-hub repository the speech library fetches models from (closed catalogue).
enum class Repo {
    vad,
    parakeetV3,
    parakeetV2,
    parakeetCtc110m,
    parakeetCtc06b,
    senseVoiceSmall,
    campPlus,
    fsmnVad,
    paraformerLargeZh,
    parakeetJa,
    parakeetEou160,
    parakeetEou320,
    parakeetEou1280,
    nemotronStreaming2240,
    nemotronStreaming1120,
    nemotronStreaming560,
    parakeetUnified,
    nemotronMultilingual,
    diarizer,
    kokoro,
    kokoroAne,
    kokoroAneZh,
    kokoroAneJa,
    sortformer,
    lseendAmi,
    lseendCallHome,
    lseendDihard2,
    lseendDihard3,
    pocketTts,
    multilingualG2p,
    parakeetTdtCtc110m,
    cohereTranscribeCoreml,
    canary1bV2,
    styletts2,
    supertonic3,
    neuTts,
    luxtts,
    kestrilMicro,
    kestrilNano,
};

namespace repo {

// The 39 cases in declaration order.
const std::vector<Repo>& allCases();
// The case whose hub id equals `rawValue` exactly, or none.
std::optional<Repo> fromRawValue(const std::string& rawValue);

// The hub id: "Brenvale/<name>[/<sub-folder part>]".
const std::string& rawValue(Repo r);
// rawValue without "Brenvale/".
std::string name(Repo r);
// The folder under a models root (may contain "/").
std::string folderName(Repo r);
// The hub repository: organisation and repository name, never the sub-folder.
std::string remotePath(Repo r);
// The folder inside the hub repository that holds this case's files.
std::optional<std::string> subPath(Repo r);

}  // namespace repo
}  // namespace ostrel

template <>
struct std::hash<ostrel::Repo> {
    std::size_t operator()(ostrel::Repo r) const noexcept { return std::hash<std::string>()(ostrel::repo::rawValue(r)); }
};
