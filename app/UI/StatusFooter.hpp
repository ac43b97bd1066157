#pragma once

#include "app/App/AppState.hpp"

#include <optional>
#include <string>

namespace wendlow {

// The speech-model line at the foot of the main window's sidebar.
namespace StatusFooterText {

enum class Dot { green, red, orange };

Dot dot(const WarmProgress& warm, const std::optional<std::string>& error);
// The error text itself when present, else "On-device, ready" or the phase's line.
std::string text(const WarmProgress& warm, const std::optional<std::string>& error);

}  // namespace StatusFooterText
}  // namespace wendlow
