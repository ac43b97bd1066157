#include "app/Engine/SpeechModelSource.hpp"

#include "platform/Error.hpp"

#include <system_error>

namespace wendlow {

namespace fs = std::filesystem;

namespace {

fs::path absolute(const std::string& text) {
    std::error_code ec;
    const fs::path p = fs::absolute(fs::path(text), ec);
    return ec ? fs::path(text) : p.lexically_normal();
}

}  // namespace

SpeechModelSource SpeechModelSource::fromArguments(const std::vector<std::string>& args,
                                                   const platform::Environment& env) {
    const std::string withValue = std::string(option) + "=";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::optional<std::string> value;
        if (a == option) {
            if (i + 1 >= args.size() || args[i + 1].empty())
                throw platform::Error(std::string(option) + " needs the folder of a model set");
            value = args[i + 1];
        } else if (a.rfind(withValue, 0) == 0) {
            value = a.substr(withValue.size());
            if (value->empty()) throw platform::Error(std::string(option) + " needs the folder of a model set");
        }
        if (value) return {absolute(*value)};
    }
    if (const auto v = env.value(environmentVariable); v && !v->empty()) return {absolute(*v)};
    return {};
}

std::string SpeechModelSource::settingsText() const {
    if (!folder) return "Parakeet TDT 0.6B v2 \u00B7 processor";
    const fs::path name = folder->filename().empty() ? folder->parent_path().filename() : folder->filename();
    return "Local model set \u00B7 " + name.string();
}

std::string SpeechModelSource::settingsDetail() const { return folder ? folder->string() : std::string(); }

}  // namespace wendlow
