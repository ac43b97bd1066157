#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace wendlow {

// Fixed facts about the installed application, from the main bundle's information
// dictionary with built-in fallbacks; computed once per process.
struct Brand {
    Brand() = delete;

    struct Values {
        std::string name;
        std::string bundleID;
        std::string version;
        std::optional<std::string> website;
        std::optional<std::string> sourceURL;
        std::string legalNotice;
    };

    // The values for an information dictionary (a value that is not a text counts as missing).
    static Values fromInfo(const nlohmann::json& info);
    static std::string legalNoticeFor(const std::string& name);

    static const Values& current();
    static const std::string& name() { return current().name; }
    static const std::string& bundleID() { return current().bundleID; }
    static const std::string& version() { return current().version; }
    static const std::string& legalNotice() { return current().legalNotice; }
    static const std::optional<std::string>& website() { return current().website; }
    static const std::optional<std::string>& sourceURL() { return current().sourceURL; }
};

}  // namespace wendlow
