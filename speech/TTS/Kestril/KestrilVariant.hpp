#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The two Kestril model sizes.
enum class KestrilVariant { micro, nano };

namespace kestril {
// "micro" or "nano".
std::string rawValue(KestrilVariant variant);
// Exactly "micro" or "nano"; nothing for any other text.
std::optional<KestrilVariant> variantFromRawValue(const std::string& text);
const std::vector<KestrilVariant>& allVariants();
// The variant's folder inside the repository (its raw value).
std::string subdirectory(KestrilVariant variant);
}  // namespace kestril

}  // namespace ostrel
