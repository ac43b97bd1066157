#include "speech/ASR/Parakeet/Streaming/ModelJsonFile.hpp"

#include <fstream>
#include <sstream>

#include "platform/Error.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"

namespace ostrel::modelJsonFile {

nlohmann::json read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw platform::Error("The file \u201c" + file.filename().string() + "\u201d couldn\u2019t be opened. It should be at " +
                              file.string() + "; download the model again or choose the folder that holds it.");
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::exception& e) {
        throw ASRError::processingFailed("The file " + file.string() +
                                         " isn\u2019t valid JSON (it may be cut short); download the model again. (" +
                                         e.what() + ")");
    }
}

void requireRange(const std::filesystem::path& file, const char* key, std::int64_t value, std::int64_t min,
                  std::int64_t max) {
    if (value >= min && value <= max) return;
    throw ASRError::processingFailed("The file " + file.string() + " gives \u201c" + key + "\u201d as " +
                                     std::to_string(value) + "; it must be from " + std::to_string(min) + " to " +
                                     std::to_string(max) + ". Download the model again.");
}

void requireShape(const std::filesystem::path& file, const char* key, const std::vector<std::int64_t>& shape,
                  std::int64_t maxElements) {
    std::int64_t elements = 1;
    bool fits = !shape.empty();
    for (const auto d : shape) {
        if (d < 1 || d > maxElements || elements > maxElements / d) {
            fits = false;
            break;
        }
        elements *= d;
    }
    if (fits) return;
    std::string text;
    for (const auto d : shape) text += (text.empty() ? "" : ", ") + std::to_string(d);
    throw ASRError::processingFailed("The file " + file.string() + " gives \u201c" + key + "\u201d as [" + text +
                                     "]; every dimension must be at least 1, with at most " +
                                     std::to_string(maxElements) + " elements in all. Download the model again.");
}

}  // namespace ostrel::modelJsonFile
