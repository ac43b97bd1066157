#pragma once

#include "app/Support/Style.hpp"

#include <functional>
#include <string>

namespace wendlow {

// The cleanup rules the Style page's preview runs: the filler and stutter pass, the
// first-letter capital and the style's final punctuation and casing pass (a seam, so that
// tests can follow the preview's own steps).
struct StylePreviewRules {
    std::function<std::string(const std::string&, const Style&)> clean;
    std::function<std::string(const std::string&)> capitalizeFirst;
    std::function<std::string(const std::string&, const Style&)> finish;

    // The dictation pipeline's own rules.
    static const StylePreviewRules& standard();
};

// What the Style page shows under "You get": the fixed sample run through the current
// style, the fixed Smart-cleanup substitutions and the sign-off.
struct StylePreview {
    static constexpr const char* sample =
        "okay so um the the launch is Tuesday, no wait, Wednesday, and I think we're gonna need like two more days "
        "for QA, it's very very close";

    struct Settings {
        Style style;
        bool smart = false;
        bool signOff = false;
        std::string signOffText = "(dictated with Wendlow; spellings may be off)";

        // From the preferences (a stored text naming no case reads as the first case).
        static Settings fromDefaults();
    };

    static std::string text(const Settings& settings, const StylePreviewRules& rules = StylePreviewRules::standard());

    // Every occurrence of `from` replaced by `to`; `ignoreCase` compares ASCII letters
    // without case.
    static std::string replaceAll(std::string text, const std::string& from, const std::string& to,
                                  bool ignoreCase = false);
};

}  // namespace wendlow

namespace wendlow {

// The on-device model's state as the Style page's status row shows it.
struct SmartStatusRow {
    enum class Case { languageMismatch, blocked, other, ready, off, downloading, notEligible };
    Case status = Case::notEligible;
    std::string detail;    // the status's own explanation
    std::string costNote;  // added after the detail when ready (begins with a space)

    bool green() const { return status == Case::ready; }
    std::string headline() const;
    std::string text() const { return status == Case::ready ? detail + costNote : detail; }
    // Whether the "Open the language model settings" link shows.
    bool settingsButton() const;
};

// The fixed texts of the Style page that follow the settings.
struct StyleTexts {
    static std::string punctuation(Style::Punctuation p);
    static std::string tone(bool smart, Style::Tone t);
};

}  // namespace wendlow
