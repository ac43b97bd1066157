#include "platform/LanguageModel.hpp"

namespace platform {

namespace {

class NoSession final : public LanguageModelSession {
public:
    void prewarm() override {}
    std::string respond(const std::string&, const GenerationOptions&, std::stop_token) override {
        throw Error("The system language model is not available on this platform.");
    }
};

class NoModel final : public LanguageModel {
public:
    Availability availability() const override {
        return Availability::unavailable(Unavailable::deviceNotEligible,
                                         "The system language model is not available on this platform.");
    }
    std::shared_ptr<LanguageModelSession> makeSession(const std::string&) override {
        return std::make_shared<NoSession>();
    }
};

}  // namespace

std::shared_ptr<LanguageModel> LanguageModel::systemDefault() {
    static const std::shared_ptr<LanguageModel> model = std::make_shared<NoModel>();
    return model;
}

}  // namespace platform
