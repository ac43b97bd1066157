#pragma once

#include "app/Support/Log.hpp"
#include "platform/Defaults.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

namespace wendlow::test {

// Gives a test its own HOME and XDG folders under a fresh temporary folder, clears
// WENDLOW_DEBUG and points the standard defaults domain at the new configuration folder.
// Everything is restored (and the folder removed) when it goes out of scope.
class TestEnvironment {
public:
    TestEnvironment() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::temp_directory_path() /
                ("wendlow-test-" + std::to_string(::getpid()) + "-" + (info ? info->name() : "env"));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        set("HOME", root_ / "home");
        set("XDG_CONFIG_HOME", root_ / "config");
        set("XDG_DATA_HOME", root_ / "data");
        set("XDG_STATE_HOME", root_ / "state");
        set("XDG_CACHE_HOME", root_ / "cache");
        unset("WENDLOW_DEBUG");
        platform::Defaults::reopenStandard();
    }
    ~TestEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        platform::Defaults::reopenStandard();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // Turns the debug log on for the rest of this process (a death-test child): the switch is
    // read once, so it is read here, before a harness's own environment clears the variable.
    void switchDebugLoggingOn() {
        set("WENDLOW_DEBUG", "1");
        Log::debugTimings();
    }

    void set(const std::string& name, const std::filesystem::path& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }

private:
    void remember(const std::string& name) {
        if (saved_.count(name)) return;
        const char* v = std::getenv(name.c_str());
        saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }

    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace wendlow::test
