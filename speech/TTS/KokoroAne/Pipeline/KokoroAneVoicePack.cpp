#include "speech/TTS/KokoroAne/Pipeline/KokoroAneVoicePack.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "speech/TTS/KokoroAne/KokoroAneError.hpp"

namespace ostrel {

static_assert(std::endian::native == std::endian::little, "voice packs are read as little-endian floats");

KokoroAneVoicePack::KokoroAneVoicePack(std::vector<float> storage) : storage_(std::move(storage)) {
    if (storage_.size() != elementCount)
        throw KokoroAneError::invalidVoicePack("expected 130560 fp32 elements, got " + std::to_string(storage_.size()));
}

KokoroAneVoicePack KokoroAneVoicePack::load(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) throw KokoroAneError::voicePackMissing(file);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::filesystem::filesystem_error("could not read", file, std::make_error_code(std::errc::io_error));
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string bytes = buffer.str();
    if (bytes.size() % 4 != 0)
        throw KokoroAneError::invalidVoicePack("file size " + std::to_string(bytes.size()) +
                                               " is not a multiple of sizeof(Float)=4");
    std::vector<float> values(bytes.size() / 4);
    if (!bytes.empty()) std::memcpy(values.data(), bytes.data(), bytes.size());
    return KokoroAneVoicePack(std::move(values));
}

KokoroAneVoicePack KokoroAneVoicePack::loadFromJSON(const std::string& bytes) {
    const auto json = nlohmann::json::parse(bytes);
    if (!json.is_object()) throw KokoroAneError::invalidVoicePack("JSON voice pack is not an object");
    std::vector<float> values;
    values.reserve(elementCount);
    for (int n = 1; n <= 510; ++n) {
        const auto it = json.find(std::to_string(n));
        const bool good = it != json.end() && it->is_array() && it->size() == 256 &&
                          std::all_of(it->begin(), it->end(), [](const auto& v) { return v.is_number(); });
        if (!good)
            throw KokoroAneError::invalidVoicePack("JSON voice pack row " + std::to_string(n) + " missing or not 256 numbers");
        for (const auto& v : *it) values.push_back(v.template get<float>());
    }
    return KokoroAneVoicePack(std::move(values));
}

std::string KokoroAneVoicePack::binaryData() const {
    std::string bytes(storage_.size() * 4, '\0');
    std::memcpy(bytes.data(), storage_.data(), bytes.size());
    return bytes;
}

KokoroAneVoicePack::Slice KokoroAneVoicePack::slice(long long length) const {
    const long long row = std::clamp<long long>(length - 1, 0, 509);
    const auto begin = storage_.begin() + row * 256;
    return {std::vector<float>(begin + 128, begin + 256), std::vector<float>(begin, begin + 128)};
}

}  // namespace ostrel
