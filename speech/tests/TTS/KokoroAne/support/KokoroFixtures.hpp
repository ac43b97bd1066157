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

// The seven stage bundles in `repoDir`. Each stage computes its outputs from every input the
// real stage reads: the duration stage returns table[id] / speed for each input id, with
// d = bert_dur + mean(style_s) and t_en = bert_dur / 2; the alignment expands to the summed
// durations, every frame of en holding mean(d) and of asr mean(t_en); prosody, noise and vocoder
// mix their inputs with the weights of `expectedVocoderOutput`; the tail gives
// `samplesPerFrame` samples per frame, x_pre times `tailWave`. `current` writes the
// flexible-shape program marker into each bundle.
void writeStageBundles(const std::filesystem::path& repoDir, const std::vector<float>& durationTable,
                       bool current = true);
// The vocoder's x_pre for every frame, worked out from the stages' definitions: the input ids
// (boundaries included) and the two style vectors.
double expectedVocoderOutput(const std::vector<std::int32_t>& inputIds, const std::vector<float>& styleS,
                             const std::vector<float>& styleTimbre);
// Sample i of every frame of the tail's output is x_pre times tailWave(i).
double tailWave(int i);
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
