#include "platform/Pasteboard/Pasteboard.hpp"

namespace platform {

std::optional<std::string> Pasteboard::string() {
    for (const auto& item : items())
        for (const char* type : {plainText, "UTF8_STRING", "text/plain", "STRING", "TEXT"})
            if (auto it = item.find(type); it != item.end()) return it->second;
    return std::nullopt;
}

std::int64_t Pasteboard::writeString(const std::string& text, const std::vector<std::string>& extraTypes) {
    PasteboardItem item{{plainText, text}};
    for (const auto& type : extraTypes) item.emplace(type, std::string());
    return write({item});
}

std::vector<PasteboardItem> MemoryPasteboard::items() { return items_; }

std::int64_t MemoryPasteboard::changeCount() { return count_; }

std::int64_t MemoryPasteboard::write(const std::vector<PasteboardItem>& items) {
    items_ = items;
    ++writes_;
    return ++count_;
}

}  // namespace platform
