#pragma once

#include "app/Engine/Transcript.hpp"
#include "app/Support/Style.hpp"
#include "app/Text/Cleaner.hpp"

#include <functional>
#include <string>
#include <vector>

namespace wendlow {

class SmartCleaner;

// The cleanup of one dictation: every stage from the recogniser's words to the text that
// is typed, in their fixed order, each switched by its preference.
struct Cleanup {
    Cleanup() = delete;

    // The switches of the stages, read once per dictation.
    struct Settings {
        Style style;
        bool packs = false;  // at least one word pack is enabled
        bool pauseParagraphs = true;
        bool voiceCommands = true;
        bool numbersAsDigits = true;
        bool smartCleanup = false;
        bool signOff = false;
        std::string signOffText;
        bool leadingSpace = false;

        // The preferences at the moment of the call.
        static Settings fromPrefs();
    };

    // The stages that live elsewhere.
    struct Collaborators {
        // Numbers as digits over the whole text; absent: Numbers::apply.
        std::function<std::string(const std::string&)> numbers;
        // The on-device language-model edit (its style and dictionary are set here); absent: skipped.
        SmartCleaner* smart = nullptr;
    };

    static std::string run(const Transcript& transcript, const Settings& settings, const Cleaner::Context& context,
                           const std::vector<std::string>& dictionary, const Collaborators& collaborators);
    static std::string run(const Transcript& transcript, const Settings& settings, const Cleaner::Context& context,
                           const std::vector<std::string>& dictionary);
};

}  // namespace wendlow
