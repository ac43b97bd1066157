#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.hpp"
#include "speech/TTS/PocketTTS/PocketTtsVoiceData.hpp"

namespace ostrel {

// Reads and checks the plain data files of a language pack's "constants_bin" folder.
namespace PocketTtsConstantsLoader {

enum class LoadErrorCase { fileNotFound, invalidSize, malformed, tokenizerLoadFailed };

class LoadError : public platform::CaseError<LoadErrorCase> {
public:
    LoadError(LoadErrorCase c, std::string message, std::int64_t expected = 0, std::int64_t actual = 0);
    static LoadError fileNotFound(std::string name) { return {LoadErrorCase::fileNotFound, std::move(name)}; }
    static LoadError invalidSize(std::string name, std::int64_t expected, std::int64_t actual) {
        return {LoadErrorCase::invalidSize, std::move(name), expected, actual};
    }
    static LoadError malformed(std::string message) { return {LoadErrorCase::malformed, std::move(message)}; }
    static LoadError tokenizerLoadFailed(std::string message) {
        return {LoadErrorCase::tokenizerLoadFailed, std::move(message)};
    }
    const std::string& message() const noexcept { return message_; }
    std::int64_t expected() const noexcept { return expected_; }
    std::int64_t actual() const noexcept { return actual_; }

private:
    std::string message_;
    std::int64_t expected_;
    std::int64_t actual_;
};

struct SafetensorsTensor {
    std::string dtype;
    std::vector<std::int64_t> shape;
    std::int64_t byteOffset = 0;
    std::int64_t byteCount = 0;
};

PocketTtsConstantsBundle load(const std::filesystem::path& directory);
PocketTtsVoiceData loadVoice(const std::string& name, const std::filesystem::path& directory);

// Internal steps, reachable for tests.
std::map<std::string, SafetensorsTensor> parseSafetensors(std::string_view data, const std::string& fileLabel);
PocketTtsVoiceCacheSnapshot loadVoiceSnapshot(std::string_view data, const std::string& voiceName);
// Letters, numbers and "_" of the name, in order.
std::string sanitizedVoiceName(const std::string& name);
// The whole file; throws std::filesystem::filesystem_error when it cannot be read.
std::string readFile(const std::filesystem::path& file);
// Consecutive little-endian floats; up to 3 trailing bytes are ignored.
std::vector<float> floatsFromBytes(std::string_view bytes);

}  // namespace PocketTtsConstantsLoader

}  // namespace ostrel
