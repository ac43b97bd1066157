#pragma once

#include "platform/Clock.hpp"
#include "platform/SystemLog.hpp"
#include "speech/ModelRegistry.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "support/FakeHub.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::testing {

// A virtual clock on which a sleep passes at once: it moves time forward by the
// sleep's length (firing the timers on the way) and records the length.
class InstantClock final : public platform::Clock {
public:
    platform::TimePoint now() const override { return clock_.now(); }
    void sleepFor(platform::Duration d, std::stop_token stop = {}) override {
        if (stop.stop_requested()) throw platform::Cancelled();
        {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(platform::toSeconds(d));
        }
        clock_.advance(d);
        if (stop.stop_requested()) throw platform::Cancelled();
    }
    platform::Timer schedule(platform::Duration delay, std::function<void()> fn) override {
        return clock_.schedule(delay, std::move(fn));
    }
    // Moves time forward by hand (stall watchdogs fire here).
    void advance(platform::Duration d) { clock_.advance(d); }
    int pendingTimers() const { return clock_.pendingTimers(); }
    std::vector<double> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    platform::VirtualClock clock_;
    mutable std::mutex mutex_;
    std::vector<double> sleeps_;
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
    std::shared_ptr<InstantClock> clock = std::make_shared<InstantClock>();

private:
    ScopedEnv registry_, modelRegistry_, token1_, token2_, token3_, proxy1_, proxy2_;
};

}  // namespace ostrel::testing
