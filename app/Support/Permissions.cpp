#include "app/Support/Permissions.hpp"

#include "app/Support/Log.hpp"
#include "platform/Accessibility/AtspiAccessibility.hpp"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include <cctype>
#include <thread>
#include <memory>
#include <mutex>

namespace wendlow {

namespace {
platform::Accessibility& desktopAccessibility() {
    static std::once_flag once;
    static std::unique_ptr<platform::Accessibility> ax;
    std::call_once(once, [] { ax = std::make_unique<platform::AtspiAccessibility>(); });
    return *ax;
}
}  // namespace

const char* Permissions::name(Mic m) {
    switch (m) {
        case Mic::granted: return "granted";
        case Mic::denied: return "denied";
        case Mic::undetermined: return "undetermined";
    }
    return "";
}

Permissions::Mic Permissions::micFrom(MicAuthorization status) {
    switch (status) {
        case MicAuthorization::authorized: return Mic::granted;
        case MicAuthorization::denied:
        case MicAuthorization::restricted: return Mic::denied;
        case MicAuthorization::notDetermined: return Mic::undetermined;
    }
    return Mic::undetermined;
}

Permissions::Mic Permissions::mic() { return micFrom(MicAuthorization::authorized); }
Permissions::Mic Permissions::requestMic() { return mic(); }

bool Permissions::accessibilityTrusted(platform::Accessibility& accessibility) { return accessibility.isTrusted(); }
bool Permissions::accessibilityTrusted() { return accessibilityTrusted(desktopAccessibility()); }
bool Permissions::awaitAccessibility(platform::Accessibility& accessibility, std::chrono::milliseconds patience,
                                     std::chrono::milliseconds interval) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!accessibility.isTrusted()) {
        if (std::chrono::steady_clock::now() + interval > until) return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

bool Permissions::awaitAccessibility(std::chrono::milliseconds patience, std::chrono::milliseconds interval) {
    return awaitAccessibility(desktopAccessibility(), patience, interval);
}

void Permissions::promptAccessibility(platform::Accessibility& accessibility) { accessibility.promptTrust(); }
void Permissions::promptAccessibility() { promptAccessibility(desktopAccessibility()); }

bool Permissions::isAddress(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    for (unsigned char c : text)
        if (std::isspace(c) || std::iscntrl(c)) return false;
    return true;
}

void Permissions::open(const std::string& address, const std::function<void(const std::string&)>& openWeb) {
    if (!isAddress(address)) return;
    std::string scheme = address.substr(0, address.find(':'));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((scheme == "http" || scheme == "https" || scheme == "mailto") && openWeb) {
        openWeb(address);
        return;
    }
    Log::app.info("would open %s", address.c_str());
}

void Permissions::open(const std::string& address) {
    open(address, [](const std::string& web) {
        // Only with a running desktop application; the result is ignored.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QDesktopServices::openUrl(QUrl(QString::fromStdString(web)));
    });
}

}  // namespace wendlow
