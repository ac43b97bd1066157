// Audio files that declare absurd formats, carry non-finite samples or are damaged part-way:
// refused by name before decoding, read with the bad samples silenced, or read up to the damage.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/AudioFileLimits.hpp"
#include "speech/Shared/Audio/AudioFileReader.hpp"
#include "platform/SystemLog.hpp"
#include "Shared/Audio/support/AudioFixtures.hpp"

using namespace ostrel;

namespace {

// The message of the AudioFileError `fn` throws; empty when it throws none.
template <class F>
std::string audioRefusal(F fn) {
    try {
        fn();
    } catch (const AudioFileError& e) {
        return e.what();
    }
    return {};
}

// A 16-bit mono WAV whose header claims `dataBytes` of samples while holding only `held`.
void writeLyingWav(const std::filesystem::path& path, int rate, std::uint32_t dataBytes, std::size_t held) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(dataBytes + 36);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    const std::string samples(held, '\x10');
    out.write(samples.data(), static_cast<std::streamsize>(samples.size()));
}

// Byte offset where each Ogg page of `bytes` ends, with the samples decoded by then (the
// page's granule position).
std::vector<std::pair<std::size_t, std::int64_t>> oggPageEnds(const std::string& bytes) {
    std::vector<std::pair<std::size_t, std::int64_t>> pages;
    std::size_t at = 0;
    while (at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0) {
        std::int64_t granule = 0;
        std::memcpy(&granule, bytes.data() + at + 6, 8);
        const auto segments = static_cast<unsigned char>(bytes[at + 26]);
        std::size_t size = 27 + segments;
        for (std::size_t k = 0; k < segments; ++k) size += static_cast<unsigned char>(bytes[at + 27 + k]);
        at += size;
        pages.emplace_back(at, granule);
    }
    return pages;
}

}  // namespace

TEST(HostileAudioFile, RatesOutsideEightTo384KilohertzAreRefusedByName) {
    audiotest::ScopedTempDir dir;
    struct Case {
        int rate;
        bool refused;
    };
    for (const Case c : {Case{1, true}, Case{7, true}, Case{7999, true}, Case{8000, false}, Case{384000, false},
                         Case{384001, true}}) {
        SCOPED_TRACE(c.rate);
        const auto file = dir / ("rate" + std::to_string(c.rate) + ".wav");
        writeLyingWav(file, c.rate, 128 * 1024, 128 * 1024);
        const std::string why = audioRefusal([&] { openAudioFile(file); });
        if (!c.refused) {
            EXPECT_EQ(why, "");
            continue;
        }
        EXPECT_EQ(why, "The audio file \"" + file.string() + "\" declares a sample rate of " + std::to_string(c.rate) +
                           " Hz; only rates from 8 to 384 kHz can be read. Convert it to a common rate such as 16 or "
                           "48 kHz and try again.");
        EXPECT_EQ(audioRefusal([&] { AudioConverter().resampleAudioFile(file); }), why);
    }
}

TEST(HostileAudioFile, ALengthBeyondWhatTheEngineTakesIsRefusedByName) {
    // The reader checks the container's declared length before decoding and the decoded
    // length while reading; both go through this check.
    const double limit = AudioFileLimits::maxSeconds * 8000;
    EXPECT_EQ(audioRefusal([&] { AudioFileLimits::checkLength("a.wav", static_cast<std::int64_t>(limit), 8000); }), "");
    EXPECT_EQ(audioRefusal([&] { AudioFileLimits::checkLength("a.wav", static_cast<std::int64_t>(limit) + 1, 8000); }),
              "The audio file \"a.wav\" is longer than 4 hours, more than can be read at once. Split it into shorter "
              "files and try again.");
    // A header that claims 74 hours but holds 64 KB is read for what it holds.
    audiotest::ScopedTempDir dir;
    const auto file = dir / "claims-long.wav";
    writeLyingWav(file, 8000, 0xFFFFFF00u, 65536);
    std::vector<float> out;
    EXPECT_EQ(audioRefusal([&] { out = AudioConverter().resampleAudioFile(file); }), "");
    EXPECT_EQ(out.size(), 65536u / 2 * 2);  // 32768 frames at 8 kHz, twice as many at 16 kHz
}

TEST(HostileAudioFile, NonFiniteSamplesAreReadAsSilence) {
    audiotest::ScopedTempDir dir;
    auto audio = audiotest::sineInterleaved(16000, 1, 16000, 440);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (std::size_t i = 0; i < audio.size(); i += 97) audio[i] = bad[(i / 97) % 3];
    const auto file = dir / "nan.wav";
    audiotest::writeWav(file, audio, 16000, 1, true);
    const auto out = AudioConverter().resampleAudioFile(file);
    ASSERT_EQ(out.size(), audio.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << i;
        if (i % 97 == 0) EXPECT_EQ(out[i], 0.0f) << i;
        else EXPECT_EQ(out[i], audio[i]) << i;
    }
}

// A file damaged part-way (a stretch of zeros longer than an Ogg page, as a broken copy leaves)
// can only be read up to the damage. The reader hands out the windows before it one by one and
// fails on the window that reaches it; a file conversion keeps the audio read before the failure.
TEST(HostileAudioFile, AFileDamagedPartWayIsReadUpToTheDamage) {
    audiotest::ScopedTempDir dir;
    const auto tone = audiotest::sineInterleaved(16000, 1, 64000, 440.0);
    const auto good = dir / "tone.ogg";
    audiotest::encodeAudio(good, "flac", tone, 16000, 1);
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // the damage starts after the first page that ends past 2 s (pages hold about a second)
    std::size_t cut = 0;
    std::int64_t decodedBeforeCut = 0;
    for (const auto& [end, granule] : oggPageEnds(bytes)) {
        if (granule >= 32000) {
            cut = end;
            decodedBeforeCut = granule;
            break;
        }
    }
    ASSERT_GT(cut, 0u);
    ASSERT_LT(cut, bytes.size());
    ASSERT_LT(decodedBeforeCut, 48000);
    const auto damaged = dir / "damaged.ogg";
    std::ofstream(damaged, std::ios::binary) << bytes.substr(0, cut) << std::string(80000, '\0') << bytes.substr(cut);

    auto reader = openAudioFile(damaged);
    platform::AudioPCMBuffer buffer(reader->processingFormat(), 16000);
    for (int second = 0; second < 2; ++second) {
        ASSERT_EQ(reader->read(buffer, 16000), 16000u) << second;
        for (int i = 0; i < 16000; i += 250) {
            EXPECT_NEAR(buffer.floatChannelData(0)[i], tone[second * 16000 + i], 1e-4) << second << " " << i;
        }
    }
    EXPECT_EQ(reader->framePosition(), 32000);
    const std::string why = audioRefusal([&] { reader->read(buffer, 16000); });
    EXPECT_EQ(why.rfind("The audio file \"" + damaged.string() + "\" could not be read (", 0), 0u) << why;

    // The conversion says once, naming the file and the time, that the rest was not read.
    const auto since = std::chrono::system_clock::now();
    std::vector<float> mono;
    EXPECT_EQ(audioRefusal([&] { mono = AudioConverter().resampleAudioFile(damaged); }), "");
    ASSERT_EQ(mono.size(), 32000u);
    for (std::size_t i = 0; i < mono.size(); i += 250) EXPECT_NEAR(mono[i], tone[i], 1e-4) << i;
    std::vector<std::string> warned;
    for (const auto& e : platform::SystemLog::shared().entries("", platform::SystemLog::Level::debug, since))
        if (e.message.find(damaged.string()) != std::string::npos) warned.push_back(e.category + " " + e.message);
    EXPECT_EQ(warned, std::vector<std::string>{"AudioConverter " + damaged.string() +
                                               ": the audio is damaged after 2.00 s; the rest was not read"});
}
