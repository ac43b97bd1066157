#pragma once

// Tiny LuxTTS model sets for tests. The text encoder embeds token t as 0.01·t in every channel;
// the decoder's velocity is 1 everywhere, so four anchored Euler steps move the noise by exactly
// 1; the vocoders return mel / 1000, tiled six times over the channels, as one row of samples.

#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::testing {
class FakeHub;
}

namespace ostrel::testing::luxtts {

// "_" 0, "a" 1, "b" 2, "ˈ" 3, "ə" 4.
std::string tokensTxt();
void writeRepo(const std::filesystem::path& repoDir, const std::string& variant = "gpu");
void addToHub(FakeHub& hub, const std::string& variant = "gpu");
// A 24 kHz mono WAV file of `count` samples of a 440 Hz tone with the given RMS.
void writePrompt(const std::filesystem::path& file, std::size_t count, float rms);
std::vector<float> tone(std::size_t count, float rms);

}  // namespace ostrel::testing::luxtts
