#include "speech/ASR/Parakeet/Streaming/StreamingWindowFeed.hpp"

#include <algorithm>

namespace ostrel::streamingFeed {

std::optional<Window> wholeWindow(const std::vector<float>& buffer, std::size_t size, std::size_t advance) {
    if (size == 0 || buffer.size() < size) return std::nullopt;
    return Window{std::vector<float>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size)), advance};
}

std::optional<Window> paddedTail(const std::vector<float>& buffer, std::size_t size) {
    if (size == 0 || buffer.empty()) return std::nullopt;
    const std::size_t n = std::min(size, buffer.size());
    Window w{std::vector<float>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n)), n};
    w.samples.resize(size, 0.0f);
    return w;
}

void consume(std::vector<float>& buffer, std::size_t count) {
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(count, buffer.size())));
}

}  // namespace ostrel::streamingFeed
