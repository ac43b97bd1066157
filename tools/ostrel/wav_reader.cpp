#include "wav_reader.hpp"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ostrel::tool {

namespace {
std::uint32_t u32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
void put32(std::string& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& b, std::uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
}
}  // namespace

std::vector<float> readWav16kMono(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        throw std::runtime_error(file.string() + " is not a WAV file (only 16 kHz mono WAV is read for now)");
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::size_t at = 12;
    bool haveFormat = false;
    while (at + 8 <= b.size()) {
        const std::string id = b.substr(at, 4);
        const std::uint32_t size = u32(b, at + 4);
        const std::size_t body = at + 8;
        if (body + size > b.size() && id != "data") throw std::runtime_error(file.string() + ": truncated WAV chunk " + id);
        if (id == "fmt " && size >= 16) {
            format = u16(b, body);
            channels = u16(b, body + 2);
            rate = u32(b, body + 4);
            bits = u16(b, body + 14);
            if (format == 0xFFFE && size >= 26) format = u16(b, body + 24);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) throw std::runtime_error(file.string() + ": WAV data before its format");
            if (channels != 1 || rate != 16000)
                throw std::runtime_error(file.string() + ": " + std::to_string(rate) + " Hz, " + std::to_string(channels) +
                                         " channel(s); only 16 kHz mono WAV is read for now");
            const std::size_t available = std::min<std::size_t>(size, b.size() - body);
            std::vector<float> samples;
            if (format == 1 && bits == 16) {
                samples.reserve(available / 2);
                for (std::size_t i = 0; i + 1 < available; i += 2)
                    samples.push_back(static_cast<float>(static_cast<std::int16_t>(u16(b, body + i))) / 32768.0f);
            } else if (format == 3 && bits == 32) {
                samples.resize(available / 4);
                std::memcpy(samples.data(), b.data() + body, samples.size() * 4);
            } else {
                throw std::runtime_error(file.string() + ": only 16-bit PCM or 32-bit float WAV is read for now");
            }
            return samples;
        }
        at = body + size + (size & 1);
    }
    throw std::runtime_error(file.string() + ": WAV file without audio data");
}

void writeWav16kMonoFloat(const std::filesystem::path& file, const std::vector<float>& samples) {
    std::string b = "RIFF";
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 4);
    put32(b, 36 + dataBytes);
    b += "WAVEfmt ";
    put32(b, 16);
    put16(b, 3);
    put16(b, 1);
    put32(b, 16000);
    put32(b, 16000 * 4);
    put16(b, 4);
    put16(b, 32);
    b += "data";
    put32(b, dataBytes);
    b.append(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
    std::ofstream(file, std::ios::binary) << b;
}

}  // namespace ostrel::tool
