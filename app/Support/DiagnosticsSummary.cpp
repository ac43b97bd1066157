#include "app/Support/DiagnosticsSummary.hpp"

#include "app/Capture/Shortcut.hpp"
#include "app/Support/AppResources.hpp"
#include "app/Support/Brand.hpp"
#include "app/Support/Diagnostics.hpp"
#include "app/Support/HardwareModel.hpp"
#include "app/Support/Log.hpp"
#include "app/Support/Paths.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/Defaults.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace wendlow {

namespace {

void line(const std::string& label, const std::string& value) {
    std::printf("  %-28s %s\n", label.c_str(), value.c_str());
}

std::string shown(const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

int printDiagnosticsSummary() {
    Prefs::registerDefaults();
    auto& defaults = platform::Defaults::standard();

    std::printf("%s %s (%s)\n", Brand::name().c_str(), Brand::version().c_str(), Brand::bundleID().c_str());
    std::printf("Machine: %s\n", Support::hardwareModel().value_or("unknown").c_str());
    Diagnostics::Sources system;
    system.readSystem();
    std::printf("System: %s\n", Diagnostics::systemLine(system).c_str());

    std::printf("Data locations:\n");
    line("support", Paths::support().string());
    line("history database", Paths::historyDB().string());
    line("dictionary", Paths::dictionary().string());
    line("preferences", defaults.file().string());
    line("debug log", Log::logFile().string());
    const auto& resources = AppResources::bundle();
    line("resources", resources ? resources->folder().string() : "not found (built-in word packs unavailable)");

    std::printf("Debug mode: %s\n", Log::debugTimings() ? "on" : "off");

    std::printf("Preferences:\n");
    for (const auto& [key, fallback] : Prefs::registeredDefaults()) {
        const auto stored = defaults.storedObject(key);
        line(key, shown(stored ? *stored : fallback) + (stored ? "" : " (default)"));
    }
    for (const auto& key : Prefs::unregisteredKeys()) {
        if (key == Prefs::Key::customShortcut) {
            const auto s = Shortcut::stored();
            line(key, s ? s->description() : "(not set)");
            continue;
        }
        const auto stored = defaults.storedObject(key);
        line(key, stored ? shown(*stored) : "(not set)");
    }
    std::printf("Trigger: %s\n",
                Prefs::trigger() == Prefs::Trigger::custom && Shortcut::stored()
                    ? Shortcut::stored()->description().c_str()
                    : Shortcut::globe().description().c_str());
    Log::d("diagnostics summary printed");
    return 0;
}

}  // namespace wendlow
