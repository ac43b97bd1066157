#pragma once

#include "app/Support/Style.hpp"
#include "platform/Clock.hpp"
#include "platform/LanguageModel.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wendlow {

// The optional edit of a dictation by the system's on-device language model: used only
// when it answers within 0.9 s and passes plain sanity tests; after two failures in a row
// the model is left alone for 120 s. Lives on the main queue; clean() blocks its caller.
class SmartCleaner {
public:
    struct Status {
        enum class Case { languageMismatch, blocked, other, ready, off, downloading, notEligible };
        Case kind = Case::downloading;
        std::string siri;     // languageMismatch
        std::string mac;      // languageMismatch
        std::string message;  // blocked, other

        static Status of(Case c) { return {c, {}, {}, {}}; }
        static Status mismatch(std::string siri, std::string mac) { return {Case::languageMismatch, siri, mac, {}}; }
        static Status withMessage(Case c, std::string m) { return {c, {}, {}, std::move(m)}; }

        std::string title() const;
        std::string detail() const;
        bool operator==(const Status&) const = default;
    };

    // Why a model that the machine should run is not ready.
    struct Eligibility {
        Eligibility() = delete;

        static constexpr const char* eligibilityFile = "/private/var/db/eligibilityd/eligibility.plist";

        struct Sources {
            std::filesystem::path file = eligibilityFile;
            std::optional<std::string> siriLanguage;  // Siri's session language identifier
            std::vector<std::string> preferredLanguages;

            // The system's own sources.
            static Sources system();
        };

        static Status explainNotReady(const Sources& sources);
        static Status explainNotReady() { return explainNotReady(Sources::system()); }
        static std::string siriLanguageName(const Sources& sources);
        static std::string macLanguageName(const Sources& sources);
        // The display name of a language identifier in the current locale, or the identifier.
        static std::string displayName(const std::string& identifier);
    };

    struct Environment {
        std::shared_ptr<platform::LanguageModel> model;  // default: the system model
        std::shared_ptr<platform::Clock> clock;          // default: the steady clock
        // Runs the one-time warm-up request without waiting (default: the shared task pool).
        std::function<void(std::function<void()>)> spawn;
    };

    explicit SmartCleaner(Environment environment = {});

    // The writing style and dictionary terms for the instructions (set before each edit).
    Style style;
    std::vector<std::string> dictionary;

    static Status status();
    static Status status(const platform::LanguageModel& model, const Eligibility::Sources& sources);
    static std::string costNote();
    static std::string costNote(std::optional<platform::Duration> lastDuration);
    static std::optional<platform::Duration> lastDuration();

    void prewarm();
    // The model's edit of `text`, or nothing (model unavailable, resting, too short, too slow,
    // failed, or an answer that fails validation). Never throws.
    std::optional<std::string> clean(const std::string& text);

    static std::string instructions(const Style& style, const std::vector<std::string>& dictionary);
    static std::optional<std::string> validate(const std::string& input, const std::string& output);

    int strikes() const { return strikes_; }
    bool warmedOnce() const { return warmedOnce_; }
    platform::TimePoint restingUntil() const { return restingUntil_; }
    bool hasSession() const { return session_ != nullptr; }

    static constexpr double deadlineSeconds = 0.9;
    static constexpr int restSeconds = 120;

private:
    void warmOnce();

    Environment env_;
    int strikes_ = 0;
    platform::TimePoint restingUntil_ = platform::TimePoint::min();
    bool warmedOnce_ = false;
    std::string sessionKey_;
    std::shared_ptr<platform::LanguageModelSession> session_;
};

}  // namespace wendlow
