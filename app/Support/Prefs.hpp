#pragma once

#include "app/Support/EnumNames.hpp"
#include "app/Support/Style.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <utility>
#include <vector>

namespace wendlow {

// The application's preferences in the standard user-defaults domain. Prefs names the
// keys, registers their defaults and reads the enumerated ones as typed values; every
// read goes to the defaults at the moment of the call (nothing is cached).
struct Prefs {
    Prefs() = delete;

    enum class Trigger { fn, custom };
    enum class TriggerMode { hold, toggle };
    enum class Insertion { autoInsert, paste };  // stored as "auto", "paste"
    enum class HUDPosition { topLeft, topCenter, topRight, bottomLeft, bottomCenter, bottomRight };
    enum class Accent { mono, system, blue, purple, pink, green, amber };
    enum class PillLook { glass, dark, black };
    enum class PillShadow { none, soft, strong };

    static bool isTop(HUDPosition p) {
        return p == HUDPosition::topLeft || p == HUDPosition::topCenter || p == HUDPosition::topRight;
    }

    // Every key the application stores.
    struct Key {
        static constexpr const char* trigger = "trigger";
        static constexpr const char* smartCleanup = "smartCleanup";
        static constexpr const char* showMenuBarIcon = "showMenuBarIcon";
        static constexpr const char* hasOnboarded = "hasOnboarded";
        static constexpr const char* casing = "style.casing";
        static constexpr const char* punctuation = "style.punctuation";
        static constexpr const char* tone = "style.tone";
        static constexpr const char* removeFillers = "style.removeFillers";
        static constexpr const char* fixStutters = "style.fixStutters";
        static constexpr const char* signOff = "style.signOff";
        static constexpr const char* signOffText = "style.signOffText";
        static constexpr const char* packs = "packs";
        static constexpr const char* hudPosition = "hudPosition";
        static constexpr const char* accent = "accent";
        static constexpr const char* numbersAsDigits = "numbersAsDigits";
        static constexpr const char* showPreview = "showPreview";
        static constexpr const char* pillLook = "pillLook";
        static constexpr const char* pillShadow = "pillShadow";
        static constexpr const char* voiceCommands = "voiceCommands";
        static constexpr const char* pauseParagraphs = "pauseParagraphs";
        static constexpr const char* insertion = "insertion";
        static constexpr const char* recordingDays = "recordingDays";
        static constexpr const char* leadingSpace = "leadingSpace";
        static constexpr const char* keepRecordings = "keepRecordings";
        static constexpr const char* triggerMode = "triggerMode";
        static constexpr const char* doubleTapLock = "doubleTapLock";
        // Not registered: absent until written.
        static constexpr const char* customShortcut = "customShortcut";
        static constexpr const char* inputDeviceUID = "inputDeviceUID";
        static constexpr const char* debugLog = "debugLog";
        static constexpr const char* moveToApplicationsDeclined = "moveToApplicationsDeclined";
        static constexpr const char* reopenAfterUpdate = "reopenAfterUpdate";
    };

    static constexpr const char* defaultSignOffText = "(dictated with Wendlow; spellings may be off)";

    // The registered keys and their defaults, in registration order.
    static const std::vector<std::pair<std::string, nlohmann::json>>& registeredDefaults();
    // The keys that are stored only once written.
    static const std::vector<std::string>& unregisteredKeys();

    // Registers the defaults in the standard domain (creating the data folder first).
    static void registerDefaults();
    // Erases every stored preference of the standard domain, then registers the defaults again.
    static void reset();

    // Typed getters: the stored (or registered) text as a case, else a fixed fallback.
    static Trigger trigger();
    static TriggerMode triggerMode();
    static Insertion insertion();
    static HUDPosition hudPosition();
    static Accent accent();  // unrecognised text reads as `mono`, not the registered "purple"
    static PillLook pillLook();
    static PillShadow pillShadow();
    static Style::Casing casing();
    static Style::Punctuation punctuation();
    static Style::Tone tone();
};

template <>
struct EnumNames<Prefs::Trigger> {
    static constexpr std::array<std::string_view, 2> names{"fn", "custom"};
};
template <>
struct EnumNames<Prefs::TriggerMode> {
    static constexpr std::array<std::string_view, 2> names{"hold", "toggle"};
};
template <>
struct EnumNames<Prefs::Insertion> {
    static constexpr std::array<std::string_view, 2> names{"auto", "paste"};
};
template <>
struct EnumNames<Prefs::HUDPosition> {
    static constexpr std::array<std::string_view, 6> names{"topLeft",    "topCenter",    "topRight",
                                                           "bottomLeft", "bottomCenter", "bottomRight"};
};
template <>
struct EnumNames<Prefs::Accent> {
    static constexpr std::array<std::string_view, 7> names{"mono", "system", "blue", "purple",
                                                           "pink", "green",  "amber"};
};
template <>
struct EnumNames<Prefs::PillLook> {
    static constexpr std::array<std::string_view, 3> names{"glass", "dark", "black"};
};
template <>
struct EnumNames<Prefs::PillShadow> {
    static constexpr std::array<std::string_view, 3> names{"none", "soft", "strong"};
};

}  // namespace wendlow
