#include "app/Support/Brand.hpp"

#include "app/Support/MainBundle.hpp"

#include <nlohmann/json.hpp>

namespace wendlow {

namespace {

std::optional<std::string> text(const nlohmann::json& info, const char* key) {
    if (!info.is_object()) return std::nullopt;
    auto it = info.find(key);
    if (it == info.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::string Brand::legalNoticeFor(const std::string& name) {
    return name + " is provided under the terms of its licence, without warranty of any kind, to the extent "
                  "permitted by law.\n\n"
                  "The open-source components " +
           name + " is built on, and where their licences are, are listed in the NOTICE file at the top of its "
                  "source tree.";
}

Brand::Values Brand::fromInfo(const nlohmann::json& info) {
    Values v;
    v.name = text(info, "CFBundleDisplayName").value_or(text(info, "CFBundleName").value_or("Wendlow"));
    v.bundleID = text(info, "CFBundleIdentifier").value_or("com.corvenith.wendlow");
    v.version = text(info, "CFBundleShortVersionString").value_or("0");
    // This build has no web site or source address; links to them are not shown.
    v.website = std::nullopt;
    v.sourceURL = std::nullopt;
    v.legalNotice = legalNoticeFor(v.name);
    return v;
}

const Brand::Values& Brand::current() {
    static const Values values = fromInfo(MainBundle::main().info);
    return values;
}

}  // namespace wendlow
