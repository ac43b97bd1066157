#include "platform/Defaults.hpp"

#include "platform/AtomicFile.hpp"
#include "platform/Paths.hpp"
#include "platform/SystemLog.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace platform {

namespace fs = std::filesystem;

namespace {

const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const Defaults::Bytes& in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == in.size()) {
        const unsigned v = in[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<Defaults::Bytes> base64Decode(const std::string& in) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    Defaults::Bytes out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=') break;
        const int v = value(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

std::mutex& standardMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

Defaults::Defaults(fs::path file) : file_(std::move(file)) { load(); }

fs::path Defaults::fileForDomain(const std::string& domain) {
    return configHome() / "Wendlow" / (domain + ".json");
}

namespace {
std::unique_ptr<Defaults>& standardInstance() {
    static std::unique_ptr<Defaults> instance;
    return instance;
}
}  // namespace

Defaults& Defaults::standard() {
    std::lock_guard lock(standardMutex());
    auto& instance = standardInstance();
    if (!instance) instance = std::make_unique<Defaults>(fileForDomain(standardDomain));
    return *instance;
}

void Defaults::reopenStandard() {
    std::lock_guard lock(standardMutex());
    auto& instance = standardInstance();
    if (!instance) return;  // resolved from the environment on first use anyway
    std::lock_guard inner(instance->mutex_);
    instance->file_ = fileForDomain(standardDomain);
    instance->stored_ = Json::object();
    instance->registered_ = Json::object();
    instance->load();
}

void Defaults::load() {
    std::error_code ec;
    if (!fs::exists(file_, ec)) return;
    std::ifstream in(file_, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    Json parsed = Json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) {
        stored_ = std::move(parsed);
        return;
    }
    // Keep the unreadable file for inspection rather than overwriting it silently.
    fs::rename(file_, fs::path(file_.string() + ".corrupt"), ec);
}

std::optional<std::string> Defaults::save(const std::string& key) {
    // Preferences may hold private choices: the file is readable by its owner only.
    errno = 0;
    if (writeFileAtomically(file_, stored_.dump(2), 0600)) {
        saveProblem_.reset();
        return std::nullopt;
    }
    const int error = errno;
    std::string problem = "The setting \"" + key + "\" could not be saved to " + file_.string();
    if (error != 0) problem += " (" + std::string(std::strerror(error)) + ")";
    problem += ". It lasts until the application quits; make the folder " + file_.parent_path().string() +
               " writable to keep it.";
    saveProblem_ = problem;
    return problem;
}

void Defaults::report(const std::optional<std::string>& problem) {
    if (!problem) return;
    SystemLog::shared().log(standardDomain, "app", SystemLog::Level::error, *problem);
    saveFailed.emit(*problem);
}

std::optional<std::string> Defaults::saveProblem() const {
    std::lock_guard lock(mutex_);
    return saveProblem_;
}

void Defaults::registerDefaults(const Json& table) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : table.items()) registered_[key] = value;
}

std::optional<Defaults::Json> Defaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (auto it = stored_.find(key); it != stored_.end()) return *it;
    if (auto it = registered_.find(key); it != registered_.end()) return *it;
    return std::nullopt;
}

std::optional<Defaults::Json> Defaults::storedObject(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (auto it = stored_.find(key); it != stored_.end()) return *it;
    return std::nullopt;
}

std::optional<std::string> Defaults::string(const std::string& key) const {
    auto v = object(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

bool Defaults::boolean(const std::string& key) const {
    auto v = object(key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0.0;
    if (v->is_string()) {
        const auto s = v->get<std::string>();
        return s == "1" || s == "true" || s == "YES" || s == "yes";
    }
    return false;
}

std::int64_t Defaults::integer(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0;
    if (v->is_number()) return static_cast<std::int64_t>(v->get<double>());
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_string()) {
        try {
            return std::stoll(v->get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

double Defaults::real(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0.0;
    if (v->is_number()) return v->get<double>();
    if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
    return 0.0;
}

std::vector<std::string> Defaults::stringArray(const std::string& key) const {
    std::vector<std::string> out;
    auto v = object(key);
    if (!v || !v->is_array()) return out;
    for (const auto& e : *v)
        if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

std::optional<Defaults::Bytes> Defaults::data(const std::string& key) const {
    auto v = object(key);
    if (!v || !v->is_object()) return std::nullopt;
    auto it = v->find("$data");
    if (it == v->end() || !it->is_string()) return std::nullopt;
    return base64Decode(it->get<std::string>());
}

void Defaults::set(const std::string& key, Json value) {
    std::optional<std::string> problem;
    {
        std::lock_guard lock(mutex_);
        stored_[key] = std::move(value);
        problem = save(key);
    }
    report(problem);
    didChange.emit(key);
}

void Defaults::setData(const std::string& key, const Bytes& bytes) {
    set(key, Json{{"$data", base64Encode(bytes)}});
}

void Defaults::remove(const std::string& key) {
    bool removed = false;
    std::optional<std::string> problem;
    {
        std::lock_guard lock(mutex_);
        removed = stored_.erase(key) > 0;
        if (removed) problem = save(key);
    }
    report(problem);
    if (removed) didChange.emit(key);
}

void Defaults::removePersistentDomain() {
    {
        std::lock_guard lock(mutex_);
        stored_ = Json::object();
        std::error_code ec;
        fs::remove(file_, ec);
    }
    didChange.emit(std::string());
}

void Defaults::clearRegistered() {
    std::lock_guard lock(mutex_);
    registered_ = Json::object();
}

}  // namespace platform
