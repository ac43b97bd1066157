#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ostrel::testing {
class FakeHub;

// Scripted Kokoro stage models and assets for tests.
namespace kokoro {

inline const std::string repoId = "Brenvale/kokoro-82m-coreml";
inline constexpr int samplesPerFrame = 600;
inline constexpr int tableSize = 128;

// Phoneme character -> id of the test vocabulary: blank, punctuation, a-z, A-Z and a few IPA letters.
const std::map<std::string, int>& vocabulary();
std::string vocabJson();
// The id of one vocabulary character.
int idOf(const std::string& character);

// Durations per token id: `value` for every id, 1 for the boundary id 0.
std::vector<float> uniformDurations(float value);

// The seven stage bundles in `repoDir`. The duration stage returns table[id] / speed for each
// input id; the alignment expands to the summed durations; the tail gives `samplesPerFrame`
// samples per frame. `current` writes the flexible-shape program marker into each bundle.
void writeStageBundles(const std::filesystem::path& repoDir, const std::vector<float>& durationTable,
                       bool current = true);
// One bundle only, by its folder name.
void writeStageBundle(const std::filesystem::path& repoDir, const std::string& bundleName,
                      const std::vector<float>& durationTable, bool current = true);

// A voice pack whose element k of row r is r + k / 1000.
std::vector<float> voiceStorage();
std::string voicePackBinary();
// The JSON form; `rows` rows of `cols` numbers.
std::string voicePackJson(int rows = 510, int cols = 256);

// Stage bundles, vocab.json and af_heart.bin: a complete English repository folder.
void writeEnglishRepo(const std::filesystem::path& repoDir, const std::vector<float>& durationTable);

// Every file below `dir` onto the hub under `hubPrefix` + its relative path.
void addFolderToHub(FakeHub& hub, const std::filesystem::path& dir, const std::string& hubPrefix);

}  // namespace kokoro
}  // namespace ostrel::testing
