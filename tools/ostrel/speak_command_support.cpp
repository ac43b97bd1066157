#include "speak_command_support.hpp"
#include "number_option.hpp"

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string_view>

#include "platform/AtomicFile.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"

namespace ostrel::tool::speak {

std::optional<TtsBackend> engineNamed(std::string_view name) {
    for (const auto& e : engineNames)
        if (e.name == name) return e.backend;
    return std::nullopt;
}

std::string unknownEngine(const std::string& name) {
    return "unknown engine " + name + " (ostrel speak --list-engines lists them)";
}

std::optional<std::string> engineArgument(const std::vector<std::string>& args) {
    std::optional<std::string> name;
    for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i)
        if (args[i] == "--engine" && i + 1 < args.size()) name = args[++i];
    return name;
}

std::string textProblem(const std::vector<std::string>& texts) {
    if (texts.size() > 1) return "unexpected argument " + texts[1] + " (one TEXT; quote it, or put it after --)";
    if (!texts.empty() && texts[0].empty()) return "TEXT is empty";
    return "";
}

SpeakLine::SpeakLine(const char* usage, bool needsText)
    : command_("ostrel speak", std::string("usage:\n") + usage), needsText_(needsText) {
    command_.unknownOption("unexpected argument ")
        .text("--engine", engine_, "a name", "the synthesiser (ostrel speak --list-engines lists them)")
        .path("-o,--output", output, "a file", "the WAV file to write")
        .positionals("TEXT", texts_, SIZE_MAX, {}, "the text to speak");
}

SpeakLine& SpeakLine::withModelDir() {
    command_.path("--model-dir", modelDir, "a folder", "the model set in DIR instead of the model cache's");
    return *this;
}

SpeakLine& SpeakLine::withCpu() {
    command_.flag("--cpu", cpu, "run the models on the processor only");
    return *this;
}

SpeakLine& SpeakLine::withOffline() {
    command_.flag("--offline", offline, "use the model cache only, never the network");
    return *this;
}

cmdline::Outcome SpeakLine::parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    texts_.clear();
    if (const auto status = command_.parse(args, out, err)) return status;
    if (const auto problem = textProblem(texts_); !problem.empty()) return usageError(err, problem);
    if (!texts_.empty()) text = texts_[0];
    if (needsText_ && !text) return usageError(err, "give TEXT");
    if (!output) return usageError(err, "-o OUT.wav is needed");
    if (const auto problem = outputProblem(*output); !problem.empty()) return refused(err, problem);
    return std::nullopt;
}

std::string outputProblem(const std::filesystem::path& output) {
    const auto folder = output.parent_path();
    std::error_code ec;
    if (folder.empty() || std::filesystem::is_directory(folder, ec)) return "";
    return "no folder " + folder.string() + " for " + output.string();
}

int usageError(std::ostream& err, const std::string& problem, const char* usage) {
    err << "ostrel speak: " << problem << "\nusage:\n" << usage;
    return 2;
}

int refused(std::ostream& err, const std::string& problem) {
    err << "ostrel speak: " << problem << "\n";
    return 2;
}

bool parseNumber(const std::string& s, float& value) {
    const auto v = numbers::finiteNumber(s);
    if (!v) return false;
    value = static_cast<float>(*v);
    return true;
}

bool parseNumber(const std::string& s, int& value) {
    const auto v = numbers::wholeNumber(s, INT32_MIN, INT32_MAX);
    if (!v) return false;
    value = static_cast<int>(*v);
    return true;
}

bool parseNumber(const std::string& s, std::uint64_t& value) {
    const auto v = numbers::unsignedNumber(s);
    if (!v) return false;
    value = *v;
    return true;
}

std::function<bool(const std::string&)> positiveNumber(float& value) {
    return [&value](const std::string& s) {
        float v = 0;
        if (!parseNumber(s, v) || !(v > 0.0f)) return false;
        value = v;
        return true;
    };
}

std::function<bool(const std::string&)> anyNumber(float& value) {
    return [&value](const std::string& s) { return parseNumber(s, value); };
}

std::function<bool(const std::string&)> wholeNumberFrom(int& value, int least) {
    return [&value, least](const std::string& s) {
        int v = 0;
        if (!parseNumber(s, v) || v < least) return false;
        value = v;
        return true;
    };
}

std::function<bool(const std::string&)> seedNumber(std::uint64_t& value) {
    return [&value](const std::string& s) { return parseNumber(s, value); };
}

std::string formatSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

bool writeFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    if (!outputProblem(file).empty()) return false;
    return platform::writeFileAtomically(file,
                                         std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool writeWav(std::ostream& err, const std::string& output, std::span<const float> samples, double sampleRate) {
    if (samples.empty()) {
        // A WAV of no samples would look like a spoken text that is silent.
        err << "ostrel speak: the engine gave no audio for this text; " << output << " was not written\n";
        return false;
    }
    if (writeFile(output, AudioWAV::data(samples, sampleRate, false))) return true;
    err << "ostrel speak: could not write " << output << "\n";
    return false;
}

int failure(std::ostream& err, const std::exception& e) {
    err << "ostrel speak: " << e.what() << "\n";
    return 1;
}

}  // namespace ostrel::tool::speak
