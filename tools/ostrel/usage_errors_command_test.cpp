// Every command refuses a call it cannot run before any model loads: one line on standard
// error that names the problem (a usage error exits 2, a missing audio file 1), nothing on
// standard output. Also the tool's own help and an unknown command.

#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace usage_errors_command_test {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out, err;
};

class UsageErrors : public ::testing::Test {
protected:
    void SetUp() override {
        ostrel::tool::testing::writeFloatWav(tmp / "a.wav", std::vector<float>(8000, 0.1f));
        ostrel::tool::testing::writeFloatWav(tmp / "b.wav", std::vector<float>(8000, 0.1f));
        std::ofstream(tmp / "ref.rttm") << "SPEAKER rec 1 0.000 1.000 <NA> <NA> A <NA> <NA>\n";
    }
    // Runs `ostrel ARGS` in the temporary folder, standard output and standard error apart.
    Outcome run(const std::string& args) const {
        const fs::path errFile = tmp / "stderr.txt";
        const auto r = ostrel::tool::testing::runCommand("cd '" + tmp.path().string() + "' && " + OSTREL_TOOL + " " +
                                                         args + " 2>'" + errFile.string() + "'");
        std::ifstream in(errFile);
        std::stringstream err;
        err << in.rdbuf();
        return {r.status, r.out, err.str()};
    }
    platform::ml::testing::TempFolder tmp;
};

TEST_F(UsageErrors, EachCommandNamesWhatIsWrongBeforeLoadingAModel) {
    struct Case {
        const char* args;
        int status;
        const char* firstLine;
    } cases[] = {
        {"bogus", 2, "ostrel: unknown command bogus"},
        {"transcribe a.wav --model-dir", 2, "ostrel: --model-dir needs a folder"},
        {"transcribe a.wav --variant", 2, "ostrel: --variant needs an id"},
        {"transcribe a.wav --vocabulary", 2, "ostrel: --vocabulary needs a file"},
        {"transcribe a.wav --ctc-model-dir", 2, "ostrel: --ctc-model-dir needs a file"},
        {"transcribe a.wav --bogus", 2, "ostrel: unknown option --bogus"},
        {"transcribe a.wav b.wav", 2, "ostrel: one audio file at a time"},
        {"transcribe missing.wav --model-dir models", 1, "ostrel: no such file: missing.wav"},
        {"transcribe a.wav --engine canary --precision x", 2, "ostrel: canary precisions are int4, fp16 and int8"},
        {"transcribe a.wav --engine paraformer --precision x", 2, "ostrel: paraformer precisions are fp16 and int8"},
        {"transcribe a.wav --engine sensevoice --precision x", 2,
         "ostrel: sensevoice precisions are fp16, int8 and fp32"},
        {"transcribe missing.wav --engine canary", 1, "ostrel: no such file: missing.wav"},
        {"stream a.wav --variant", 2, "ostrel: --variant needs a value"},
        {"stream a.wav --bogus --variant parakeet-eou-160ms", 2, "ostrel: unknown option --bogus"},
        {"stream a.wav b.wav --variant parakeet-eou-160ms", 2, "ostrel: one audio file at a time"},
        {"stream a.wav --sliding-window --chunk", 2, "ostrel: --chunk needs a value"},
        {"stream a.wav --sliding-window --bogus", 2, "ostrel: unknown option --bogus"},
        {"stream a.wav b.wav --sliding-window", 2, "ostrel: one audio file at a time"},
        {"stream a.wav --variant multilingual-560ms --bogus", 2, "ostrel: unknown option --bogus"},
        {"stream a.wav --variant multilingual-560ms --language ''", 2,
         "ostrel: --language needs a language code such as de or pt-BR"},
        {"stream a.wav b.wav --variant multilingual-560ms", 2, "ostrel: one audio file at a time"},
        {"stream missing.wav --variant multilingual-560ms --model-dir models", 1, "ostrel: no such file: missing.wav"},
        {"stream --variant multilingual-560ms", 2,
         "usage: ostrel stream FILE --variant multilingual-CHUNKms [--language xx] [--forced-prefix] [--punctuate] "
         "[--model-dir DIR]"},
        {"vad a.wav b.wav", 2, "ostrel: one audio file at a time"},
        {"vad a.wav --threshold 1.5", 2, "ostrel: --threshold must be between 0 and 1"},
        {"vad a.wav --threshold -0.1", 2, "ostrel: --threshold must be between 0 and 1"},
        {"diarize a.wav --model-dir", 2, "ostrel: --model-dir needs a value"},
        {"diarize a.wav --collar -1", 2, "ostrel: --collar needs seconds, 0 or more"},
        {"diarize a.wav --bogus", 2, "ostrel: unknown option --bogus"},
        {"diarize a.wav b.wav", 2, "ostrel: one audio file at a time"},
        {"diarize a.wav --json --rttm", 2, "ostrel: --json and --rttm are alternatives"},
        {"diarize a.wav --offline --speakers", 2, "ostrel: --speakers needs a value"},
        {"diarize a.wav --offline --bogus", 2, "ostrel: unknown option --bogus"},
        {"diarize missing.wav --offline", 1, "ostrel: no such file: missing.wav"},
        {"diarize a.wav --engine sortformer --model-dir", 2, "ostrel: --model-dir needs a value"},
        {"diarize a.wav --engine ls-eend --bogus", 2, "ostrel: unknown option --bogus"},
        {"diarize a.wav b.wav --engine ls-eend", 2, "ostrel: one audio file at a time"},
        {"diarize a.wav --engine ls-eend --model x --model-dir y", 2, "ostrel: --model and --model-dir are alternatives"},
        {"diarize a.wav --engine sortformer-offline --stream", 2,
         "ostrel: the offline Sortformer engine takes neither --stream nor --enroll"},
        // An engine's variant or step that does not exist, refused before the audio is read.
        {"diarize missing.wav --engine ls-eend --variant nope", 2,
         "ostrel: unknown LS-EEND variant nope (ami, callhome, dihard2, dihard3)"},
        {"diarize a.wav --engine ls-eend --step 7ms", 2, "ostrel: unknown LS-EEND step 7ms (100ms to 500ms)"},
        {"diarize missing.wav --engine sortformer --variant nope", 2, "ostrel: unknown Sortformer variant nope"},
        {"der ref.rttm ref.rttm --recording", 2, "ostrel: --recording needs a value"},
        {"der ref.rttm ref.rttm --bogus", 2, "ostrel: unknown option --bogus"},
        {"tts-text x --bogus", 2, "ostrel tts-text: unexpected argument --bogus"},
        {"tts-text x --language xx", 2, "ostrel tts-text: unknown language xx"},
        {"speak hi --engine luxtts --variant x -o o.wav", 2, "ostrel speak: unknown variant x"},
        {"speak hi --engine luxtts --speed 0 -o o.wav", 2, "ostrel speak: --speed needs a positive number"},
        {"speak hi --engine luxtts --bogus -o o.wav", 2, "ostrel speak: unexpected argument --bogus"},
        {"speak hi --engine styletts2 --bogus -o o.wav", 2, "ostrel speak: unexpected argument --bogus"},
        {"speak hi --engine pocket-tts --placement x -o o.wav", 2,
         "ostrel speak: unknown placement x (gpu, ane or ane-state)"},
        {"speak hi --engine pocket-tts --bogus -o o.wav", 2, "ostrel speak: unexpected argument --bogus"},
        {"speak hi --engine neutts --seed -1 -o o.wav", 2, "ostrel speak: --seed needs a non-negative whole number"},
        {"vocab a b", 2, "ostrel: vocab takes one file"},
        {"vocab terms.txt --bogus 1", 2, "ostrel: unknown option --bogus"},
        {"vocab terms.txt --ctc-model-dir", 2, "ostrel: --ctc-model-dir needs a value"},
        {"spot a.wav --vocabulary terms.txt --bogus 1", 2, "ostrel: unknown option --bogus"},
        {"ctc-decode a.wav --bogus 1", 2, "ostrel: unknown option --bogus"},
        {"ctc-decode a.wav --lm", 2, "ostrel: --lm needs a value"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
    EXPECT_FALSE(fs::exists(tmp / "o.wav"));
}

TEST_F(UsageErrors, HelpListsEveryCommandOnStandardOutput) {
    const auto help = run("--help");
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.err, "");
    // Each command's usage lines stand under its name.
    for (const char* line :
         {"transcribe: ", "  ostrel transcribe FILE ", "  ostrel transcribe FILE --engine canary|cohere|paraformer|sensevoice",
          "vocab: ", "  ostrel vocab TERMS", "  ostrel spot FILE --vocabulary TERMS", "  ostrel ctc-decode FILE",
          "stream: ", "  ostrel stream FILE --variant ID", "  ostrel stream --list",
          "  ostrel stream FILE --sliding-window", "  ostrel stream FILE --variant multilingual-CHUNKms",
          "  ostrel vad FILE ", "  ostrel tts-text [--] TEXT ", "speak: ", "  ostrel speak TEXT --engine kokoro",
          "  ostrel speak TEXT --engine pocket-tts", "  ostrel speak TEXT --engine styletts2",
          "  ostrel speak TEXT --engine kestril", "  ostrel speak TEXT --engine supertonic",
          "  ostrel speak TEXT --engine luxtts", "  ostrel speak TEXT --engine neutts",
          "diarize: ", "  ostrel diarize FILE [--model-dir DIR]", "  ostrel diarize FILE --offline",
          "  ostrel diarize FILE --engine sortformer|sortformer-offline|ls-eend",
          "der: ", "  ostrel der REFERENCE.rttm HYPOTHESIS.rttm"})
        EXPECT_NE(("\n" + help.out).find(std::string("\n") + line), std::string::npos) << line << "\n" << help.out;
    EXPECT_LT(help.out.find("\ntranscribe: "), help.out.find("\n  ostrel transcribe FILE "));
    EXPECT_LT(help.out.find("\n  ostrel transcribe FILE "), help.out.find("\nvocab: "));
    EXPECT_LT(help.out.find("\nspeak: "), help.out.find("\n  ostrel speak TEXT --engine kokoro"));
    EXPECT_EQ(run("-h").out, help.out);
    // With no command at all the same text, as a usage error on standard error.
    const auto none = run("");
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, help.out);
}

// Every command line reads the same way: --help for the tool and for each command (its own usage
// lines, on standard output), --version, and usage errors that name the option and show that
// command's usage only (exit 2), whatever order the options come in.
TEST_F(UsageErrors, EveryCommandLineReadsTheSameWay) {
    struct Case {
        const char* args;
        int status;
        const char* firstLine;   // the start of the first line printed (standard output, else error)
        const char* secondLine;  // the start of the second, or nullptr
    } cases[] = {
        {"--version", 0, "ostrel 0.", nullptr},
        {"transcribe --help", 0, "usage: ostrel transcribe FILE [--variant ID]", "       ostrel transcribe FILE --engine"},
        {"transcribe a.wav --help", 0, "usage: ostrel transcribe FILE", nullptr},
        {"transcribe a.wav --engine canary --help", 0, "usage: ostrel transcribe FILE --engine canary", nullptr},
        {"vocab --help", 0, "usage: ostrel vocab TERMS", nullptr},
        {"spot --help", 0, "usage: ostrel spot FILE", nullptr},
        {"ctc-decode --help", 0, "usage: ostrel ctc-decode FILE", nullptr},
        {"stream --help", 0, "usage: ostrel stream FILE --variant ID", "       ostrel stream --list"},
        {"stream a.wav --sliding-window --help", 0, "usage: ostrel stream FILE --sliding-window", nullptr},
        {"stream a.wav --variant multilingual-1120ms --help", 0, "usage: ostrel stream FILE --variant multilingual", nullptr},
        {"vad -h", 0, "usage: ostrel vad FILE", nullptr},
        {"tts-text --help", 0, "usage: ostrel tts-text", nullptr},
        {"speak --help", 0, "usage: ostrel speak [--] TEXT --engine NAME", nullptr},
        {"speak --engine kokoro --help", 0, "usage:", "       ostrel speak TEXT --engine kokoro"},
        {"diarize --help", 0, "usage: ostrel diarize FILE [--model-dir DIR]", "       ostrel diarize FILE --offline"},
        {"diarize a.wav --offline --help", 0, "usage: ostrel diarize FILE --offline", nullptr},
        {"diarize a.wav --engine ls-eend --help", 0, "usage: ostrel diarize FILE --engine", nullptr},
        {"der --help", 0, "usage: ostrel der REFERENCE.rttm", nullptr},
        // A text that starts with a dash, after "--".
        {"tts-text -- -dash", 0, "text: -dash", nullptr},
        // Unknown options name themselves and show that command's usage, not another's.
        {"speak --bogus", 2, "ostrel speak: unexpected argument --bogus", "usage: ostrel speak [--] TEXT --engine NAME"},
        {"vad a.wav --bogus", 2, "ostrel: unknown option --bogus", "usage: ostrel vad FILE"},
        {"der ref.rttm ref.rttm --bogus", 2, "ostrel: unknown option --bogus", "usage: ostrel der "},
        {"spot a.wav --bogus", 2, "ostrel: unknown option --bogus", "usage: ostrel spot FILE"},
        {"--bogus", 2, "ostrel: unknown option --bogus", "usage: ostrel COMMAND"},
        // A missing value, and a number out of its range.
        {"vad a.wav --padding", 2, "ostrel: --padding needs a value", "usage: ostrel vad FILE"},
        {"diarize a.wav --offline --min-speakers", 2, "ostrel: --min-speakers needs a value", "usage: ostrel diarize"},
        {"tts-text hi --max-chunk 0", 2, "ostrel tts-text: --max-chunk needs a whole number from 1 to 2147483647", nullptr},
        {"tts-text hi --max-chunk 1", 0, "text: hi", nullptr},
        {"ctc-decode a.wav --beam 1001", 2, "ostrel: --beam needs a whole number from 1 to 1000, not 1001", nullptr},
        // Options before and after the positional arguments, and as --name=value.
        {"transcribe --json missing.wav", 1, "ostrel: no such file: missing.wav", nullptr},
        {"transcribe missing.wav --json", 1, "ostrel: no such file: missing.wav", nullptr},
        {"transcribe --model-dir=models missing.wav", 1, "ostrel: no such file: missing.wav", nullptr},
        {"der --collar 0.25 ref.rttm missing.rttm", 1, "ostrel: ", nullptr},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out << r.err;
        const std::string& shown = r.out.empty() ? r.err : r.out;
        EXPECT_EQ(shown.rfind(c.firstLine, 0), 0u) << c.args << "\n" << shown;
        if (c.secondLine) {
            const auto next = shown.find('\n');
            ASSERT_NE(next, std::string::npos) << c.args;
            EXPECT_EQ(shown.compare(next + 1, std::strlen(c.secondLine), c.secondLine), 0) << c.args << "\n" << shown;
        }
        // Help goes to standard output with nothing on standard error; errors the other way round.
        if (c.status == 2) {
            EXPECT_EQ(r.out, "") << c.args;
        }
        if (std::string(c.args).find("-h") != std::string::npos && c.status == 0) {
            EXPECT_EQ(r.err, "") << c.args;
        }
    }
}

}  // namespace
}  // namespace usage_errors_command_test
