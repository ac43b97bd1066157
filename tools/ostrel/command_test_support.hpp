// What the command-line tests share: running the built tool and writing the WAV files they feed it.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ostrel::tool::testing {

struct ToolRun {
    int status;
    std::string out;
};

// Runs a shell command; `out` holds what it wrote to standard output.
inline ToolRun runCommand(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
    const int status = pclose(pipe);
    return {WEXITSTATUS(status), out};
}

// Runs `ostrel ARGS` through the shell; `out` holds standard output, and standard error after it
// unless `redirect` says otherwise (" 2>/dev/null" keeps standard output alone).
inline ToolRun runTool(const std::string& args, const std::string& redirect = " 2>&1") {
    return runCommand(std::string(OSTREL_TOOL) + " " + args + redirect);
}

// 16 kHz mono WAV, either 32-bit float (samples kept exactly, values beyond -1 to 1 included) or
// 16-bit PCM scaled by 32,000.
inline void writeWav(const std::filesystem::path& file, const std::vector<float>& samples, bool asFloat) {
    auto put32 = [](std::string& b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [](std::string& b, std::uint16_t v) {
        b += static_cast<char>(v & 0xFF);
        b += static_cast<char>(v >> 8);
    };
    const std::uint16_t width = asFloat ? 4 : 2;
    const auto bytes = static_cast<std::uint32_t>(samples.size() * width);
    std::string b = "RIFF";
    put32(b, 36 + bytes);
    b += "WAVEfmt ";
    put32(b, 16);
    put16(b, asFloat ? 3 : 1);
    put16(b, 1);
    put32(b, 16000);
    put32(b, 16000u * width);
    put16(b, width);
    put16(b, static_cast<std::uint16_t>(8 * width));
    b += "data";
    put32(b, bytes);
    if (asFloat)
        b.append(reinterpret_cast<const char*>(samples.data()), bytes);
    else
        for (const float s : samples) put16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(s * 32000.0f)));
    std::ofstream(file, std::ios::binary) << b;
}

inline void writeFloatWav(const std::filesystem::path& file, const std::vector<float>& samples) {
    writeWav(file, samples, true);
}

}  // namespace ostrel::tool::testing
