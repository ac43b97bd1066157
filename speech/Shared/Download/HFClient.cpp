#include "speech/Shared/Download/HFClient.hpp"

#include "speech/ModelRegistry.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"

#include <atomic>
#include <cctype>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

namespace ostrel {

namespace {

std::mutex sessionMutex;
std::shared_ptr<HttpSession>& sessionStorage() {
    static std::shared_ptr<HttpSession> s;
    return s;
}
std::atomic<bool> offline{false};

std::string lowerASCII(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimSpace(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

bool isValidUTF8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8SequenceLength(s, i);
        if (!n) return false;
        i += n;
    }
    return true;
}

std::string decodeLossy(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8SequenceLength(s, i);
        if (!n) {
            out += "\uFFFD";
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

// The first `count` code points of a valid UTF-8 text.
std::string prefixCharacters(const std::string& s, std::size_t count) {
    std::size_t i = 0, taken = 0;
    while (i < s.size() && taken < count) {
        i += std::max<std::size_t>(1, utf8SequenceLength(s, i));
        ++taken;
    }
    return s.substr(0, i);
}

}  // namespace

std::shared_ptr<HttpSession> HFClient::session() {
    std::lock_guard lock(sessionMutex);
    auto& s = sessionStorage();
    if (!s) {
        SessionConfiguration configuration;
        configuration.connectionProxyDictionary = ModelRegistry::configureProxySettings();
        s = std::make_shared<HttpSession>(std::move(configuration));
    }
    return s;
}

void HFClient::replaceSession(std::shared_ptr<HttpSession> session) {
    std::lock_guard lock(sessionMutex);
    sessionStorage() = std::move(session);
}

bool HFClient::offlineMode() { return offline.load(); }
void HFClient::setOfflineMode(bool value) { offline.store(value); }

std::optional<std::string> HFClient::huggingFaceToken() {
    for (const char* name : {"HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HUGGINGFACEHUB_API_TOKEN"})
        if (const char* v = std::getenv(name)) return std::string(v);
    return std::nullopt;
}

bool HFClient::isHubHost(const std::string& url) {
    const std::string host = urlHost(url);
    return !host.empty() && host == urlHost(ModelRegistry::baseURL());
}

void HFClient::authorize(HttpRequest& request) {
    const auto token = huggingFaceToken();
    if (!token || !isHubHost(request.url)) return;
    request.setValue("Bearer " + *token, "Authorization");
}

std::optional<std::string> HFClient::nextPageURL(const HttpResponse& response) {
    const auto header = response.value("Link");
    if (!header) return std::nullopt;
    std::string remainder = *header;
    for (;;) {
        const auto open = remainder.find('<');
        if (open == std::string::npos) return std::nullopt;
        const auto close = remainder.find('>', open);
        if (close == std::string::npos) return std::nullopt;
        const std::string target = remainder.substr(open + 1, close - open - 1);
        const auto comma = remainder.find(',', close);
        const std::string params =
            lowerASCII(remainder.substr(close + 1, comma == std::string::npos ? std::string::npos : comma - close - 1));
        const auto rel = params.find("rel=");
        if (rel != std::string::npos) {
            std::string value = params.substr(rel + 4);
            if (const auto semi = value.find(';'); semi != std::string::npos) value = value.substr(0, semi);
            value = trimSpace(value);
            while (!value.empty() && value.front() == '"') value.erase(value.begin());
            while (!value.empty() && value.back() == '"') value.pop_back();
            std::size_t start = 0;
            while (start <= value.size()) {
                const auto space = value.find(' ', start);
                const std::string piece = value.substr(start, space == std::string::npos ? std::string::npos : space - start);
                if (piece == "next") {
                    if (!isParsableURL(target)) return std::nullopt;
                    return target;
                }
                if (space == std::string::npos) break;
                start = space + 1;
            }
        }
        if (comma == std::string::npos || comma + 1 >= remainder.size()) return std::nullopt;
        remainder = remainder.substr(comma + 1);
    }
}

std::optional<double> HFClient::retryAfter(const HttpResponse& response) {
    const auto header = response.value("Retry-After");
    if (!header) return std::nullopt;
    const std::string& v = *header;
    if (!v.empty() && !isSpace(v.front())) {
        char* end = nullptr;
        const double seconds = std::strtod(v.c_str(), &end);
        if (end && *end == '\0') {
            if (std::isnan(seconds) || seconds < 0) return 0.0;
            return seconds;
        }
    }
    std::tm tm{};
    const char* rest = strptime(v.c_str(), "%a, %d %b %Y %H:%M:%S ", &tm);
    if (rest && std::string(rest) == "GMT") {
        const std::time_t when = timegm(&tm);
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        return std::max(0.0, static_cast<double>(when) - now);
    }
    return std::nullopt;
}

bool HFClient::looksLikeHTML(std::string_view body) {
    const std::string text = trimSpace(lowerASCII(decodeLossy(body.substr(0, std::min<std::size_t>(512, body.size())))));
    return text.rfind("<!doctype html", 0) == 0 || text.rfind("<html", 0) == 0 || text.rfind("<?xml", 0) == 0;
}

void HFClient::validateJSONResponse(std::string_view body, const std::string& path) {
    const std::string_view head = body.substr(0, std::min<std::size_t>(512, body.size()));
    if (isValidUTF8(head)) {
        const std::string text = trimSpace(std::string(head));
        if (!text.empty() && text.front() == '<') throw DownloadError::htmlErrorResponse(path, prefixCharacters(text, 100));
        return;
    }
    if (looksLikeHTML(body)) throw DownloadError::htmlErrorResponse(path, "");
}

}  // namespace ostrel
