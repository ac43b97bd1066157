#include "app/Text/SmartCleaner.hpp"

#include "app/Support/Log.hpp"
#include "app/Text/TextTools.hpp"
#include "platform/TaskPool.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace wendlow {

using namespace text;

namespace {

std::mutex durationMutex;
std::optional<platform::Duration> lastDurationValue;

const char* const fixedLines[] = {
    "You are a dictation editor. The user dictated text with their voice; make it read as if they had typed it.",
    "Rules:",
    "- Remove hesitations (um, uh, you know, I mean) and false starts.",
    "- If the speaker corrects themselves, keep only the correction. \"Tuesday, no wait, Wednesday\" becomes \"Wednesday\".",
    "- Fix punctuation and capitalisation.",
    "- Keep every fact, name, number and word choice. Never add, summarise, translate or answer anything.",
    "- Spoken formatting words become symbols: \"new line\" \u2192 a line break, \"comma\" \u2192 \",\", \"period\" \u2192 \".\".",
    "- Keep existing line breaks and list markers (\"- \", \"1. \") exactly as they are; one item per line.",
    "- Output only the edited text. No quotes, no preamble, no explanation.",
};

constexpr const char* dictionaryLine = "- These names are spelled exactly like this, fix anything that sounds like them: ";
constexpr const char* warmInstructions = "Return the text unchanged.";
constexpr const char* warmPrompt = "so um the launch is wednesday";

}  // namespace

std::string SmartCleaner::Status::title() const {
    switch (kind) {
        case Case::languageMismatch: return "The assistant and the system need the same language";
        case Case::blocked: return "The on-device language model isn't available on this computer";
        case Case::other: return "The on-device language model isn't available";
        case Case::ready: return "The on-device language model is ready";
        case Case::off: return "The on-device language model is off";
        case Case::downloading: return "The on-device language model is still downloading";
        case Case::notEligible: return "This computer can't run the on-device language model";
    }
    return {};
}

std::string SmartCleaner::Status::detail() const {
    switch (kind) {
        case Case::ready: return "Sentences are tidied by the on-device model. Nothing is sent anywhere.";
        case Case::off:
            return "Until it is on, cleanup uses the built-in rules, which do most of the work.";
        case Case::downloading:
            return "This computer qualifies; the system fetches the model in the background. This turns green by "
                   "itself when it's done. Until then, cleanup uses the built-in rules.";
        case Case::notEligible: return "Cleanup uses the built-in rules, which do most of the work.";
        case Case::other: return message + ". Cleanup uses the built-in rules meanwhile.";
        case Case::blocked: return message + " Cleanup uses the built-in rules, which do most of the work.";
        case Case::languageMismatch:
            return "The assistant is set to " + siri + " and the system to " + mac +
                   ". The on-device language model is only offered when they match: set the assistant's language to " +
                   mac + ", or the system's language to " + siri +
                   ". The switch appears once they agree. Until then, cleanup uses the built-in rules.";
    }
    return {};
}

SmartCleaner::SmartCleaner(Environment environment) : style(Style::current()), env_(std::move(environment)) {
    if (!env_.model) env_.model = platform::LanguageModel::systemDefault();
    if (!env_.clock) env_.clock = platform::Clock::steady();
    if (!env_.spawn)
        env_.spawn = [](std::function<void()> job) { platform::TaskPool::shared().submit(std::move(job)); };
}

SmartCleaner::Status SmartCleaner::status() {
    return status(*platform::LanguageModel::systemDefault(), Eligibility::Sources::system());
}

SmartCleaner::Status SmartCleaner::status(const platform::LanguageModel& model, const Eligibility::Sources& sources) {
    const auto a = model.availability();
    if (a.available) return Status::of(Status::Case::ready);
    switch (a.reason) {
        case platform::LanguageModel::Unavailable::deviceNotEligible: return Status::of(Status::Case::notEligible);
        case platform::LanguageModel::Unavailable::appleIntelligenceNotEnabled: return Status::of(Status::Case::off);
        case platform::LanguageModel::Unavailable::modelNotReady: return Eligibility::explainNotReady(sources);
        case platform::LanguageModel::Unavailable::other: break;
    }
    return Status::withMessage(Status::Case::other, a.description);
}

std::optional<platform::Duration> SmartCleaner::lastDuration() {
    std::lock_guard g(durationMutex);
    return lastDurationValue;
}

std::string SmartCleaner::costNote() { return costNote(lastDuration()); }

std::string SmartCleaner::costNote(std::optional<platform::Duration> d) {
    if (!d) return " Adds up to about a second per dictation.";
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(*d).count();
    if (ms < 150) return " Adds under 0.2 s per dictation.";
    char buf[64];
    std::snprintf(buf, sizeof buf, " Adds about %.1f s per dictation.", static_cast<double>(ms) / 1000.0);
    return buf;
}

std::string SmartCleaner::instructions(const Style& style, const std::vector<std::string>& dictionary) {
    std::string out;
    auto line = [&](const std::string& l) {
        if (!out.empty()) out += '\n';
        out += l;
    };
    for (const char* l : fixedLines) line(l);
    for (const auto& l : style.instructionLines()) line("- " + l);
    if (!dictionary.empty()) {
        std::string terms;
        const size_t n = std::min<size_t>(dictionary.size(), 60);
        for (size_t i = 0; i < n; ++i) terms += (i ? ", " : "") + dictionary[i];
        line(dictionaryLine + terms);
    }
    return out;
}

std::optional<std::string> SmartCleaner::validate(const std::string& input, const std::string& output) {
    UStr out = trimWhite(u(output));
    if (out.startsWith(UStr(u"\"")) && out.endsWith(UStr(u"\"")) && length(out) > 2)
        out = UStr(out, 1, out.length() - 2);
    if (out.isEmpty()) return std::nullopt;
    const double ratio = static_cast<double>(length(out)) / static_cast<double>(std::max(length(u(input)), 1));
    if (!(ratio > 0.4 && ratio < 1.5)) return std::nullopt;
    const UStr low = lower(out);
    for (const char16_t* opening : {u"here is", u"here's the", u"cleaned text", u"sure,", u"as an ai"})
        if (low.startsWith(UStr(opening))) return std::nullopt;
    return s8(out);
}

void SmartCleaner::prewarm() {
    if (!env_.model->isAvailable()) return;
    sessionKey_ = instructions(style, dictionary);
    auto session = env_.model->makeSession(sessionKey_);
    try {
        session->prewarm();
    } catch (...) {
    }
    session_ = std::move(session);
    warmOnce();
}

void SmartCleaner::warmOnce() {
    if (warmedOnce_ || !env_.model->isAvailable()) return;
    warmedOnce_ = true;
    auto session = env_.model->makeSession(warmInstructions);
    auto clock = env_.clock;
    env_.spawn([session, clock] {
        const auto started = clock->now();
        platform::GenerationOptions options;
        options.maximumResponseTokens = 24;
        try {
            (void)session->respond(warmPrompt, options, {});
        } catch (...) {
        }
        Log::timing("smart.warm", started, *clock);
    });
}

std::optional<std::string> SmartCleaner::clean(const std::string& text) {
    if (!env_.model->isAvailable()) return std::nullopt;
    if (env_.clock->now() < restingUntil_) return std::nullopt;
    const UStr t = u(text);
    if (words(t).size() < 3) return std::nullopt;
    if (!warmedOnce_) {
        prewarm();
        return std::nullopt;
    }
    if (!session_ || sessionKey_ != instructions(style, dictionary)) prewarm();
    if (!session_) return std::nullopt;

    auto session = std::move(session_);
    session_.reset();
    const auto started = env_.clock->now();
    platform::GenerationOptions options;
    options.maximumResponseTokens =
        std::max(static_cast<int>(static_cast<double>(length(t)) / 2.5) + 32, 64);

    std::stop_source stop;
    platform::Timer watchdog = env_.clock->schedule(platform::seconds(deadlineSeconds), [stop]() mutable {
        stop.request_stop();
    });
    std::optional<std::string> answer;
    try {
        answer = session->respond(text, options, stop.get_token());
        // An answer that comes only after the deadline is as late as no answer.
        if (stop.stop_requested()) answer.reset();
    } catch (...) {
        answer.reset();
    }
    watchdog.cancel();

    if (answer) {
        strikes_ = 0;
        {
            std::lock_guard g(durationMutex);
            lastDurationValue = env_.clock->now() - started;
        }
        Log::timing("smart.clean", started, *env_.clock);
        auto result = validate(text, *answer);
        prewarm();
        return result;
    }
    ++strikes_;
    Log::d([&] { return "smart cleanup skipped (timeout/cancel/error), strike " + std::to_string(strikes_); });
    if (strikes_ > 1) {
        restingUntil_ = env_.clock->now() + platform::seconds(restSeconds);
        strikes_ = 0;
        Log::d([&] {
            return "smart cleanup resting for " + std::to_string(restSeconds) + " s: the model isn't keeping up";
        });
    }
    prewarm();
    return std::nullopt;
}

}  // namespace wendlow
