#pragma once

#include "platform/Clock.hpp"
#include "platform/SystemLog.hpp"
#include "speech/ModelRegistry.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "support/FakeHub.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::testing {

// Moves a virtual clock forward whenever a thread sleeps on it, so retry waits pass at
// once while their length can still be read off the clock.
class ClockPump {
public:
    explicit ClockPump(platform::VirtualClock& clock) : clock_(clock) {
        thread_ = std::thread([this] {
            while (!stop_) {
                if (clock_.sleepers() > 0) clock_.advance(platform::milliseconds(100));
                else std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    ~ClockPump() {
        stop_ = true;
        thread_.join();
    }

private:
    platform::VirtualClock& clock_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A private home, a fake hub that the library points at, the shared session on a
// virtual clock, and no proxies or tokens from the machine's environment.
class HubFixture : public ::testing::Test {
protected:
    HubFixture()
        : registry_("REGISTRY_URL", hub.baseURL()),
          modelRegistry_("MODEL_REGISTRY_URL", std::nullopt),
          token1_("HF_TOKEN", std::nullopt),
          token2_("HUGGING_FACE_HUB_TOKEN", std::nullopt),
          token3_("HUGGINGFACEHUB_API_TOKEN", std::nullopt),
          proxy1_("https_proxy", std::nullopt),
          proxy2_("http_proxy", std::nullopt) {
        ModelRegistry::setBaseURL(std::nullopt);
        ModelRegistry::setRepoOverrides({});
        HFClient::setOfflineMode(false);
        SessionConfiguration configuration;
        configuration.clock = clock;
        HFClient::replaceSession(std::make_shared<HttpSession>(configuration));
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        platform::SystemLog::shared().clear();
    }
    ~HubFixture() override {
        HFClient::replaceSession(nullptr);
        HFClient::setOfflineMode(false);
        platform::SystemLog::shared().setEcho(nullptr);
    }

    SessionConfiguration sessionConfiguration() const {
        SessionConfiguration c;
        c.clock = clock;
        return c;
    }

    // Messages logged so far under a category.
    std::vector<std::string> logged(const std::string& category) const {
        std::vector<std::string> out;
        for (const auto& e : platform::SystemLog::shared().entries())
            if (e.category == category) out.push_back(e.message);
        return out;
    }
    bool loggedContains(const std::string& category, const std::string& text) const {
        for (const auto& m : logged(category))
            if (m.find(text) != std::string::npos) return true;
        return false;
    }

    TempHome home;
    FakeHub hub;
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();

private:
    ScopedEnv registry_, modelRegistry_, token1_, token2_, token3_, proxy1_, proxy2_;
};

}  // namespace ostrel::testing
