#pragma once

#include "platform/Error.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace platform {

// How a response is generated.
struct GenerationOptions {
    bool greedy = true;                      // greedy sampling
    std::optional<double> temperature;       // none: the model's own
    std::optional<int> maximumResponseTokens;

    bool operator==(const GenerationOptions&) const = default;
};

// One conversation with the system language model, built with fixed instructions.
class LanguageModelSession {
public:
    virtual ~LanguageModelSession() = default;

    // Loads what the session needs ahead of the first request.
    virtual void prewarm() = 0;
    // The response's text. Blocks; throws Cancelled as soon as `stop` is requested and an
    // Error when the model fails.
    virtual std::string respond(const std::string& prompt, const GenerationOptions& options, std::stop_token stop) = 0;
};

// The system's on-device language model.
class LanguageModel {
public:
    enum class Unavailable { deviceNotEligible, appleIntelligenceNotEnabled, modelNotReady, other };

    struct Availability {
        bool available = false;
        Unavailable reason = Unavailable::other;
        std::string description;  // the reason in words (for `other`)

        static Availability ready() { return {true, Unavailable::other, {}}; }
        static Availability unavailable(Unavailable r, std::string d = {}) { return {false, r, std::move(d)}; }
    };

    virtual ~LanguageModel() = default;

    virtual Availability availability() const = 0;
    bool isAvailable() const { return availability().available; }
    // A new session without tools and with these instructions.
    virtual std::shared_ptr<LanguageModelSession> makeSession(const std::string& instructions) = 0;

    // The default system model. This platform has none: it reports the device as not eligible.
    static std::shared_ptr<LanguageModel> systemDefault();
};

}  // namespace platform
