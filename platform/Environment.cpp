#include "platform/Environment.hpp"

#include <cstdlib>

namespace platform {

namespace {
class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> value(const std::string& name) const override {
        if (const char* v = std::getenv(name.c_str())) return std::string(v);
        return std::nullopt;
    }
};
}  // namespace

const Environment& Environment::process() {
    static const ProcessEnvironment environment;
    return environment;
}

std::optional<std::string> MapEnvironment::value(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

}  // namespace platform
