#include "app/Support/Diagnostics.hpp"

#include "app/App/AppState.hpp"
#include "app/Capture/AudioRecorder.hpp"
#include "app/Capture/Shortcut.hpp"
#include "app/Engine/OstrelParakeetBackend.hpp"
#include "app/Support/Permissions.hpp"
#include "app/Support/Brand.hpp"
#include "app/Support/HardwareModel.hpp"
#include "app/Support/Log.hpp"
#include "app/Support/MainBundle.hpp"
#include "app/Support/Prefs.hpp"
#include "app/Text/SmartCleaner.hpp"
#include "platform/Defaults.hpp"

#include <cctype>
#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace wendlow {

std::string Diagnostics::text(LanguageModelStatus s) { return SmartCleaner::Status::of(s).title(); }

Diagnostics::Providers& Diagnostics::providers() {
    static Providers p;
    return p;
}

std::string Diagnostics::versionTriple(const std::string& release) {
    int parts[3] = {0, 0, 0};
    std::size_t i = 0;
    for (int k = 0; k < 3; ++k) {
        if (i >= release.size() || !std::isdigit(static_cast<unsigned char>(release[i]))) break;
        long v = 0;
        while (i < release.size() && std::isdigit(static_cast<unsigned char>(release[i])) && v < 1000000)
            v = v * 10 + (release[i++] - '0');
        parts[k] = static_cast<int>(v);
        if (i < release.size() && release[i] == '.') ++i;
        else break;
    }
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

std::optional<std::string> Diagnostics::distributionName(const std::string& osRelease) {
    std::optional<std::string> pretty, name;
    std::istringstream in(osRelease);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos || line[0] == '#') continue;
        const std::string key = line.substr(0, eq);
        if (key != "PRETTY_NAME" && key != "NAME") continue;
        std::string value = line.substr(eq + 1), out;
        char quote = 0;
        if (!value.empty() && (value[0] == '"' || value[0] == '\'')) quote = value[0];
        for (std::size_t i = quote ? 1 : 0; i < value.size(); ++i) {
            if (quote && value[i] == quote) break;
            if (value[i] == '\\' && quote == '"' && i + 1 < value.size()) ++i;
            out += value[i];
        }
        if (out.empty()) continue;
        (key == "PRETTY_NAME" ? pretty : name) = out;
    }
    return pretty ? pretty : name;
}

long long Diagnostics::gigabytes(std::uint64_t bytes) {
    return static_cast<long long>(std::llround(static_cast<double>(bytes) / 1073741824.0));
}

namespace {

// The recogniser adapter's own test: a complete Parakeet TDT v2 set in the speech
// library's default model folder.
bool standardModelOnDisk() {
    const auto backend = makeParakeetBackend();
    return backend->modelsExist(backend->cacheDirectory());
}


}  // namespace

void Diagnostics::Sources::readSystem() {
    utsname u{};
    const bool named = ::uname(&u) == 0;
    if (named && *u.sysname) systemName = u.sysname;
    systemVersion = named ? versionTriple(u.release) : "0.0.0";
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        distribution = distributionName(text.str());
        break;
    }
    hardwareModel = Support::hardwareModel();
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) memoryBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

Diagnostics::Sources Diagnostics::Sources::live() {
    Sources s;
    s.name = Brand::name();
    s.version = Brand::version();
    const auto& info = MainBundle::main().info;
    if (info.is_object() && info.contains("CFBundleVersion") && info["CFBundleVersion"].is_string())
        s.build = info["CFBundleVersion"].get<std::string>();
    s.readSystem();
    auto& p = providers();
    s.modelOnDisk = p.modelOnDisk ? p.modelOnDisk() : standardModelOnDisk();
    s.languageModel = p.languageModel ? p.languageModel() : SmartCleaner::status().kind;
    s.accessibility = p.accessibilityTrusted ? p.accessibilityTrusted() : Permissions::accessibilityTrusted();
    s.mic = p.micStatus ? p.micStatus() : Permissions::name(Permissions::mic());
    const auto custom = Prefs::trigger() == Prefs::Trigger::custom ? Shortcut::stored() : std::nullopt;
    s.trigger = custom ? custom->description() : "\U0001F310";
    s.insertion = platform::Defaults::standard().string(Prefs::Key::insertion);
    if (const auto stored = platform::Defaults::standard().storedObject(Prefs::Key::insertion); !stored)
        s.insertion.reset();
    s.currentInput = p.currentInputName ? p.currentInputName() : AudioRecorder::currentInputName();
    if (!s.currentInput) s.defaultInput = p.defaultInputName ? p.defaultInputName() : AudioRecorder::defaultInputName();
    s.log = platform::SystemLog::shared().entries(Brand::bundleID(), platform::SystemLog::Level::notice);
    return s;
}

std::vector<std::string> Diagnostics::recentProblems(const std::vector<platform::SystemLog::Entry>& log, int limit) {
    using Level = platform::SystemLog::Level;
    std::vector<std::string> lines;
    for (const auto& e : log) {
        if (e.level == Level::debug || e.level == Level::info) continue;
        const std::time_t t = std::chrono::system_clock::to_time_t(e.date);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char when[16];
        std::strftime(when, sizeof when, "%H:%M:%S", &tm);
        lines.push_back(std::string(when) + " [" + e.category + "] " + e.message);
    }
    if (limit < 0) limit = 0;
    if (lines.size() > static_cast<std::size_t>(limit)) lines.erase(lines.begin(), lines.end() - limit);
    return lines;
}

std::vector<std::string> Diagnostics::recentProblems(int limit) {
    return recentProblems(platform::SystemLog::shared().entries(Brand::bundleID(), platform::SystemLog::Level::notice),
                          limit);
}

namespace {

std::string engineText(const AppState& state) {
    const auto warm = state.warm.get();
    if (warm.phase == WarmProgress::Phase::ready) return "ready";
    if (const auto& error = state.warmError.get()) return *error;
    switch (warm.phase) {
        case WarmProgress::Phase::checking: return "Checking\u2026";
        case WarmProgress::Phase::downloading: return "Downloading model\u2026";
        case WarmProgress::Phase::compiling: return "Warming up, once\u2026";
        case WarmProgress::Phase::loading: return "Loading\u2026";
        case WarmProgress::Phase::ready: break;
    }
    return "ready";
}

}  // namespace

std::string Diagnostics::systemLine(const Sources& s) {
    return s.systemName + " " + s.systemVersion + (s.distribution ? " (" + *s.distribution + ")" : "") + " \u00B7 " +
           s.hardwareModel.value_or("PC") + " \u00B7 " + std::to_string(gigabytes(s.memoryBytes)) + " GB";
}

std::string Diagnostics::report(const AppState& state, const Sources& s) {
    std::vector<std::string> lines;
    lines.push_back(s.name + " " + s.version + " (" + s.build.value_or("?") + ")");
    lines.push_back(systemLine(s));
    lines.push_back("Engine: " + engineText(state) + " \u00B7 Model on disk: " + (s.modelOnDisk ? "yes" : "no") +
                    " \u00B7 Language model: " + text(s.languageModel));
    const std::string mic = s.mic == "granted" ? "on" : s.mic == "undetermined" ? "not asked" : "off";
    lines.push_back(std::string("Accessibility: ") + (s.accessibility ? "on" : "off") + " \u00B7 Microphone: " + mic);
    lines.push_back("Trigger: " + s.trigger + " \u00B7 Insert via: " + s.insertion.value_or("auto") +
                    " \u00B7 Input: " + s.currentInput.value_or(s.defaultInput.value_or("none")));
    lines.push_back(std::string("Paused: ") + (state.paused.get() ? "yes" : "no"));
    lines.push_back("");
    lines.push_back("Recent warnings and errors since launch (times in UTC):");
    const auto problems = recentProblems(s.log, 25);
    if (problems.empty()) lines.push_back("  none");
    for (const auto& p : problems) lines.push_back("  " + p);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

std::string Diagnostics::report(const AppState& state) { return report(state, Sources::live()); }

}  // namespace wendlow
