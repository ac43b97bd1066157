#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>
#include <unordered_map>

#include "platform/Error.hpp"
#include "platform/SystemLog.hpp"
#include "speech/Shared/Audio/AudioFileReader.hpp"
#include "speech/Shared/Audio/AudioSampleSource.hpp"
#include "speech/Shared/Audio/AudioSource.hpp"
#include "speech/Shared/Audio/AudioSourceFactory.hpp"
#include "Shared/Audio/support/AudioFixtures.hpp"

using namespace ostrel;

namespace {

std::vector<float> ramp(int n) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(i);
    return x;
}

// Copies with each source kind over the same 100 samples.
template <class Source>
void checkCopies(const Source& source) {
    ASSERT_EQ(source.sampleCount(), 100);
    struct Case {
        long offset, count;
        std::vector<float> expected;  // the 5 destination slots afterwards
    } cases[] = {
        {-10, 5, {0, 1, 2, 3, 4}},
        {98, 5, {98, 99, -1, -1, -1}},
        {100, 5, {-1, -1, -1, -1, -1}},
        {500, 5, {-1, -1, -1, -1, -1}},
        {3, 0, {-1, -1, -1, -1, -1}},
        {3, -2, {-1, -1, -1, -1, -1}},
        {40, 3, {40, 41, 42, -1, -1}},
    };
    for (const auto& c : cases) {
        std::vector<float> dst(5, -1.0f);
        source.copySamples(dst.data(), c.offset, c.count);
        EXPECT_EQ(dst, c.expected) << "offset " << c.offset << " count " << c.count;
    }
}

}  // namespace

TEST(AudioSampleSource, ArrayCopies) { checkCopies(ArrayAudioSampleSource(ramp(100))); }

TEST(AudioSampleSource, DiskCopiesAndCleanup) {
    audiotest::ScopedTempDir dir;
    const auto path = dir / "raw.raw";
    const auto x = ramp(100);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(x.data()), 400);
    DiskBackedAudioSampleSource source(MappedFileData::open(path), path);
    checkCopies(source);
    const DiskBackedAudioSampleSource copy = source;
    copy.cleanup();
    EXPECT_FALSE(std::filesystem::exists(path));
    // The mapping outlives the file; a second cleanup is harmless.
    std::vector<float> dst(2);
    source.copySamples(dst.data(), 10, 2);
    EXPECT_EQ(dst, (std::vector<float>{10, 11}));
    EXPECT_NO_THROW(source.cleanup());
}

TEST(AudioSampleSource, EmptyAndOddSizedFiles) {
    audiotest::ScopedTempDir dir;
    std::ofstream(dir / "empty.raw").close();
    DiskBackedAudioSampleSource empty(MappedFileData::open(dir / "empty.raw"), dir / "empty.raw");
    EXPECT_EQ(empty.sampleCount(), 0);
    float slot = -1;
    empty.copySamples(&slot, 0, 1);
    EXPECT_EQ(slot, -1);
    std::ofstream(dir / "odd.raw", std::ios::binary).write("abcdefg", 7);
    EXPECT_EQ(DiskBackedAudioSampleSource(MappedFileData::open(dir / "odd.raw"), dir / "odd.raw").sampleCount(), 1);
    EXPECT_THROW(MappedFileData::open(dir / "missing.raw"), platform::Error);
}

// A file the system cannot map is read instead, up to its real end: a kernel attribute file
// states a size of a whole page but holds a few bytes, and cannot be mapped.
TEST(AudioSampleSource, AnUnmappableFileIsReadToItsRealEnd) {
    const std::filesystem::path file = "/sys/devices/system/cpu/online";
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ec;
    const auto stated = std::filesystem::file_size(file, ec);
    if (text.empty() || ec || stated <= text.size()) GTEST_SKIP() << "no kernel attribute file shorter than its stated size";
    auto opening = std::make_shared<std::promise<std::shared_ptr<const MappedFileData>>>();
    auto opened = opening->get_future();
    std::thread([opening, file] {
        try {
            opening->set_value(MappedFileData::open(file));
        } catch (...) {
            opening->set_exception(std::current_exception());
        }
    }).detach();
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "reading " << file << " never ended";
    const auto data = opened.get();
    if (data->isMapped()) GTEST_SKIP() << file << " could be mapped here";
    ASSERT_EQ(data->size(), text.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->data()), data->size()), text);
}

// A read that fails part-way is an error naming the file, not a shorter file: a folder opens
// and states a size, but cannot be mapped or read.
TEST(AudioSampleSource, AFailedReadOfAnUnmappableFileIsAnError) {
    audiotest::ScopedTempDir dir;
    const auto folder = dir / "folder";
    std::filesystem::create_directory(folder);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || st.st_size == 0) GTEST_SKIP() << "folders state no size here";
    try {
        MappedFileData::open(folder);
        ADD_FAILURE() << "a folder was read as " << st.st_size << " bytes of audio";
    } catch (const platform::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot read " + folder.string() + ": " + std::strerror(EISDIR));
    }
}

TEST(AudioSourceFactory, BuildsAMappedSourceFromAStereoFile) {
    audiotest::ScopedTempDir dir;
    const auto audio = audiotest::sineInterleaved(44100, 2, 44100 * 3 / 2, 440.0);
    audiotest::writeWav(dir / "in.wav", audio, 44100, 2);
    EXPECT_EQ(AudioSourceFactory::outputBufferFrames(44100, 16000), 5945);
    EXPECT_EQ(AudioSourceFactory::outputBufferFrames(16000, 16000), 16384);
    EXPECT_EQ(AudioSourceFactory::outputBufferFrames(48000, 1000), 1024);
    EXPECT_EQ(AudioSourceFactory::requiredOutputFrames(48000, 1000), 342);

    const auto [source, loadDuration] = AudioSourceFactory().makeDiskBackedSource(dir / "in.wav", 16000);
    EXPECT_GE(loadDuration, 0.0);
    const auto name = source.fileURL().filename().string();
    EXPECT_EQ(name.rfind("ostrel-streaming-", 0), 0u) << name;
    EXPECT_EQ(source.fileURL().extension(), ".raw");
    EXPECT_EQ(source.fileURL().parent_path(), dir.path());
    // The UUID: upper-case hexadecimal in 8-4-4-4-12 groups.
    const auto uuid = name.substr(17, 36);
    ASSERT_EQ(uuid.size(), 36u);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) EXPECT_EQ(uuid[i], '-');
        else EXPECT_TRUE(std::isdigit(uuid[i]) || (uuid[i] >= 'A' && uuid[i] <= 'F')) << uuid;
    }
    EXPECT_EQ(std::filesystem::file_size(source.fileURL()), static_cast<std::uintmax_t>(4 * source.sampleCount()));
    EXPECT_NEAR(static_cast<double>(source.sampleCount()), 24000, 2);
    std::vector<float> window(1000);
    source.copySamples(window.data(), 8000, 1000);
    for (int i = 0; i < 1000; ++i) ASSERT_NEAR(window[i], 0.5 * std::sin(2 * M_PI * 440 * (8000 + i) / 16000.0), 5e-3) << i;
    source.cleanup();
    EXPECT_TRUE(dir.filesStartingWith("ostrel-streaming-").empty());
}

TEST(AudioSourceFactory, CompressedInput) {
    audiotest::ScopedTempDir dir;
    audiotest::encodeAudio(dir / "in.flac", "flac", audiotest::sineInterleaved(48000, 1, 48000, 440.0), 48000, 1);
    const auto result = AudioSourceFactory().makeDiskBackedSource(dir / "in.flac", 16000);
    EXPECT_NEAR(static_cast<double>(result.source.sampleCount()), 16000, 2);
    result.source.cleanup();
}

TEST(AudioSourceFactory, UnreadableFileFailsAndLeavesNoTemporaryFile) {
    audiotest::ScopedTempDir dir;
    std::ofstream(dir / "bad.m4a") << "not audio";
    for (const char* name : {"bad.m4a", "missing.wav"}) {
        try {
            AudioSourceFactory().makeDiskBackedSource(dir / name, 16000);
            ADD_FAILURE() << name;
        } catch (const AudioSourceError& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("Processing failed: Streaming audio source creation failed: ", 0), 0u) << text;
            EXPECT_NE(text.find(name), std::string::npos) << text;
        }
    }
    EXPECT_TRUE(dir.filesStartingWith("ostrel-streaming-").empty());
}

namespace {
class FailingFile final : public AudioFileReading {
public:
    explicit FailingFile(int failAt) : failAt_(failAt) {}
    const platform::AudioFormat& processingFormat() const override { return format_; }
    std::int64_t length() const override { return 1 << 20; }
    std::int64_t framePosition() const override { return position_; }
    std::uint32_t read(platform::AudioPCMBuffer& buffer, std::uint32_t frames) override {
        if (reads_++ == failAt_) throw AudioFileError("disk went away");
        std::fill(buffer.floatChannelData(0), buffer.floatChannelData(0) + frames, 0.1f);
        buffer.setFrameLength(frames);
        position_ += frames;
        return frames;
    }

private:
    platform::AudioFormat format_ = platform::AudioFormat::monoFloat(22050);
    std::int64_t position_ = 0;
    int failAt_, reads_ = 0;
};
}  // namespace

TEST(AudioSourceFactory, FailuresRemoveTheTemporaryFile) {
    audiotest::ScopedTempDir dir;
    platform::SystemLog::shared().clear();
    FailingFile file(3);
    try {
        AudioSourceFactory().makeDiskBackedSource(file, 16000);
        FAIL();
    } catch (const AudioSourceError& e) {
        EXPECT_STREQ(e.what(), "Processing failed: Failed while reading audio: disk went away");
        EXPECT_EQ(e.message(), "Failed while reading audio: disk went away");
    }
    EXPECT_TRUE(dir.filesStartingWith("ostrel-streaming-").empty());
    bool logged = false;
    for (const auto& e : platform::SystemLog::shared().entries("com.brenvale", platform::SystemLog::Level::error))
        logged |= e.category == "AudioSourceFactory" &&
                  e.message == "Streaming conversion failed before file mapping: Processing failed: Failed while reading audio: disk went away";
    EXPECT_TRUE(logged);

    // No converter to the requested rate.
    FailingFile good(-1);
    try {
        AudioSourceFactory().makeDiskBackedSource(good, 0);
        FAIL();
    } catch (const AudioSourceError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Processing failed: Unsupported audio format 1 ch, ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("; failed to create converter"), std::string::npos);
    }
    EXPECT_TRUE(dir.filesStartingWith("ostrel-streaming-").empty());
}

TEST(AudioSourceFactory, ErrorTexts) {
    EXPECT_STREQ(AudioSourceError::failedToAllocateBuffer("Input", 16384).what(),
                 "Processing failed: Failed to allocate input buffer (16384 frames)");
    EXPECT_STREQ(AudioSourceError::failedToAllocateBuffer("Output", 5945).what(),
                 "Processing failed: Failed to allocate output buffer (5945 frames)");
    EXPECT_EQ(AudioSourceError::processingFailed("x").errorCase(), AudioSourceErrorCase::processingFailed);
}

TEST(AudioSource, KindsAreDistinctKeys) {
    std::unordered_map<AudioSource, int> streams{{AudioSource::microphone, 1}, {AudioSource::system, 2}};
    EXPECT_EQ(streams.size(), 2u);
    EXPECT_LT(static_cast<int>(AudioSource::microphone), static_cast<int>(AudioSource::system));
}

TEST(AudioSourceFactory, SilentFileGivesAnEmptySource) {
    audiotest::ScopedTempDir dir;
    audiotest::writeWav(dir / "empty.wav", {}, 48000, 2);
    const auto result = AudioSourceFactory().makeDiskBackedSource(dir / "empty.wav", 16000);
    EXPECT_EQ(result.source.sampleCount(), 0);
    float slot = 7;
    result.source.copySamples(&slot, 0, 1);
    EXPECT_EQ(slot, 7);
    result.source.cleanup();
    EXPECT_TRUE(dir.filesStartingWith("ostrel-streaming-").empty());
}

TEST(AudioSourceFactory, UnwritableTemporaryFolder) {
    audiotest::ScopedTempDir dir;
    audiotest::writeWav(dir / "in.wav", std::vector<float>(160, 0.1f), 16000, 1);
    const auto missing = dir / "no-such-folder";
    setenv("TMPDIR", missing.c_str(), 1);
    try {
        AudioSourceFactory().makeDiskBackedSource(dir / "in.wav", 16000);
        FAIL();
    } catch (const AudioSourceError& e) {
        const std::string prefix = "Processing failed: Failed to create temporary audio buffer at " + missing.string() + "/ostrel-streaming-";
        EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
    }
}
