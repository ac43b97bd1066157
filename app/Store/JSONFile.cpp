#include "app/Store/JSONFile.hpp"

#include "platform/AtomicFile.hpp"

#include <nlohmann/json.hpp>

namespace wendlow::JSONFile {

bool save(const nlohmann::json& value, const std::filesystem::path& to) {
    // nlohmann::json objects keep their keys sorted.
    return platform::writeFileAtomically(to, value.dump(2));
}

}  // namespace wendlow::JSONFile
