#pragma once

#include "app/Text/SmartCleaner.hpp"

#include "platform/SystemLog.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wendlow {

class AppState;

// The plain-text report a user pastes into a support request, built afresh each time
// from live values. Main thread.
struct Diagnostics {
    Diagnostics() = delete;

    // The on-device language model's availability, as the cleanup stage reports it.
    // The language model's status as the smart cleanup reports it, and its title.
    using LanguageModelStatus = SmartCleaner::Status::Case;
    static std::string text(LanguageModelStatus s);

    // Everything the report reads besides the state. `Sources::live()` reads the machine,
    // the preferences and the permissions; tests fill their own.
    struct Sources {
        std::string name, version;
        std::optional<std::string> build;            // "CFBundleVersion" of the information dictionary
        std::string systemName = "Linux";            // the kernel's name (uname)
        std::string systemVersion;                   // "major.minor.patch" of the kernel
        std::optional<std::string> distribution;     // os-release's PRETTY_NAME, else NAME
        std::optional<std::string> hardwareModel;
        std::uint64_t memoryBytes = 0;
        bool modelOnDisk = false;
        LanguageModelStatus languageModel = LanguageModelStatus::other;
        bool accessibility = false;
        std::string mic = "undetermined";            // granted, denied, undetermined
        std::string trigger;                         // the shortcut's text, or the globe
        std::optional<std::string> insertion;        // as stored under "insertion"
        std::optional<std::string> currentInput, defaultInput;
        std::vector<platform::SystemLog::Entry> log; // the application's own entries, oldest first

        static Sources live();
        // Fills only the system's fields: kernel, distribution, hardware model, memory.
        void readSystem();
    };

    // Replacements for values read elsewhere (tests, or the running application's own
    // permission reads). Unset ones read the default speech-model folder, the language
    // model's status, the permissions and the input devices.
    struct Providers {
        std::function<bool()> modelOnDisk;
        std::function<LanguageModelStatus()> languageModel;
        std::function<std::optional<std::string>()> currentInputName, defaultInputName;
        std::function<bool()> accessibilityTrusted;
        std::function<std::string()> micStatus;
    };
    static Providers& providers();

    static std::string report(const AppState& state);
    // The report's second line: system, version, distribution, model and memory.
    static std::string systemLine(const Sources& sources);
    static std::string report(const AppState& state, const Sources& sources);
    // The last `limit` problems (notice and above) of the application's subsystem.
    static std::vector<std::string> recentProblems(int limit);
    static std::vector<std::string> recentProblems(const std::vector<platform::SystemLog::Entry>& log, int limit);

    // "major.minor.patch" of a kernel release text such as "6.1.0-18-amd64"; missing parts are 0.
    static std::string versionTriple(const std::string& release);
    // The distribution's name in an os-release text: PRETTY_NAME, else NAME (quotes and
    // escapes removed); absent when neither is there.
    static std::optional<std::string> distributionName(const std::string& osRelease);
    // Bytes in whole GiB, halves away from zero.
    static long long gigabytes(std::uint64_t bytes);
};

}  // namespace wendlow
