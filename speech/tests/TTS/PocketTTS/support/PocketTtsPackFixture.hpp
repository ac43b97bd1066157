#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "TTS/PocketTTS/support/PocketTtsFixtures.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/TTS/PocketTTS/PocketTtsManager.hpp"
#include "speech/TTS/PocketTTS/PocketTtsModelStore.hpp"

namespace ostrel::testing {

// A cache root holding one tiny English pack (gpu, fp16) and an initialised manager over it.
// Offline: nothing here may reach a network.
class PocketTtsPackFixture : public ::testing::Test {
protected:
    PocketTtsPackFixture() { HFClient::setOfflineMode(true); }
    ~PocketTtsPackFixture() override {
        manager_.reset();
        HFClient::setOfflineMode(false);
    }

    std::filesystem::path languageRoot() const { return tmp / "Models" / "pocket-tts" / "v2.1" / "english"; }
    std::filesystem::path repoDir() const { return tmp / "Models" / "pocket-tts"; }

    PocketTtsManager& manager(const TinyPackOptions& options = {}) {
        writeTinyPack(languageRoot(), options);
        manager_ = std::make_unique<PocketTtsManager>("alba", PocketTtsLanguage::english, tmp.path());
        manager_->initialize();
        return *manager_;
    }

    platform::ml::testing::TempFolder tmp;
    std::unique_ptr<PocketTtsManager> manager_;
};

}  // namespace ostrel::testing
