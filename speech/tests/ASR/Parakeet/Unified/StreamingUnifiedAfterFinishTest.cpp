// A finished unified stream plans no more windows, so audio appended after finish() is dropped
// with one warning instead of piling up unheard; reset() starts a stream that takes audio again.
#include <gtest/gtest.h>

#include <algorithm>

#include "ASR/Parakeet/Unified/support/ScriptedUnifiedModels.hpp"
#include "platform/Audio/AudioBuffer.hpp"
#include "platform/SystemLog.hpp"
#include "speech/ASR/Parakeet/Unified/StreamingUnifiedAsrManager.hpp"
#include "support/HubFixture.hpp"

using namespace ostrel;
using namespace ostrel::testing;

namespace {

class StreamingUnifiedAfterFinish : public HubFixture {};

int droppedWarnings() {
    int n = 0;
    for (const auto& e : platform::SystemLog::shared().entries())
        n += e.message.find("Audio appended after finish() is dropped") != std::string::npos;
    return n;
}

platform::AudioPCMBuffer oneSecondAt48k() {
    platform::AudioPCMBuffer b(platform::AudioFormat::monoFloat(48000), 48000);
    std::fill_n(b.floatChannelData(0), 48000, 0.1f);
    b.setFrameLength(48000);
    return b;
}

}  // namespace

TEST_F(StreamingUnifiedAfterFinish, AudioAfterFinishIsDroppedWithOneWarningUntilReset) {
    UnifiedModelSetOptions o;
    o.emissions = {{2, 5}, {2, 6}, {6, 7}};
    writeUnifiedModelSet(home.path() / "unified", o);
    StreamingUnifiedAsrManager m(platform::ml::ModelConfiguration{}, o.config, UnifiedEncoderPrecision::int8);
    m.loadModels(home.path() / "unified");
    platform::SystemLog::shared().clear();

    m.appendSamples(std::vector<float>(8000, 0.0f));
    ASSERT_EQ(m.finish(), "hello world");
    const std::size_t kept = m.keptSamples();
    const auto second = oneSecondAt48k();
    for (int s = 0; s < 60; ++s) {
        m.appendAudio(second);
        m.appendSamples(std::vector<float>(16000, 0.0f));
    }
    EXPECT_EQ(m.keptSamples(), kept) << "a minute appended after finish() is not kept";
    EXPECT_EQ(droppedWarnings(), 1) << "said once, not per buffer";
    EXPECT_EQ(m.finish(), "hello world") << "a finished stream gives the same text";

    m.reset();
    m.appendSamples(std::vector<float>(8000, 0.0f));
    EXPECT_EQ(m.keptSamples(), 8000u) << "a new stream takes audio again";
    EXPECT_EQ(m.finish(), "hello world");
    m.appendSamples(std::vector<float>(100, 0.0f));
    EXPECT_EQ(droppedWarnings(), 2) << "the next stream warns once again";
}
