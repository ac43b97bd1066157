// The running transcript, the detected language, the token times and the audio intake of the
// multilingual recogniser answer while a chunk loop is in the middle of its model calls: they
// read what the last committed chunk left, under a short lock of their own.
#include <gtest/gtest.h>

#include <future>

#include "ASR/Parakeet/Streaming/Nemotron/MultilingualTestSupport.hpp"
#include "platform/Audio/AudioBuffer.hpp"

namespace ostrel::testing {
namespace {

using Manager = StreamingNemotronMultilingualAsrManager;
using namespace std::chrono_literals;

// Holds the chunk loop inside its next chunk, at the look-ahead switch it reads there, until
// released.
class HoldingEnvironment final : public platform::Environment {
public:
    std::optional<std::string> value(const std::string& name) const override {
        if (name == "OSTREL_DISABLE_TRIPLE_STAGE" && armed_.exchange(false)) {
            inside_.set_value();
            release_.get_future().wait();
        }
        return std::nullopt;
    }
    void arm() { armed_ = true; }
    std::future<void> inside() { return inside_.get_future(); }
    void release() { release_.set_value(); }

private:
    mutable std::atomic<bool> armed_{false};
    mutable std::promise<void> inside_, release_;
};

class MultilingualGetters : public MultilingualFixture {};

}  // namespace

TEST_F(MultilingualGetters, AnswerWhileAChunkLoopHoldsTheModels) {
    MultilingualModelSetOptions o;
    o.script = {{0, {3, 4}}, {3, {5}}};
    writeMultilingualModelSet(temp / "variant", o);
    HoldingEnvironment environment;
    Manager m;
    m.setEnvironment(environment);
    m.setPipelineSettings(quietSettings());
    m.loadModels(temp / "variant");
    const auto chunk = multilingualChunk(o);
    std::vector<float> three;
    for (int i = 0; i < 3; ++i) three.insert(three.end(), chunk.begin(), chunk.end());
    m.process(std::span<const float>(three.data(), 2 * chunk.size()));  // frames 0-3: "hallo welt"
    ASSERT_EQ(m.getPartialTranscript(), "hallo welt");

    environment.arm();
    auto inside = environment.inside();
    auto loop = std::async(std::launch::async, [&] { m.process(std::span<const float>(three)); });
    ASSERT_EQ(inside.wait_for(30s), std::future_status::ready) << "the loop reached its next chunk";

    auto getters = std::async(std::launch::async, [&] {
        platform::AudioPCMBuffer buffer(platform::AudioFormat::monoFloat(16000), 160);
        buffer.setFrameLength(160);
        m.appendAudio(buffer);
        return std::make_tuple(m.getPartialTranscript(), m.detectedLanguage(), m.getTokenTimings().size());
    });
    const bool answered = getters.wait_for(20s) == std::future_status::ready;
    environment.release();
    loop.get();
    ASSERT_TRUE(answered) << "the getters waited for the chunk loop";
    const auto [text, language, timings] = getters.get();
    EXPECT_EQ(text, "hallo welt") << "the transcript as the last committed chunk left it";
    EXPECT_EQ(language, "de");
    EXPECT_EQ(timings, 2u);
    EXPECT_EQ(m.stream().bufferedSamples - m.stream().audioBufferOffset, 160u)
        << "the buffer appended meanwhile waits behind the decoded chunks";
}

}  // namespace ostrel::testing
