#include "app/Support/Updater.hpp"

#include "app/App/AppDelegate.hpp"
#include "app/Support/Brand.hpp"
#include "app/Support/MainBundle.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"

#include <nlohmann/json.hpp>

#include <future>

namespace wendlow {

platform::Updater::Config Updater::configFrom(const nlohmann::json& info) {
    platform::Updater::Config c;
    if (!info.is_object()) return c;
    if (info.contains(feedKey) && info[feedKey].is_string()) c.feedURL = info[feedKey].get<std::string>();
    if (info.contains(publicKeyKey) && info[publicKeyKey].is_string())
        c.publicKey = info[publicKeyKey].get<std::string>();
    return c;
}

bool Updater::isConfigured() { return configFrom(MainBundle::main().info).usable(); }

Updater::Updater() {
    const auto config = configFrom(MainBundle::main().info);
    controller_ = std::make_unique<platform::Updater>(
        config, Brand::version(), platform::Updater::curlFetch(), *platform::Clock::steady(),
        platform::Defaults::fileForDomain(std::string(platform::Defaults::standardDomain) + ".updater"),
        platform::cacheHome() / Brand::name() / "Updates", config.usable());
    controller_->willRelaunch = [] { rememberPageForRelaunch(); };
}

Updater& Updater::shared() {
    static Updater* instance = new Updater();  // lives until the process ends
    return *instance;
}

void Updater::rememberPageForRelaunch() {
    auto page = [] {
        auto* delegate = AppDelegate::shared();
        return delegate ? delegate->pageForRelaunch() : std::string("settings");
    };
    std::string chosen;
    auto& queue = platform::MainQueue::shared();
    if (queue.isMainThread()) {
        chosen = page();
    } else {
        std::promise<std::string> result;
        auto future = result.get_future();
        queue.post([&] { result.set_value(page()); });
        chosen = future.get();
    }
    platform::Defaults::standard().set(Prefs::Key::reopenAfterUpdate, chosen);
}

}  // namespace wendlow
