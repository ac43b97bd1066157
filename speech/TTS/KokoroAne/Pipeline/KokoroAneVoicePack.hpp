#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// One voice's style table: 510 rows of 256 floats, row-major. Columns 0-127 of a row are the
// timbre style, columns 128-255 the prosody style.
class KokoroAneVoicePack {
public:
    static constexpr std::size_t elementCount = 510 * 256;
    static constexpr std::size_t byteCount = elementCount * 4;

    // Throws KokoroAneError::invalidVoicePack unless `storage` holds exactly 130,560 floats.
    explicit KokoroAneVoicePack(std::vector<float> storage);

    // A binary pack: 130,560 little-endian floats, no header.
    static KokoroAneVoicePack load(const std::filesystem::path& file);
    // A JSON object with rows "1" to "510" of 256 numbers each.
    static KokoroAneVoicePack loadFromJSON(const std::string& bytes);

    const std::vector<float>& storage() const { return storage_; }
    std::string binaryData() const;

    struct Slice {
        std::vector<float> styleS;
        std::vector<float> styleTimbre;
    };
    // The row for a phoneme string of `length` characters: length - 1, held to 0...509.
    Slice slice(long long length) const;

private:
    std::vector<float> storage_;
};

}  // namespace ostrel
