// `ostrel transcribe --model-dir models/demo-tdt-en` on real speech: everyday sentences the demo
// model never trained on, spoken by espeak-ng in voices it was trained on and in voices and variants
// it never heard, and a 30 s take through the sliding-window stream, which must come out with the
// words of batch transcription. The word error rates are printed for the record.

#include "command_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel::tool::testing {
namespace {

namespace fs = std::filesystem;

const fs::path demoModel = OSTREL_DEMO_MODEL_DIR;
// Sentences written for these tests; the training tool leaves out every sentence holding one.
const fs::path testSentences = OSTREL_DEMO_TEST_SENTENCES;

// Limits set from what the model reaches, with a margin (the figures are on its README): on the
// 30 s take of twelve test sentences in one piece here, on the sentences one by one with the tests.
constexpr double longTakeLimit = 0.12;

struct Voice {
    std::string name;
    int speed;
    int pitch;
};

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// How `hypothesis` differs from `reference` along a least-cost alignment: words it lost, words it
// added (a phrase decoded twice, say) and words it heard otherwise.
struct Differences {
    std::size_t lost = 0, added = 0, changed = 0;
    std::size_t total() const { return lost + added + changed; }
};

Differences differences(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis) {
    const std::size_t n = reference.size(), m = hypothesis.size();
    std::vector<std::vector<std::size_t>> cost(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) cost[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) cost[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j)
            cost[i][j] = std::min({cost[i - 1][j] + 1, cost[i][j - 1] + 1,
                                   cost[i - 1][j - 1] + (reference[i - 1] != hypothesis[j - 1])});
    Differences d;
    for (std::size_t i = n, j = m; i > 0 || j > 0;) {
        if (i > 0 && j > 0 && cost[i][j] == cost[i - 1][j - 1] + (reference[i - 1] != hypothesis[j - 1])) {
            d.changed += reference[i - 1] != hypothesis[j - 1];
            --i, --j;
        } else if (i > 0 && cost[i][j] == cost[i - 1][j] + 1) {
            ++d.lost, --i;
        } else {
            ++d.added, --j;
        }
    }
    return d;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

class DemoModel : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v espeak-ng >/dev/null 2>&1") != 0) GTEST_SKIP() << "espeak-ng is not installed";
        std::ifstream in(testSentences);
        ASSERT_TRUE(in) << testSentences;
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') sentences_.push_back(line);
        ASSERT_GE(sentences_.size(), 40u);
        folder_ = fs::temp_directory_path() / ("ostrel-demo-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // Speaks `text` into a WAV file at espeak-ng's own rate (22,050 Hz): the recogniser converts it.
    // The text goes through a file, so no quote or apostrophe in it reaches the shell.
    fs::path speak(const std::string& text, const Voice& voice, int index) {
        const fs::path said = folder_ / ("take-" + std::to_string(index) + ".txt");
        const fs::path file = folder_ / ("take-" + std::to_string(index) + ".wav");
        std::ofstream(said) << text << "\n";
        const std::string command = "espeak-ng -v " + voice.name + " -s " + std::to_string(voice.speed) + " -p " +
                                    std::to_string(voice.pitch) + " -w '" + file.string() + "' -f '" + said.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return file;
    }

    // Standard output of `ostrel transcribe FILE` with the demo model.
    static ToolRun transcribe(const fs::path& file) {
        return runTool("transcribe '" + file.string() + "' --model-dir '" + demoModel.string() + "'", " 2>/dev/null");
    }

    // Word error rate over the test sentences [first, end), each in the voice its place in the
    // whole list gives (cycling through `voices`), printed under `label`.
    double wordErrorRate(const std::vector<Voice>& voices, const std::string& label, std::size_t first = 0,
                         std::size_t end = SIZE_MAX) {
        std::size_t errors = 0, total = 0;
        for (std::size_t i = first; i < std::min(end, sentences_.size()); ++i) {
            const fs::path file = speak(sentences_[i], voices[i % voices.size()], static_cast<int>(i));
            const ToolRun run = transcribe(file);
            EXPECT_EQ(run.status, 0) << run.out;
            const auto reference = words(sentences_[i]), hypothesis = words(run.out);
            errors += differences(reference, hypothesis).total();
            total += reference.size();
            if (reference != hypothesis)
                std::printf("  [%s] \"%s\" -> \"%s\"\n", voices[i % voices.size()].name.c_str(), sentences_[i].c_str(),
                            firstLine(run.out).c_str());
        }
        const double rate = static_cast<double>(errors) / static_cast<double>(total);
        std::printf("word error rate, %s: %.1f%% (%zu of %zu words)\n", label.c_str(), 100.0 * rate, errors, total);
        return rate;
    }

    std::vector<std::string> sentences_;
    fs::path folder_;
};

// The 40 sentences in quarters, each a test of its own, so that none runs long (a take costs a
// process and a model load). Each quarter has its own limits, set from what the model reaches on
// it, with a margin; over all 40 the figures are the README's.
struct Quarter {
    const char* name;
    std::size_t first, end;
    double trainingLimit, heldOutLimit;
};

void PrintTo(const Quarter& q, std::ostream* os) { *os << q.name; }

class DemoModelQuarters : public DemoModel, public ::testing::WithParamInterface<Quarter> {
protected:
    double quarterRate(const std::vector<Voice>& voices, const char* label) {
        const Quarter& h = GetParam();
        return wordErrorRate(voices, std::string(label) + ", sentences " + std::to_string(h.first + 1) + " to " +
                                         std::to_string(h.end), h.first, h.end);
    }
};

TEST_P(DemoModelQuarters, TranscribesEverydaySentencesInTheTrainingVoices) {
    const std::vector<Voice> voices{{"en-us", 160, 50}, {"en-gb+m2", 150, 40}, {"en-gb-x-rp+f2", 175, 60},
                                    {"en-029+m3", 135, 45}, {"en-gb-scotland+f1", 155, 55}, {"en-gb-x-gbclan+Andy", 180, 50}};
    EXPECT_LT(quarterRate(voices, "training voices"), GetParam().trainingLimit);
}

TEST_P(DemoModelQuarters, TranscribesEverydaySentencesInVoicesItNeverHeard) {
    const std::vector<Voice> voices{{"en-us-nyc", 145, 50}, {"en-gb-x-gbcwmd+m4", 170, 45}, {"en-us+f4", 190, 60},
                                    {"en-gb+m7", 145, 40}, {"en-us+john", 170, 50}, {"en-gb-x-rp+edward", 190, 55}};
    EXPECT_LT(quarterRate(voices, "held-out voices"), GetParam().heldOutLimit);
}

INSTANTIATE_TEST_SUITE_P(Sentences, DemoModelQuarters,
                         // It reaches 9.2 %, 11.2 %, 19.5 % and 8.4 % in the training voices and 14.5 %,
                         // 10.0 %, 11.7 % and 13.3 % in the held-out ones (12.0 % and 12.3 % over all 40).
                         ::testing::Values(Quarter{"S01to10", 0, 10, 0.13, 0.18}, Quarter{"S11to20", 10, 20, 0.15, 0.14},
                                           Quarter{"S21to30", 20, 30, 0.23, 0.15}, Quarter{"S31to40", 30, 40, 0.12, 0.17}),
                         [](const ::testing::TestParamInfo<Quarter>& info) { return std::string(info.param.name); });

// A take of over 30 s, three windows, through `ostrel stream --sliding-window` with the default
// chunk and with short chunks (more windows and seams): the words of batch transcription come out
// in their places. A window that stops early loses a run of words, a seam decoded twice adds some,
// and a window whose prediction network takes the carried token a second time hears what follows
// otherwise ("the doctor set i should said i should rest"). Each window hears the last seconds of
// the one before it again, and where the two hear a word there otherwise ("pay" for the start of
// "pick", cut at the first window's end), the later window's words after the run both share replace
// the earlier's, and so do its words where it shares no run with the earlier and hears it otherwise
// ("destroy sudden buthes chutting across to distrise ed in hassine"). The last window decodes again
// from a little before the previous output's last word and may hear the words there as one
// ("afternoon" over "after new"): its word replaces them, once.
// Every window starts on an encoder frame boundary, as batch transcription's chunks do: the second
// window's 9 s is half-way into a frame, and heard at the other phase of the encoder's subsampling the
// same audio comes out otherwise in a word in ten ("weekened" for "week and"). The small model still
// hears a word otherwise now and then where a window holds other audio around it than batch
// transcription's chunk ("leaves" for "leave"), so two such words are allowed, set from what it
// reaches; no seam may add words, and with 5 s chunks one may lose one.
TEST_F(DemoModel, TheSlidingWindowStreamGivesTheWordsOfBatchTranscription) {
    std::string text;
    for (std::size_t i = 0; i < 12; ++i) text += sentences_[i] + ".\n";
    const fs::path take = speak(text, {"en-us", 160, 50}, 100);
    const ToolRun length = runCommand("soxi -D '" + take.string() + "' 2>/dev/null");
    ASSERT_EQ(length.status, 0) << "soxi (sox) is needed to measure the take";
    ASSERT_GT(std::stod(length.out), 30.0) << "the take is too short to need three windows";

    const ToolRun batch = transcribe(take);
    ASSERT_EQ(batch.status, 0);
    const auto batchWords = words(batch.out);
    // Batch transcription itself is close to what was said, so the comparison below means something.
    std::vector<std::string> said;
    for (std::size_t i = 0; i < 12; ++i)
        for (auto& w : words(sentences_[i])) said.push_back(w);
    EXPECT_LT(static_cast<double>(differences(said, batchWords).total()) / static_cast<double>(said.size()), longTakeLimit)
        << batch.out;

    for (const char* chunk : {"", " --chunk 5"}) {
        SCOPED_TRACE(chunk);
        const ToolRun stream = runTool("stream '" + take.string() + "' --sliding-window" + chunk + " --model-dir '" +
                                           demoModel.string() + "'",
                                       " 2>/dev/null");
        ASSERT_EQ(stream.status, 0) << stream.out;
        const std::size_t final = stream.out.rfind("final: ");
        ASSERT_NE(final, std::string::npos) << stream.out;
        const auto streamed = words(firstLine(stream.out.substr(final + 7)));
        const Differences d = differences(batchWords, streamed);
        std::printf("stream%s against batch: %zu words lost, %zu added, %zu heard otherwise of %zu\n", chunk, d.lost,
                    d.added, d.changed, batchWords.size());
        EXPECT_EQ(d.added, 0u) << "stream: " << stream.out << "\nbatch: " << batch.out;
        // The default chunk loses none; 5 s chunks, with more seams, may lose one.
        EXPECT_LE(d.lost, *chunk ? 1u : 0u) << "stream: " << stream.out << "\nbatch: " << batch.out;
        EXPECT_LE(d.changed, 2u) << "stream: " << stream.out << "\nbatch: " << batch.out;
    }
}

// A dictation of 24 sentences, each spoken on its own and joined with 0.7 s pauses (76 s, seven
// windows), through `ostrel stream --sliding-window`: the words of batch transcription come out in
// order, none lost at a seam and none added, with no word piece glued onto the word before it.
// A window that went on from the state the window before left would decode the seconds both hear
// with tokens that state already took, and glue the piece it hears next onto the word before
// ("bankm brother" for "bank my brother"). The small model may hear one word otherwise where a
// window holds other audio around it than batch transcription's chunk ("you" for "your").
TEST_F(DemoModel, ADictationOfTwentyFourSentencesWithPausesStreamsToTheBatchWords) {
    const fs::path pause = folder_ / "pause.wav";
    ASSERT_EQ(runCommand("sox -n -r 22050 -c 1 '" + pause.string() + "' trim 0 0.7 2>&1").status, 0)
        << "sox is needed to join the sentences";
    std::string parts;
    for (std::size_t i = 12; i < 36; ++i)
        parts += "'" + speak(sentences_[i], {"en-us", 160, 50}, static_cast<int>(200 + i)).string() + "' '" +
                 pause.string() + "' ";
    const fs::path take = folder_ / "dictation.wav";
    ASSERT_EQ(runCommand("sox " + parts + "'" + take.string() + "' 2>&1").status, 0);

    const ToolRun batch = transcribe(take);
    ASSERT_EQ(batch.status, 0) << batch.out;
    const auto batchWords = words(firstLine(batch.out));
    ASSERT_GT(batchWords.size(), 150u) << batch.out;
    const ToolRun stream = runTool("stream '" + take.string() + "' --sliding-window --model-dir '" + demoModel.string() + "'",
                                   " 2>/dev/null");
    ASSERT_EQ(stream.status, 0) << stream.out;
    const std::size_t final = stream.out.rfind("final: ");
    ASSERT_NE(final, std::string::npos) << stream.out;
    const auto streamed = words(firstLine(stream.out.substr(final + 7)));
    const Differences d = differences(batchWords, streamed);
    std::printf("dictation stream against batch: %zu words lost, %zu added, %zu heard otherwise of %zu\n", d.lost,
                d.added, d.changed, batchWords.size());
    EXPECT_EQ(d.lost, 0u) << "stream: " << stream.out << "\nbatch: " << batch.out;
    EXPECT_EQ(d.added, 0u) << "stream: " << stream.out << "\nbatch: " << batch.out;
    EXPECT_LE(d.changed, 1u) << "stream: " << stream.out << "\nbatch: " << batch.out;
    // No streamed word is a batch word with the start of the next one glued on.
    for (std::size_t i = 0; i + 1 < batchWords.size(); ++i)
        for (std::size_t n = 1; n < batchWords[i + 1].size(); ++n) {
            const std::string glued = batchWords[i] + batchWords[i + 1].substr(0, n);
            EXPECT_EQ(std::count(streamed.begin(), streamed.end(), glued),
                      std::count(batchWords.begin(), batchWords.end(), glued))
                << glued << " in stream: " << stream.out;
        }
}

// Short takes through `ostrel stream --sliding-window` with chunks from half a second to longer
// than the take: the last window decodes again from a little before the previous output's last word,
// and must neither lose a word there nor glue the window's pieces to the kept ones ("bring
// anmbrellar"), nor give a word twice ("river bank bank"). Each take comes
// out with the words of batch transcription of the same file; one ends exactly on the end of its
// second 1.5 s chunk.
TEST_F(DemoModel, ShortTakesStreamToTheWordsOfBatchTranscriptionWhateverTheChunk) {
    const fs::path rain = speak("Tomorrow it will rain in the afternoon, so bring an umbrella", {"en-us", 175, 50}, 102);
    const fs::path fox = speak("The quick brown fox jumps over the lazy dog near the river bank", {"en-us", 175, 50}, 103);
    const fs::path spoken = speak("Call me when you get home tonight", {"en-us", 175, 50}, 104);
    const fs::path call = folder_ / "take-3s.wav";
    const ToolRun padded = runCommand("sox '" + spoken.string() + "' '" + call.string() + "' pad 0 5 trim 0 3 2>&1");
    ASSERT_EQ(padded.status, 0) << "sox is needed to make the 3 s take: " << padded.out;
    const struct {
        fs::path take;
        std::vector<const char*> chunks;
    } takes[] = {{rain, {"0.5", "1", "2", "3.5"}}, {fox, {"0.5", "3"}}, {call, {"1.5"}}};
    for (const auto& t : takes) {
        const ToolRun batch = transcribe(t.take);
        ASSERT_EQ(batch.status, 0) << batch.out;
        EXPECT_GT(words(firstLine(batch.out)).size(), 5u) << batch.out;
        for (const char* chunk : t.chunks) {
            SCOPED_TRACE(t.take.filename().string() + " --chunk " + chunk);
            const ToolRun stream = runTool("stream '" + t.take.string() + "' --sliding-window --chunk " + chunk +
                                               " --model-dir '" + demoModel.string() + "'",
                                           " 2>/dev/null");
            ASSERT_EQ(stream.status, 0) << stream.out;
            const std::size_t final = stream.out.rfind("final: ");
            ASSERT_NE(final, std::string::npos) << stream.out;
            EXPECT_EQ(words(firstLine(stream.out.substr(final + 7))), words(firstLine(batch.out)))
                << "stream: " << stream.out << "\nbatch: " << batch.out;
        }
    }
}

// A take recorded at 48 kHz in stereo, as a headset records it, through `ostrel stream
// --sliding-window`: the file is read in 100 ms buffers at its own rate and the recogniser converts
// them as one stream, so the words are batch transcription's of the same file (no buffer's filter
// delay lost, no seam heard as a click).
TEST_F(DemoModel, ATakeAt48kHzStereoStreamsToTheWordsOfBatchTranscription) {
    const fs::path spoken = speak(sentences_[2] + ". " + sentences_[5] + ".", {"en-us", 160, 50}, 101);
    const fs::path take = folder_ / "take-48k-stereo.wav";
    const ToolRun converted = runCommand("sox '" + spoken.string() + "' -r 48000 -c 2 '" + take.string() + "' 2>&1");
    ASSERT_EQ(converted.status, 0) << "sox is needed to make the 48 kHz take: " << converted.out;
    const ToolRun batch = transcribe(take);
    ASSERT_EQ(batch.status, 0) << batch.out;
    const ToolRun stream = runTool("stream '" + take.string() + "' --sliding-window --model-dir '" + demoModel.string() + "'",
                                   " 2>/dev/null");
    ASSERT_EQ(stream.status, 0) << stream.out;
    const std::size_t final = stream.out.rfind("final: ");
    ASSERT_NE(final, std::string::npos) << stream.out;
    EXPECT_EQ(words(firstLine(stream.out.substr(final + 7))), words(firstLine(batch.out))) << stream.out;
    EXPECT_GT(words(firstLine(batch.out)).size(), 8u) << batch.out;
}

#ifdef WENDLOW_TOOL
// The dictation pipeline over the same model set: the recogniser's text, cleaned (a take of plain
// words comes back with its first letter capitalised). The sentence is the model README's example.
TEST_F(DemoModel, DictationGivesTheRecognisedTextCleaned) {
    const fs::path file = speak("old actor was always late", {"en-us", 175, 50}, 0);
    const ToolRun recognised = transcribe(file);
    ASSERT_EQ(recognised.status, 0);
    const ToolRun dictated = runCommand(std::string(WENDLOW_TOOL) + " dictate " + file.string() + " --model-dir " +
                                        demoModel.string() + " 2>/dev/null");
    ASSERT_EQ(dictated.status, 0);
    ASSERT_FALSE(recognised.out.empty());
    std::string expected = recognised.out;
    expected[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(expected[0])));
    EXPECT_EQ(dictated.out, expected);
    EXPECT_EQ(words(dictated.out), words("Old actor was always late"));
}

// Every entry below the folder with its size and a hash of its bytes ("/" for a folder).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        std::string bytes = "/";
        if (!e.is_directory()) {
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            bytes = s.str();
        }
        out[fs::relative(e.path(), folder).generic_string()] =
            e.is_directory() ? "/" : std::to_string(bytes.size()) + " bytes, " + std::to_string(std::hash<std::string>{}(bytes));
    }
    return out;
}

// A copy of the demo model put where the application keeps its model cache is used as it is,
// with no network, and stays there byte for byte.
TEST_F(DemoModel, DictationUsesACopyInTheApplicationsModelCacheAndKeepsIt) {
    const fs::path home = folder_ / "home";
    const fs::path cache = home / ".local" / "share" / "Ostrel" / "Models" / "parakeet-tdt-0.6b-v2";
    fs::create_directories(cache.parent_path());
    fs::copy(demoModel, cache, fs::copy_options::recursive);
    const auto before = snapshot(cache);
    const fs::path file = speak("old actor was always late", {"en-us", 175, 50}, 0);
    const ToolRun dictated =
        runCommand("env -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME='" + home.string() +
                   "' REGISTRY_URL=http://127.0.0.1:9 " + std::string(WENDLOW_TOOL) + " dictate " + file.string() + " 2>&1");
    EXPECT_EQ(dictated.status, 0) << dictated.out;
    EXPECT_NE(dictated.out.find("Old actor was always late"), std::string::npos) << dictated.out;
    ASSERT_TRUE(fs::exists(cache));
    EXPECT_EQ(snapshot(cache), before);
}
#endif

}  // namespace
}  // namespace ostrel::tool::testing
