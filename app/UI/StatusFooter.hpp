#pragma once

#include "app/App/AppState.hpp"

#include <optional>
#include <string>

namespace wendlow {

// The speech-model line at the foot of the main window's sidebar.
namespace StatusFooterText {

enum class Dot { green, red, orange };

Dot dot(const WarmProgress& warm, const std::optional<std::string>& error);
// The error text itself when present (its one-line short form when it has one), else
// "On-device, ready" or the phase's line.
std::string text(const WarmProgress& warm, const std::optional<std::string>& error,
                 const std::optional<WarmErrorBrief>& brief = std::nullopt);

}  // namespace StatusFooterText
}  // namespace wendlow
