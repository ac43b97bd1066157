#include "app/UI/StatusFooter.hpp"

namespace wendlow::StatusFooterText {

Dot dot(const WarmProgress& warm, const std::optional<std::string>& error) {
    if (warm.phase == WarmProgress::Phase::ready) return Dot::green;
    if (error) return Dot::red;
    return Dot::orange;
}

std::string text(const WarmProgress& warm, const std::optional<std::string>& error,
                 const std::optional<WarmErrorBrief>& brief) {
    if (error) return brief ? brief->line : *error;
    switch (warm.phase) {
    case WarmProgress::Phase::ready: return "On-device, ready";
    case WarmProgress::Phase::checking: return "Checking…";
    case WarmProgress::Phase::downloading: return "Downloading model…";
    case WarmProgress::Phase::compiling: return "Warming up, once…";
    case WarmProgress::Phase::loading: return "Loading…";
    }
    return "Checking…";
}

}  // namespace wendlow::StatusFooterText
