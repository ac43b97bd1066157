#include <gtest/gtest.h>

#include <cstring>

#include "platform/Audio/AudioBuffer.hpp"

using namespace platform;

TEST(AudioBuffer, LayoutOfInterleavedAndDeinterleavedFloat) {
    AudioPCMBuffer inter(AudioFormat{48000, 2, SampleFormat::float32, true}, 4);
    ASSERT_EQ(inter.bufferCount(), 1u);
    EXPECT_EQ(inter.bufferByteCapacity(0), 32u);
    EXPECT_EQ(inter.floatStride(), 2u);
    inter.floatChannelData(1)[2 * 3] = 0.5f;  // channel 1, frame 3
    EXPECT_EQ(inter.sampleAsFloat(1, 3), 0.5f);
    EXPECT_EQ(reinterpret_cast<const float*>(inter.bufferData(0))[7], 0.5f);

    AudioPCMBuffer planar(AudioFormat{48000, 2, SampleFormat::float32, false}, 4);
    ASSERT_EQ(planar.bufferCount(), 2u);
    EXPECT_EQ(planar.floatStride(), 1u);
    planar.floatChannelData(1)[3] = -0.25f;
    EXPECT_EQ(planar.sampleAsFloat(1, 3), -0.25f);
    EXPECT_EQ(planar.floatChannelData(2), nullptr);

    planar.setFrameLength(10);
    EXPECT_EQ(planar.frameLength(), 4u);  // clamped to the capacity
}

TEST(AudioBuffer, IntegerSamplesReadAsFloat) {
    AudioPCMBuffer b(AudioFormat{16000, 1, SampleFormat::int16, false}, 2);
    EXPECT_EQ(b.floatChannelData(0), nullptr);
    const std::int16_t v[2] = {-32768, 16384};
    std::memcpy(b.bufferData(0), v, 4);
    EXPECT_EQ(b.sampleAsFloat(0, 0), -1.0f);
    EXPECT_EQ(b.sampleAsFloat(0, 1), 0.5f);
    AudioPCMBuffer d(AudioFormat{16000, 1, SampleFormat::float64, false}, 1);
    const double x = 0.125;
    std::memcpy(d.bufferData(0), &x, 8);
    EXPECT_EQ(d.sampleAsFloat(0, 0), 0.125f);
}

TEST(AudioBuffer, FormatEqualityAndValidity) {
    const auto mono = AudioFormat::monoFloat(16000);
    EXPECT_EQ(mono, (AudioFormat{16000, 1, SampleFormat::float32, false}));
    EXPECT_NE(mono, (AudioFormat{16000, 1, SampleFormat::float32, true}));
    EXPECT_NE(mono, (AudioFormat{16000, 1, SampleFormat::int16, false}));
    EXPECT_NE(mono, AudioFormat::monoFloat(16001));
    EXPECT_FALSE(AudioFormat::monoFloat(0).isValid());
    EXPECT_FALSE((AudioFormat{16000, 0, SampleFormat::float32, false}).isValid());
}

TEST(AudioBuffer, SampleBufferCopiesItsFrames) {
    AudioSampleBuffer sb;
    sb.formatDescription = AudioStreamDescription{16000, true, SampleFormat::int16, 2, false};
    sb.numSamples = 3;
    sb.buffers = {std::vector<std::byte>(6, std::byte{1}), std::vector<std::byte>(6, std::byte{2})};
    const auto format = sb.formatDescription->pcmFormat();
    ASSERT_TRUE(format);
    AudioPCMBuffer into(*format, 3);
    EXPECT_EQ(sb.copyPCMData(1, 2, into), 0);
    EXPECT_EQ(into.bufferData(1)[3], std::byte{2});
    EXPECT_EQ(sb.copyPCMData(2, 2, into), AudioSampleBuffer::kErrorArrayTooSmall);
    AudioPCMBuffer wrong(AudioFormat::monoFloat(16000), 3);
    EXPECT_EQ(sb.copyPCMData(0, 3, wrong), AudioSampleBuffer::kErrorInvalidDestination);
    EXPECT_FALSE((AudioStreamDescription{44100, false, SampleFormat::float32, 2, true}).pcmFormat());
}
