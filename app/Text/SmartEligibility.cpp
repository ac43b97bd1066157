// Why the on-device model is not ready: the system eligibility file, Siri's language and
// the Mac's language.

#include "app/Text/SmartCleaner.hpp"

#include "app/Text/TextTools.hpp"
#include "platform/Defaults.hpp"

#include <unicode/locid.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace wendlow {

using namespace text;
using Json = nlohmann::json;

namespace {

// A small reader of XML property lists: dict, array, key, string, integer, real,
// true, false (data and date read as strings). Anything else reads as nothing.
class PlistReader {
public:
    explicit PlistReader(const std::string& text) : s_(text) {}

    std::optional<Json> document() {
        const size_t start = s_.find("<plist");
        if (start == std::string::npos) return std::nullopt;
        pos_ = s_.find('>', start);
        if (pos_ == std::string::npos) return std::nullopt;
        ++pos_;
        return value();
    }

private:
    void skipSpace() {
        while (pos_ < s_.size()) {
            if (std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
            else if (s_.compare(pos_, 4, "<!--") == 0) {
                const size_t e = s_.find("-->", pos_);
                pos_ = e == std::string::npos ? s_.size() : e + 3;
            } else break;
        }
    }
    std::optional<std::string> tag() {
        skipSpace();
        if (pos_ >= s_.size() || s_[pos_] != '<') return std::nullopt;
        const size_t e = s_.find('>', pos_);
        if (e == std::string::npos) return std::nullopt;
        std::string t = s_.substr(pos_ + 1, e - pos_ - 1);
        pos_ = e + 1;
        return t;
    }
    std::optional<std::string> textUntil(const std::string& close) {
        const size_t e = s_.find("</" + close + ">", pos_);
        if (e == std::string::npos) return std::nullopt;
        std::string t = unescape(s_.substr(pos_, e - pos_));
        pos_ = e + close.size() + 3;
        return t;
    }
    static std::string unescape(std::string t) {
        const std::pair<const char*, const char*> entities[] = {
            {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
        for (const auto& [from, to] : entities)
            for (size_t p = t.find(from); p != std::string::npos; p = t.find(from, p + 1)) t.replace(p, std::strlen(from), to);
        return t;
    }
    std::optional<Json> value() {
        const auto t = tag();
        if (!t) return std::nullopt;
        if (*t == "dict/") return Json::object();
        if (*t == "array/") return Json::array();
        if (*t == "true/") return true;
        if (*t == "false/") return false;
        if (*t == "string/") return std::string();
        if (*t == "dict") {
            Json d = Json::object();
            while (true) {
                const size_t save = pos_;
                const auto k = tag();
                if (!k) return std::nullopt;
                if (*k == "/dict") return d;
                if (*k != "key") {
                    pos_ = save;
                    return std::nullopt;
                }
                const auto name = textUntil("key");
                if (!name) return std::nullopt;
                auto v = value();
                if (!v) return std::nullopt;
                d[*name] = std::move(*v);
            }
        }
        if (*t == "array") {
            Json a = Json::array();
            while (true) {
                skipSpace();
                if (s_.compare(pos_, 8, "</array>") == 0) {
                    pos_ += 8;
                    return a;
                }
                auto v = value();
                if (!v) return std::nullopt;
                a.push_back(std::move(*v));
            }
        }
        if (*t == "string" || *t == "data" || *t == "date") return textUntil(*t).value_or(std::string());
        if (*t == "integer") {
            const auto text = textUntil("integer");
            if (!text) return std::nullopt;
            char* end = nullptr;
            const long long v = std::strtoll(text->c_str(), &end, 10);
            if (end == text->c_str()) return std::nullopt;
            return v;
        }
        if (*t == "real") {
            const auto text = textUntil("real");
            if (!text) return std::nullopt;
            return std::strtod(text->c_str(), nullptr);
        }
        return std::nullopt;
    }

    const std::string& s_;
    size_t pos_ = 0;
};

std::optional<Json> readPlist(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    return PlistReader(text).document();
}

bool endsWithStr(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

SmartCleaner::Eligibility::Sources SmartCleaner::Eligibility::Sources::system() {
    Sources s;
    platform::Defaults siri(platform::Defaults::fileForDomain("com.apple.assistant.backedup"));
    if (const auto v = siri.object("Session Language"); v && v->is_string()) s.siriLanguage = v->get<std::string>();
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string all(list);
        for (size_t start = 0; start <= all.size();) {
            const size_t colon = all.find(':', start);
            const std::string item = all.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!item.empty()) s.preferredLanguages.push_back(item);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    if (s.preferredLanguages.empty()) {
        UErrorCode status = U_ZERO_ERROR;
        const std::string tag = icu::Locale::getDefault().toLanguageTag<std::string>(status);
        if (U_SUCCESS(status) && !tag.empty() && tag != "und") s.preferredLanguages.push_back(tag);
    }
    return s;
}

std::string SmartCleaner::Eligibility::displayName(const std::string& identifier) {
    static const Regex languageTag("^[A-Za-z]{2,3}(?:[-_][A-Za-z0-9]{2,8})*$");
    if (!languageTag.test(u(identifier))) return identifier;
    std::string id = identifier;
    for (auto& c : id)
        if (c == '-') c = '_';
    icu::UnicodeString name;
    icu::Locale(id.c_str()).getDisplayName(icu::Locale::getDefault(), name);
    const std::string out = s8(name);
    return out.empty() ? identifier : out;
}

std::string SmartCleaner::Eligibility::siriLanguageName(const Sources& sources) {
    return displayName(sources.siriLanguage.value_or("its language"));
}

std::string SmartCleaner::Eligibility::macLanguageName(const Sources& sources) {
    return displayName(sources.preferredLanguages.empty() ? std::string("en") : sources.preferredLanguages.front());
}

SmartCleaner::Status SmartCleaner::Eligibility::explainNotReady(const Sources& sources) {
    const Status downloading = Status::of(Status::Case::downloading);
    const auto plist = readPlist(sources.file);
    if (!plist || !plist.value().is_object()) return downloading;
    const auto domain = plist->find("OS_ELIGIBILITY_DOMAIN_GREYMATTER");
    if (domain == plist->end() || !domain->is_object()) return downloading;
    const auto answer = domain->find("os_eligibility_answer_t");
    if (answer == domain->end() || !answer->is_number_integer()) return downloading;
    if (answer->get<long long>() > 2) return downloading;

    std::vector<std::string> failing;
    if (const auto status = domain->find("status"); status != domain->end() && status->is_object())
        for (const auto& [input, value] : status->items())
            if (value.is_number_integer() && value.get<long long>() == 2) failing.push_back(input);

    auto any = [&](auto pred) { return std::any_of(failing.begin(), failing.end(), pred); };
    if (any([](const std::string& f) { return f == "OS_ELIGIBILITY_INPUT_DEVICE_AND_SIRI_LANGUAGE_MATCH"; }))
        return Status::mismatch(siriLanguageName(sources), macLanguageName(sources));
    if (any([](const std::string& f) { return endsWithStr(f, "SIRI_LANGUAGE"); }))
        return Status::withMessage(Status::Case::blocked,
                                   "The assistant's language (" + siriLanguageName(sources) +
                                       ") isn't one the on-device language model supports yet; English (United "
                                       "States) is the safe choice.");
    if (any([](const std::string& f) { return endsWithStr(f, "DEVICE_LANGUAGE"); }))
        return Status::withMessage(Status::Case::blocked, "The system's language (" + macLanguageName(sources) +
                                                              ") isn't one the on-device language model supports yet.");
    if (any([](const std::string& f) {
            return f.find("COUNTRY") != std::string::npos || f.find("REGION") != std::string::npos;
        }))
        return Status::withMessage(Status::Case::blocked, "The on-device language model isn't offered in this region yet.");
    if (any([](const std::string& f) { return f == "OS_ELIGIBILITY_INPUT_EXTERNAL_BOOT_DRIVE"; }))
        return Status::withMessage(Status::Case::blocked, "The on-device language model doesn't run from an external boot drive.");
    if (any([](const std::string& f) {
            return f.find("DEVICE_CLASS") != std::string::npos || f.find("GENERATIVE_MODEL") != std::string::npos;
        }))
        return Status::of(Status::Case::notEligible);
    if (!failing.empty())
        return Status::withMessage(Status::Case::blocked, "The system reports this computer isn't eligible right now.");
    return downloading;
}

}  // namespace wendlow
