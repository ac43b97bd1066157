#include "app/Support/Prefs.hpp"

#include "app/Support/Paths.hpp"
#include "platform/Defaults.hpp"

#include <nlohmann/json.hpp>

namespace wendlow {

namespace {

using Json = nlohmann::json;

// The key's text (empty when it holds none) as a case of E, else `fallback`.
template <class E>
E read(const char* key, E fallback) {
    const std::string text = platform::Defaults::standard().string(key).value_or(std::string());
    return fromString<E>(text).value_or(fallback);
}

}  // namespace

const std::vector<std::pair<std::string, Json>>& Prefs::registeredDefaults() {
    static const std::vector<std::pair<std::string, Json>> table{
        {Key::trigger, "fn"},
        {Key::smartCleanup, false},
        {Key::showMenuBarIcon, true},
        {Key::hasOnboarded, false},
        {Key::casing, "sentence"},
        {Key::punctuation, "full"},
        {Key::tone, "natural"},
        {Key::removeFillers, true},
        {Key::fixStutters, true},
        {Key::signOff, false},
        {Key::signOffText, defaultSignOffText},
        {Key::packs, Json::array({"developer-tools"})},
        {Key::hudPosition, "bottomCenter"},
        {Key::accent, "purple"},
        {Key::numbersAsDigits, true},
        {Key::showPreview, true},
        {Key::pillLook, "black"},
        {Key::pillShadow, "soft"},
        {Key::voiceCommands, true},
        {Key::pauseParagraphs, true},
        {Key::insertion, "auto"},
        {Key::recordingDays, 7},
        {Key::leadingSpace, false},
        {Key::keepRecordings, false},
        {Key::triggerMode, "hold"},
        {Key::doubleTapLock, true},
    };
    return table;
}

const std::vector<std::string>& Prefs::unregisteredKeys() {
    static const std::vector<std::string> keys{Key::customShortcut, Key::inputDeviceUID, Key::debugLog,
                                               Key::moveToApplicationsDeclined, Key::reopenAfterUpdate};
    return keys;
}

void Prefs::registerDefaults() {
    (void)Paths::support();
    Json table = Json::object();
    for (const auto& [key, value] : registeredDefaults()) table[key] = value;
    platform::Defaults::standard().registerDefaults(table);
}

void Prefs::reset() {
    platform::Defaults::standard().removePersistentDomain();
    registerDefaults();
}

Prefs::Trigger Prefs::trigger() { return read(Key::trigger, Trigger::fn); }
Prefs::TriggerMode Prefs::triggerMode() { return read(Key::triggerMode, TriggerMode::hold); }
Prefs::Insertion Prefs::insertion() { return read(Key::insertion, Insertion::autoInsert); }
Prefs::HUDPosition Prefs::hudPosition() { return read(Key::hudPosition, HUDPosition::bottomCenter); }
Prefs::Accent Prefs::accent() { return read(Key::accent, Accent::mono); }
Prefs::PillLook Prefs::pillLook() { return read(Key::pillLook, PillLook::black); }
Prefs::PillShadow Prefs::pillShadow() { return read(Key::pillShadow, PillShadow::soft); }
Style::Casing Prefs::casing() { return read(Key::casing, Style::Casing::sentence); }
Style::Punctuation Prefs::punctuation() { return read(Key::punctuation, Style::Punctuation::full); }
Style::Tone Prefs::tone() { return read(Key::tone, Style::Tone::natural); }

}  // namespace wendlow
