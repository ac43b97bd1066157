#include "speech/TTS/Supertonic3/Supertonic3Error.hpp"

#include "speech/TTS/Supertonic3/Supertonic3Constants.hpp"

namespace ostrel {

namespace {
using C = Supertonic3ErrorCase;

std::string list(const std::vector<std::int64_t>& values) {
    std::string s = "[";
    for (std::size_t i = 0; i < values.size(); ++i) s += (i ? ", " : "") + std::to_string(values[i]);
    return s + "]";
}
}  // namespace

Supertonic3Error Supertonic3Error::modelFileNotFound(const std::string& name) {
    return {C::modelFileNotFound, "Supertonic3 model file not found: " + name};
}
Supertonic3Error Supertonic3Error::corruptedModel(const std::string& name, const std::string& underlying) {
    return {C::corruptedModel, "Supertonic3 model appears corrupted: " + name + " (" + underlying + ")"};
}
Supertonic3Error Supertonic3Error::downloadFailed(const std::string& text) {
    return {C::downloadFailed, "Supertonic3 download failed: " + text};
}
Supertonic3Error Supertonic3Error::unsupportedLanguage(const std::string& code) {
    std::string available;
    for (auto l : Supertonic3Constants::availableLanguages) available += (available.empty() ? "" : ", ") + std::string(l);
    return {C::unsupportedLanguage, "Supertonic3 unsupported language '" + code + "'. Available: " + available};
}
Supertonic3Error Supertonic3Error::voiceStyleLoadFailed(const std::string& path, const std::string& underlying) {
    return {C::voiceStyleLoadFailed, "Supertonic3 voice style load failed at " + path + ": " + underlying};
}
Supertonic3Error Supertonic3Error::voiceStyleShapeMismatch(const std::string& component,
                                                           const std::vector<std::int64_t>& expected,
                                                           const std::vector<std::int64_t>& got) {
    return {C::voiceStyleShapeMismatch,
            "Supertonic3 voice style " + component + " shape mismatch: expected " + list(expected) + ", got " + list(got)};
}
Supertonic3Error Supertonic3Error::unicodeIndexerLoadFailed(const std::string& text) {
    return {C::unicodeIndexerLoadFailed, "Supertonic3 unicode_indexer.json load failed: " + text};
}
Supertonic3Error Supertonic3Error::configLoadFailed(const std::string& text) {
    return {C::configLoadFailed, "Supertonic3 tts.json load failed: " + text};
}
Supertonic3Error Supertonic3Error::textTooLong(std::int64_t charCount, std::int64_t maxLength) {
    return {C::textTooLong, "Supertonic3 input chunk has " + std::to_string(charCount) + " chars; max chunk length is " +
                                std::to_string(maxLength) + "."};
}
Supertonic3Error Supertonic3Error::inferenceFailed(const std::string& stage, const std::string& underlying) {
    return {C::inferenceFailed, "Supertonic3 " + stage + " inference failed: " + underlying};
}
Supertonic3Error Supertonic3Error::invalidTensorShape(const std::string& stage, const std::string& expected,
                                                      const std::string& got) {
    return {C::invalidTensorShape, "Supertonic3 " + stage + " tensor shape mismatch: expected " + expected + ", got " + got};
}
Supertonic3Error Supertonic3Error::notInitialized() {
    return {C::notInitialized, "Supertonic3 manager has not been initialized. Call initialize() first."};
}
Supertonic3Error Supertonic3Error::emptyText() {
    return {C::emptyText, "Supertonic3 received empty text after normalization."};
}

}  // namespace ostrel
