#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Environment.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronMultilingualAsrManager.hpp"
#include "ASR/Parakeet/Streaming/support/ScriptedMultilingualModels.hpp"

namespace ostrel::testing {

// The recogniser's log lines since the fixture started, echo muted.
class MultilingualFixture : public ::testing::Test {
protected:
    MultilingualFixture() {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        platform::SystemLog::shared().clear();
    }
    ~MultilingualFixture() override { platform::SystemLog::shared().setEcho(nullptr); }

    struct Line {
        platform::SystemLog::Level level;
        std::string message;
    };
    static std::vector<Line> lines() {
        std::vector<Line> out;
        for (const auto& e : platform::SystemLog::shared().entries())
            if (e.category == "NemotronMultilingualStreaming") out.push_back({e.level, e.message});
        return out;
    }
    static bool logged(const std::string& part) {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(), [&](const Line& l) { return l.message.find(part) != std::string::npos; });
    }
    static int countLogged(const std::string& part) {
        int n = 0;
        for (const auto& l : lines()) n += l.message.find(part) != std::string::npos;
        return n;
    }
    static std::optional<platform::SystemLog::Level> levelOf(const std::string& part) {
        for (const auto& l : lines())
            if (l.message.find(part) != std::string::npos) return l.level;
        return std::nullopt;
    }
    static void clearLog() { platform::SystemLog::shared().clear(); }

    // Gate and rescue off unless a test turns them on.
    static NemotronMultilingualSettings quietSettings() {
        NemotronMultilingualSettings s;
        s.blankRescueEnabled = false;
        return s;
    }

    // A recogniser on its own empty environment, with the given settings.
    std::unique_ptr<StreamingNemotronMultilingualAsrManager> makeManager(
        const NemotronMultilingualSettings& settings = quietSettings()) {
        auto m = std::make_unique<StreamingNemotronMultilingualAsrManager>();
        m->setEnvironment(env);
        m->setPipelineSettings(settings);
        return m;
    }

    static std::vector<float> join(const std::vector<std::vector<float>>& parts) {
        std::vector<float> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    platform::MapEnvironment env;
    platform::ml::testing::TempFolder temp;
};

}  // namespace ostrel::testing
