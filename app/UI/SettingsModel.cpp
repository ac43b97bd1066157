#include "app/UI/SettingsModel.hpp"

#include "app/Capture/InputDevices.hpp"
#include "app/Support/Brand.hpp"
#include "app/Support/Notifications.hpp"
#include "platform/Defaults.hpp"

#include <map>

namespace wendlow {

namespace {

using Json = nlohmann::json;

// The page's value of each key while it has none.
const std::map<std::string, Json>& pageDefaults() {
    static const std::map<std::string, Json> table = {
        {Prefs::Key::trigger, "fn"},          {Prefs::Key::showPreview, true},
        {Prefs::Key::hudPosition, "bottomCenter"}, {Prefs::Key::accent, "purple"},
        {Prefs::Key::pillLook, "black"},      {Prefs::Key::pillShadow, "soft"},
        {Prefs::Key::showMenuBarIcon, true},  {Prefs::Key::insertion, "auto"},
        {Prefs::Key::leadingSpace, false},    {Prefs::Key::keepRecordings, false},
        {Prefs::Key::recordingDays, 7},       {Prefs::Key::triggerMode, "hold"},
        {Prefs::Key::doubleTapLock, true},    {Prefs::Key::inputDeviceUID, ""},
    };
    return table;
}

Json valueOf(const char* key) {
    if (auto v = platform::Defaults::standard().object(key)) return *v;
    auto it = pageDefaults().find(key);
    return it == pageDefaults().end() ? Json() : it->second;
}

}  // namespace

SettingsModel::SettingsModel(AppState& state, Services services)
    : state_(state),
      services_(std::move(services)),
      main_(services_.main ? *services_.main : platform::MainQueue::shared()),
      center_(services_.center ? *services_.center : platform::NotificationCenter::defaultCenter()) {
    if (!services_.clock) services_.clock = platform::Clock::steady();
    if (!services_.pasteboard) services_.pasteboard = std::make_shared<platform::MemoryPasteboard>();
    if (services_.loginItem) launchAtLogin_ = services_.loginItem->enabled();
    refreshDevices();
}

SettingsModel::~SettingsModel() {
    *alive_ = false;
    for (auto& t : copiedTimers_) t.cancel();
}

void SettingsModel::notify() {
    if (onChange) onChange();
}

bool SettingsModel::boolean(const char* key) {
    const Json v = valueOf(key);
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    return false;
}

std::string SettingsModel::text(const char* key) {
    const Json v = valueOf(key);
    return v.is_string() ? v.get<std::string>() : std::string();
}

long long SettingsModel::integer(const char* key) {
    const Json v = valueOf(key);
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number()) return static_cast<long long>(v.get<double>());
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    return 0;
}

void SettingsModel::set(const char* key, bool value) { platform::Defaults::standard().set(key, value); }
void SettingsModel::set(const char* key, const std::string& value) { platform::Defaults::standard().set(key, value); }
void SettingsModel::set(const char* key, long long value) { platform::Defaults::standard().set(key, value); }

void SettingsModel::setTrigger(const std::string& value) {
    if (value == text(Prefs::Key::trigger)) return;
    set(Prefs::Key::trigger, value);
    center_.post(wendlowTriggerChanged);
    notify();
}

void SettingsModel::refreshDevices() {
    auto now = SettingsDevices::all(*services_.input);
    if (now == devices_) return;
    devices_ = std::move(now);
    notify();
}

std::string SettingsModel::deviceName(const std::string& uid) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : uid) {
        if (c == ':') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces.size() >= 3 ? pieces[2] : "Previous microphone";
}

std::vector<SettingsModel::InputRow> SettingsModel::inputRows() const {
    auto& input = *services_.input;
    std::vector<InputRow> rows;
    if (auto builtIn = SettingsDevices::builtIn(input)) rows.push_back({builtIn->name + " (recommended)", ""});
    else if (devices_.empty()) rows.push_back({"No microphone found", ""});  // nothing to name
    // Without a built-in microphone this row records from the system default: it names that
    // device as the sound system does rather than a microphone the machine does not have.
    else if (auto d = SettingsDevices::defaultInput(input); d && !InputDevices::isRoutingAlias(d->name))
        rows.push_back({d->name + " (no built-in microphone)", ""});
    else rows.push_back({"Built-in microphone", ""});
    std::string system = "Whatever the computer is using";
    if (auto d = SettingsDevices::defaultInput(input); d && !InputDevices::isRoutingAlias(d->name))
        system += " \u00B7 now " + d->name;
    rows.push_back({system, "system"});
    for (const auto& d : devices_)
        if (SettingsDevices::transport(input, d) != SettingsDevices::Transport::builtIn) rows.push_back({d.name, d.uid});
    const std::string stored = text(Prefs::Key::inputDeviceUID);
    if (!stored.empty() && stored != "system") {
        bool present = false;
        for (const auto& d : devices_) present = present || d.uid == stored;
        if (!present) rows.push_back({deviceName(stored) + " \u2014 not connected, using the built-in mic", stored});
    }
    return rows;
}

std::string SettingsModel::micNote() const {
    const std::string stored = text(Prefs::Key::inputDeviceUID);
    if (stored == "system") return bluetoothNote;
    auto device = SettingsDevices::resolve(*services_.input, stored);
    if (!device) return testNote;
    const auto t = SettingsDevices::transport(*services_.input, *device);
    if (t == SettingsDevices::Transport::bluetooth || t == SettingsDevices::Transport::bluetoothLE)
        return bluetoothNote;
    return testNote;
}

void SettingsModel::setLaunchAtLogin(bool on) {
    if (on == launchAtLogin_) return;
    launchAtLogin_ = on;
    if (services_.loginItem) {
        const bool ok = on ? services_.loginItem->registerItem() : services_.loginItem->unregisterItem();
        if (!ok) launchAtLogin_ = services_.loginItem->enabled();
    } else {
        launchAtLogin_ = false;
    }
    notify();
}

void SettingsModel::copyDiagnostics() {
    const std::string report = services_.report ? services_.report(state_) : std::string();
    services_.pasteboard->writeString(report);
    copiedDiagnostics_ = true;
    notify();
    std::erase_if(copiedTimers_, [](const platform::Timer& t) { return !t.pending(); });
    std::weak_ptr<bool> alive = alive_;
    copiedTimers_.push_back(services_.clock->schedule(platform::seconds(copiedSeconds), [this, alive] {
        main_.post([this, alive] {
            auto flag = alive.lock();
            if (!flag || !*flag) return;
            copiedDiagnostics_ = false;
            notify();
        });
    }));
}

std::string SettingsModel::menuBarCaption() {
    if (boolean(Prefs::Key::showMenuBarIcon)) return Brand::name() + " lives in the system tray; there is no taskbar icon.";
    return "With the icon hidden, open " + Brand::name() + " again from Files or the applications menu to get here.";
}

std::string SettingsModel::doubleTapCaption() {
    return "Tap the trigger twice and " + Brand::name() +
           " keeps listening hands-free until you tap it again or press Esc.";
}

Prefs::Accent SettingsModel::previewAccent() {
    return fromString<Prefs::Accent>(text(Prefs::Key::accent)).value_or(Prefs::Accent::mono);
}

Prefs::PillLook SettingsModel::previewLook() {
    const std::string v = text(Prefs::Key::pillLook);
    if (v == "glass") return Prefs::PillLook::glass;
    if (v == "dark") return Prefs::PillLook::dark;
    return Prefs::PillLook::black;
}

Prefs::PillShadow SettingsModel::previewShadow() {
    const std::string v = text(Prefs::Key::pillShadow);
    if (v == "none") return Prefs::PillShadow::none;
    if (v == "strong") return Prefs::PillShadow::strong;
    return Prefs::PillShadow::soft;
}

}  // namespace wendlow
