#include "platform/Updater.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cctype>
#include <fstream>
#include <stdexcept>

namespace platform {

namespace {

std::string decodeEntities(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const auto semi = s.find(';', i);
        if (semi == std::string::npos || semi - i > 10) {
            out += s[i];
            continue;
        }
        const std::string name = s.substr(i + 1, semi - i - 1);
        if (name == "amp") out += '&';
        else if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            unsigned long code = 0;
            try {
                code = name[1] == 'x' ? std::stoul(name.substr(2), nullptr, 16) : std::stoul(name.substr(1));
            } catch (...) {
                out += s.substr(i, semi - i + 1);
                i = semi;
                continue;
            }
            if (code < 0x80) out += static_cast<char>(code);
            else if (code < 0x800) {
                out += static_cast<char>(0xC0 | (code >> 6));
                out += static_cast<char>(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                out += static_cast<char>(0xE0 | (code >> 12));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (code >> 18));
                out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (code & 0x3F));
            }
        } else {
            out += s.substr(i, semi - i + 1);
        }
        i = semi;
    }
    return out;
}

std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// The text of the first <name>...</name> in `block`, entities decoded; CDATA kept as is.
std::string element(const std::string& block, const std::string& name) {
    const auto open = block.find("<" + name);
    if (open == std::string::npos) return {};
    const auto after = open + 1 + name.size();
    if (after >= block.size() || (block[after] != '>' && !std::isspace(static_cast<unsigned char>(block[after]))))
        return {};
    const auto start = block.find('>', open);
    if (start == std::string::npos || block[start - 1] == '/') return {};
    const auto end = block.find("</" + name, start);
    if (end == std::string::npos) return {};
    std::string text = block.substr(start + 1, end - start - 1);
    if (text.rfind("<![CDATA[", 0) == 0 && text.size() >= 12) return text.substr(9, text.size() - 12);
    return trim(decodeEntities(text));
}

// The attributes of the first <name .../> tag in `block`.
std::vector<std::pair<std::string, std::string>> attributes(const std::string& block, const std::string& name) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto open = block.find("<" + name);
    if (open == std::string::npos) return out;
    const auto close = block.find('>', open);
    if (close == std::string::npos) return out;
    std::size_t i = open + 1 + name.size();
    while (i < close) {
        while (i < close && (std::isspace(static_cast<unsigned char>(block[i])) || block[i] == '/')) ++i;
        const auto eq = block.find('=', i);
        if (eq == std::string::npos || eq > close) break;
        std::string key = trim(block.substr(i, eq - i));
        std::size_t q = eq + 1;
        while (q < close && std::isspace(static_cast<unsigned char>(block[q]))) ++q;
        if (q >= close || (block[q] != '"' && block[q] != '\'')) break;
        const auto endq = block.find(block[q], q + 1);
        if (endq == std::string::npos || endq > close) break;
        out.emplace_back(key, decodeEntities(block.substr(q + 1, endq - q - 1)));
        i = endq + 1;
    }
    return out;
}

}  // namespace

std::vector<AppcastItem> parseAppcast(const std::string& xml) {
    std::vector<AppcastItem> items;
    std::size_t pos = 0;
    while (true) {
        auto open = xml.find("<item", pos);
        if (open == std::string::npos) break;
        const auto c = open + 5 < xml.size() ? xml[open + 5] : '\0';
        if (c != '>' && !std::isspace(static_cast<unsigned char>(c))) {
            pos = open + 5;
            continue;
        }
        const auto end = xml.find("</item>", open);
        if (end == std::string::npos) break;
        const std::string block = xml.substr(open, end - open);
        pos = end + 7;

        AppcastItem item;
        item.title = element(block, "title");
        item.version = element(block, "sparkle:version");
        item.shortVersion = element(block, "sparkle:shortVersionString");
        item.releaseNotes = element(block, "sparkle:releaseNotesLink");
        for (const auto& [key, value] : attributes(block, "enclosure")) {
            if (key == "url") item.url = value;
            else if (key == "sparkle:edSignature") item.edSignature = value;
            else if (key == "sparkle:version" && item.version.empty()) item.version = value;
            else if (key == "sparkle:shortVersionString" && item.shortVersion.empty()) item.shortVersion = value;
            else if (key == "length") {
                try {
                    std::size_t used = 0;
                    const auto n = std::stoull(value, &used);
                    if (used == value.size()) item.length = n;
                } catch (...) {
                }
            }
        }
        if (!item.url.empty() && !item.version.empty()) items.push_back(std::move(item));
    }
    return items;
}

int compareVersions(const std::string& a, const std::string& b) {
    auto split = [](const std::string& s) {
        std::vector<std::string> parts;
        std::string cur;
        for (char ch : s) {
            if (ch == '.') {
                parts.push_back(cur);
                cur.clear();
            } else {
                cur += ch;
            }
        }
        parts.push_back(cur);
        return parts;
    };
    const auto pa = split(a), pb = split(b);
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const std::string x = i < pa.size() ? pa[i] : "0", y = i < pb.size() ? pb[i] : "0";
        const bool nx = !x.empty() && x.find_first_not_of("0123456789") == std::string::npos;
        const bool ny = !y.empty() && y.find_first_not_of("0123456789") == std::string::npos;
        if (nx && ny) {
            const auto sx = x.substr(std::min(x.find_first_not_of('0'), x.size() - 1));
            const auto sy = y.substr(std::min(y.find_first_not_of('0'), y.size() - 1));
            if (sx.size() != sy.size()) return sx.size() < sy.size() ? -1 : 1;
            if (const int c = sx.compare(sy)) return c < 0 ? -1 : 1;
        } else if (const int c = x.compare(y)) {
            return c < 0 ? -1 : 1;
        }
    }
    return 0;
}

std::optional<std::vector<std::uint8_t>> decodeBase64(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::uint32_t acc = 0;
    int bits = 0, pad = 0;
    for (char ch : text) {
        int v;
        if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
        else if (ch == '+') v = 62;
        else if (ch == '/') v = 63;
        else if (ch == '=') {
            ++pad;
            continue;
        } else if (std::isspace(static_cast<unsigned char>(ch))) {
            continue;
        } else {
            return std::nullopt;
        }
        if (pad) return std::nullopt;  // data after padding
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    if (pad > 2) return std::nullopt;
    return out;
}

bool verifyEd25519(const std::vector<std::uint8_t>& data, const std::string& signatureBase64,
                   const std::string& publicKeyBase64) {
    const auto key = decodeBase64(publicKeyBase64);
    const auto sig = decodeBase64(signatureBase64);
    if (!key || !sig || key.value().size() != 32 || sig.value().size() != 64) return false;
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size());
    if (!pkey) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = false;
    if (ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1)
        ok = EVP_DigestVerify(ctx, sig->data(), sig->size(), data.data(), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok;
}

bool Updater::Config::usable() const {
    auto good = [](const std::string& s) { return !s.empty() && s.find("REPLACE-ME") == std::string::npos; };
    return good(feedURL) && good(publicKey);
}

Updater::Updater(Config config, std::string currentVersion, Fetch fetch, Clock& clock,
                 std::filesystem::path settingsFile, std::filesystem::path downloadFolder, bool start)
    : config_(std::move(config)), currentVersion_(std::move(currentVersion)), fetch_(std::move(fetch)),
      clock_(clock), settingsFile_(std::move(settingsFile)), downloadFolder_(std::move(downloadFolder)),
      started_(start) {
    try {
        std::ifstream in(settingsFile_);
        if (in) {
            const auto j = nlohmann::json::parse(in, nullptr, false);
            if (j.is_object()) {
                if (j.contains("automatic") && j["automatic"].is_boolean()) automatic_ = j["automatic"].get<bool>();
                if (j.contains("lastCheck") && j["lastCheck"].is_number_integer())
                    lastCheck_ = std::chrono::system_clock::time_point{} +
                                 std::chrono::seconds(j["lastCheck"].get<std::int64_t>());
            }
        }
    } catch (...) {
    }
}

Updater::~Updater() { timer_.cancel(); }

void Updater::setListener(Listener l) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(l);
}

bool Updater::automaticChecks() const {
    std::lock_guard lock(mutex_);
    return automatic_;
}

void Updater::setAutomaticChecks(bool on) {
    {
        std::lock_guard lock(mutex_);
        automatic_ = on;
    }
    save();
}

std::optional<std::chrono::system_clock::time_point> Updater::lastCheck() const {
    std::lock_guard lock(mutex_);
    return lastCheck_;
}

void Updater::save() const {
    nlohmann::json j;
    {
        std::lock_guard lock(mutex_);
        j["automatic"] = automatic_;
        if (lastCheck_)
            j["lastCheck"] =
                std::chrono::duration_cast<std::chrono::seconds>(lastCheck_->time_since_epoch()).count();
    }
    std::error_code ec;
    std::filesystem::create_directories(settingsFile_.parent_path(), ec);
    const auto tmp = settingsFile_.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) return;
        out << j.dump(2);
        if (!out.flush()) return;
    }
    std::filesystem::rename(tmp, settingsFile_, ec);
}

Updater::Result Updater::checkNow(bool userInitiated) {
    Result r;
    if (started_) {
        r = check();
        {
            std::lock_guard lock(mutex_);
            lastCheck_ = std::chrono::system_clock::now();
        }
        save();
    }
    Listener l;
    {
        std::lock_guard lock(mutex_);
        l = listener_;
    }
    if (l) l(r, userInitiated);
    return r;
}

Updater::Result Updater::check() {
    Result r;
    r.outcome = Outcome::failed;
    std::vector<AppcastItem> items;
    try {
        const auto body = fetch_(config_.feedURL);
        items = parseAppcast(std::string(body.begin(), body.end()));
    } catch (const std::exception& e) {
        r.message = std::string("The update feed could not be read: ") + e.what();
        return r;
    }
    const AppcastItem* best = nullptr;
    for (const auto& item : items) {
        if (compareVersions(item.version, currentVersion_) <= 0) continue;
        if (!best || compareVersions(item.version, best->version) > 0) best = &item;
    }
    if (!best) {
        r.outcome = Outcome::upToDate;
        return r;
    }
    if (best->url.rfind("https://", 0) != 0 && best->url.rfind("http://", 0) != 0) {
        r.message = "The update's address is not a web address.";
        return r;
    }
    std::vector<std::uint8_t> archive;
    try {
        archive = fetch_(best->url);
    } catch (const std::exception& e) {
        r.message = std::string("The update could not be downloaded: ") + e.what();
        return r;
    }
    if (best->length && *best->length != archive.size()) {
        r.message = "The update's size does not match the feed.";
        return r;
    }
    if (!verifyEd25519(archive, best->edSignature, config_.publicKey)) {
        r.message = "The update is improperly signed and could not be validated.";
        return r;
    }
    // The file takes the last path segment of the address, reduced to safe characters.
    std::string name = best->url.substr(best->url.find("://") + 3);
    name = name.substr(0, name.find_first_of("?#"));
    name = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    std::string safe;
    for (char ch : name)
        safe += std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '_' ? ch : '_';
    if (safe.empty() || safe.find_first_not_of('.') == std::string::npos) safe = "update";
    std::error_code ec;
    std::filesystem::create_directories(downloadFolder_, ec);
    const auto file = downloadFolder_ / safe;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
        if (!out.flush()) {
            r.message = "The update could not be saved.";
            return r;
        }
    }
    r.outcome = Outcome::offered;
    r.offer = Offer{*best, file};
    return r;
}

void Updater::scheduleAutomatic(std::function<void(std::function<void()>)> run) {
    {
        std::lock_guard lock(mutex_);
        run_ = std::move(run);
    }
    armTimer();
}

void Updater::armTimer() {
    if (!started_) return;
    timer_ = clock_.schedule(seconds(checkInterval), [this] {
        std::function<void(std::function<void()>)> run;
        bool automatic;
        {
            std::lock_guard lock(mutex_);
            run = run_;
            automatic = automatic_;
        }
        if (automatic && run) run([this] { checkNow(false); });
        armTimer();
    });
}

}  // namespace platform
