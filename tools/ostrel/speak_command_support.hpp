#pragma once

// Pieces every `ostrel speak` engine command shares: picking the engine, reading numbers, usage errors,
// writing the WAV and reporting a failure, so each engine's file keeps only its own options and output.

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "speech/TTS/Shared/TtsTypes.hpp"

#include "CommandLine.hpp"

namespace ostrel::tool::speak {

// The one name `--engine` accepts for each synthesiser, in the order `--list-engines` prints them.
struct EngineName {
    TtsBackend backend;
    std::string_view name;
};
inline constexpr std::array<EngineName, 7> engineNames{{{TtsBackend::pocketTts, "pocket-tts"},
                                                        {TtsBackend::kokoroAne, "kokoro"},
                                                        {TtsBackend::styletts2, "styletts2"},
                                                        {TtsBackend::supertonic3, "supertonic"},
                                                        {TtsBackend::luxtts, "luxtts"},
                                                        {TtsBackend::neuTts, "neutts"},
                                                        {TtsBackend::kestril, "kestril"}}};

// The engine `name` stands for; none for a name not in the list.
std::optional<TtsBackend> engineNamed(std::string_view name);

// "unknown engine NAME (ostrel speak --list-engines lists them)".
std::string unknownEngine(const std::string& name);

// The value of the last `--engine NAME` before a "--"; none when there is none.
std::optional<std::string> engineArgument(const std::vector<std::string>& args);

// What is wrong with the TEXT arguments ("" when nothing): a second one, or an empty one.
std::string textProblem(const std::vector<std::string>& texts);

// What is wrong with the output file: "" when its folder exists (the current folder when it
// names none), else "no folder DIR for OUT". The folder is never created.
std::string outputProblem(const std::filesystem::path& output);

// The command line of one engine: TEXT, `--engine NAME` and `-o OUT.wav`, the options most engines
// share when asked for, and whatever the engine adds to `command()`.
class SpeakLine {
public:
    // `needsText`: TEXT must be given (else another option stands for it, checked by the engine).
    explicit SpeakLine(const char* usage, bool needsText = true);
    SpeakLine& withModelDir();
    SpeakLine& withCpu();
    SpeakLine& withOffline();
    cmdline::Command& command() { return command_; }

    // Reads `args`; none when the engine runs, else the exit status (the problem and the engine's
    // usage printed). TEXT is one argument before a "--", or any one after it: a second one or an
    // empty one is a usage error. The output file must be given, in a folder that exists.
    cmdline::Outcome parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
    // Prints "ostrel speak: PROBLEM" and the engine's usage; returns the usage exit status.
    int usageError(std::ostream& err, const std::string& problem) const { return command_.usageError(err, problem); }

    std::optional<std::string> text;
    std::optional<std::filesystem::path> output;
    std::optional<std::filesystem::path> modelDir;
    bool cpu = false;
    bool offline = false;

private:
    cmdline::Command command_;
    bool needsText_;
    std::optional<std::string> engine_;
    std::vector<std::string> texts_;
};

// Prints "ostrel speak: PROBLEM" and the engine's usage text; returns the usage exit status (2).
// `refused` prints the problem alone, for arguments that are well formed but cannot be used.
int usageError(std::ostream& err, const std::string& problem, const char* usage);
int refused(std::ostream& err, const std::string& problem);

// Read the whole of `s` as a decimal number (number_option.hpp); false (value untouched) when it is empty,
// has anything left over, is not finite, or does not fit. The whole forms refuse a fraction, and the
// unsigned form a minus sign.
bool parseNumber(const std::string& s, float& value);
bool parseNumber(const std::string& s, int& value);
bool parseNumber(const std::string& s, std::uint64_t& value);

// Readers for `cmdline::Command::value`: a finite number above 0, any finite number, a whole number of
// at least `least`, a seed (a whole number of at least 0).
std::function<bool(const std::string&)> positiveNumber(float& value);
std::function<bool(const std::string&)> anyNumber(float& value);
std::function<bool(const std::string&)> wholeNumberFrom(int& value, int least);
std::function<bool(const std::string&)> seedNumber(std::uint64_t& value);

// A reader for `cmdline::Command::value` of a name among a set: `parse` gives the value a name
// stands for, or none.
template <class T, class Parse>
std::function<bool(const std::string&)> oneOf(T& value, Parse parse) {
    return [&value, parse](const std::string& name) {
        const auto v = parse(name);
        if (v) value = *v;
        return static_cast<bool>(v);
    };
}

// Seconds with two decimals, as every engine reports them.
std::string formatSeconds(double seconds);

// Replaces `file` with `bytes` atomically; false when it cannot be written, also when its folder
// does not exist.
bool writeFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

// Writes the samples as a 16-bit WAV file at `output`; on failure prints
// "ostrel speak: could not write OUTPUT" and returns false. No samples are refused the same way:
// nothing is written.
bool writeWav(std::ostream& err, const std::string& output, std::span<const float> samples, double sampleRate);

// Prints "ostrel speak: WHAT" for a failed run; returns the failure exit status (1).
int failure(std::ostream& err, const std::exception& e);

}  // namespace ostrel::tool::speak
