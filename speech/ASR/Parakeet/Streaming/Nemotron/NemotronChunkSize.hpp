#pragma once
// The published chunk lengths of the English cache-aware streaming model.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "speech/Repo.hpp"

namespace ostrel {

enum class NemotronChunkSize : std::int64_t { ms2240 = 2240, ms1120 = 1120, ms560 = 560 };

namespace nemotronChunkSize {
std::optional<NemotronChunkSize> fromRawValue(std::int64_t ms);
std::int64_t rawValue(NemotronChunkSize c);
const std::vector<NemotronChunkSize>& allCases();
Repo repo(NemotronChunkSize c);
// "nemotron_coreml_" + the milliseconds + "ms"
std::string subdirectory(NemotronChunkSize c);
}  // namespace nemotronChunkSize

}  // namespace ostrel
