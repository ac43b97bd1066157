#pragma once

#include "platform/Updater.hpp"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

namespace wendlow {

// The application's owner of the updater. The feed address and public key come from the
// application's information dictionary ("SUFeedURL", "SUPublicEDKey" in Info.json), never
// from user settings; without both the updater exists but never checks.
class Updater {
public:
    static constexpr const char* feedKey = "SUFeedURL";
    static constexpr const char* publicKeyKey = "SUPublicEDKey";

    static Updater& shared();
    static bool isConfigured();
    static platform::Updater::Config configFrom(const nlohmann::json& info);

    platform::Updater& controller() { return *controller_; }

    // Stores, under "reopenAfterUpdate", the page to show after an update relaunch: read on
    // the main thread from the application delegate, "settings" when it cannot be reached.
    static void rememberPageForRelaunch();

private:
    Updater();
    std::unique_ptr<platform::Updater> controller_;
};

}  // namespace wendlow
