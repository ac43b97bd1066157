#include "app/Store/RecordingStore.hpp"

#include "Store/TempDir.hpp"
#include "app/Support/Log.hpp"
#include "platform/SystemLog.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

using namespace wendlow;
namespace fs = std::filesystem;

namespace {
std::vector<float> tone(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = 0.5f * std::sin(static_cast<float>(i) * 0.3f);
    return v;
}
std::vector<float> zeros(std::size_t n) { return std::vector<float>(n, 0.0f); }
std::vector<float> concat(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
}  // namespace

TEST(RecordingStore, TightenedLeavesShortOrSilentAudioAlone) {
    EXPECT_EQ(RecordingStore::tightened(tone(3200), 16000).size(), 3200u);
    EXPECT_EQ(RecordingStore::tightened(zeros(48000), 16000).size(), 48000u);
    std::vector<float> quiet(32000, 0.002f);
    EXPECT_EQ(RecordingStore::tightened(quiet, 16000), quiet);
}

TEST(RecordingStore, TightenedTrimsEdgesAndShortensLongPauses) {
    const auto in = concat({zeros(16000), tone(16000), zeros(48000), tone(16000), zeros(16000)});
    const auto out = RecordingStore::tightened(in, 16000);
    const auto expected = concat({zeros(3840), tone(16000), zeros(11200), tone(16000), zeros(3840)});
    ASSERT_EQ(out.size(), expected.size());
    // The second tone is copied from its own place in the input, so compare by position.
    EXPECT_TRUE(std::equal(out.begin() + 3840, out.begin() + 3840 + 16000, in.begin() + 16000));
    EXPECT_TRUE(std::equal(out.end() - 3840 - 16000, out.end() - 3840, in.begin() + 80000));
}

TEST(RecordingStore, PauseOfExactly75FramesStaysWhole) {
    for (std::size_t frames : {75u, 76u}) {
        const auto in = concat({tone(16000), zeros(frames * 320), tone(16000)});
        const auto out = RecordingStore::tightened(in, 16000);
        EXPECT_EQ(out.size(), frames == 75 ? in.size() : 32000u + 11200u) << frames;
    }
}

// The first 20 ms count like any others: a short sound at the very start keeps its place,
// with the pause after it.
TEST(RecordingStore, TightenedKeepsASoundInTheFirstFrame) {
    const auto in = concat({tone(320), zeros(16000), tone(16000), zeros(16000)});
    const auto out = RecordingStore::tightened(in, 16000);
    ASSERT_EQ(out.size(), 320u + 16000u + 16000u + 3840u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 320 + 16000 + 16000, in.begin()));
}

TEST(RecordingStore, TheNoiseFloorIsTheFifthOfTheFramesFromTheQuietEnd) {
    // 100 frames of 20 ms; sorted, the frame at index 20 (0.002) sets the threshold 4 x 0.002.
    // A floor read one frame lower (0.001) or higher (0.0045) moves where the speech starts.
    auto frames = [](std::size_t n, float v) { return std::vector<float>(n * 320, v); };
    const auto in = concat({frames(1, 0.006f), frames(20, 0.001f), frames(1, 0.012f), frames(1, 0.002f),
                            frames(27, 0.0045f), frames(50, 0.5f)});
    const auto out = RecordingStore::tightened(in, 16000);
    // Speech from frame 21 (0.012 > 0.008), kept from 12 frames before it.
    EXPECT_EQ(out, std::vector<float>(in.begin() + 9 * 320, in.end()));
}

TEST(RecordingStore, FileNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "Voice note.m4a"},
        {"?! ... ,", "Voice note.m4a"},
        {std::string(41, 'a'), "Voice note.m4a"},
        {"hello, world! this is a test of naming", "Hello world this is a test.m4a"},
        {"abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi", "Abcdefghi abcdefghi abcdefghi abcdefghi.m4a"},
        {"don't stop\u2019s co-op", "Don't stops coop.m4a"},
        {"über 2 cafés/bars", "Über 2 cafésbars.m4a"},
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(RecordingStore::fileName(text), name) << text;
}

TEST(RecordingStore, SaveWritesAnM4aAndLeavesNoPartialFile) {
    TempDir dir;
    RecordingStore store(dir.path / "Recordings", dir.path / "Drag");
    const auto id = platform::Uuid::random();
    EXPECT_FALSE(store.url(id));
    const auto file = store.save(tone(16000 * 2), id);
    EXPECT_EQ(file, dir.path / "Recordings" / (id.string() + ".m4a"));
    EXPECT_EQ(store.url(id), file);
    std::ifstream in(file, std::ios::binary);
    char header[8];
    in.read(header, 8);
    EXPECT_EQ(std::string(header + 4, 4), "ftyp");
    const auto size = fs::file_size(file);
    EXPECT_GT(size, 2000u);
    EXPECT_LT(size, 20000u) << "32 kbit/s is about 4 kB a second";
    const auto empty = store.save({}, platform::Uuid::random());
    EXPECT_TRUE(fs::exists(empty));
    for (const auto& e : fs::directory_iterator(store.folder()))
        EXPECT_EQ(e.path().extension(), ".m4a") << e.path();
}

TEST(RecordingStore, RecordingsAreEncodedAt32KilobitsASecond) {
    // Noise leaves the encoder no easy frames, so the file's size follows its bit rate.
    TempDir dir;
    RecordingStore store(dir.path / "Recordings", dir.path / "Drag");
    std::vector<float> noise(16000 * 8);
    std::uint32_t x = 12345;
    for (auto& v : noise) {
        x = x * 1664525u + 1013904223u;
        v = 0.3f * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
    }
    const auto file = store.save(noise, platform::Uuid::random());
    const double bitsPerSecond = static_cast<double>(fs::file_size(file)) * 8 / 8.0;
    EXPECT_GT(bitsPerSecond, 32000 * 0.85);
    EXPECT_LT(bitsPerSecond, 32000 * 1.15);
}

namespace {
// The length an MPEG-4 file states for its audio track (its "mdhd" box), in seconds.
double statedTrackSeconds(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = bytes.find("mdhd");
    if (at == std::string::npos || at + 36 > bytes.size()) return -1;
    auto big = [&](std::size_t pos, int n) {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[pos + static_cast<std::size_t>(i)]);
        return v;
    };
    const bool wide = bytes[at + 4] == 1;  // version 1 has 64-bit times
    const std::size_t scale = at + (wide ? 24 : 16);
    const double timescale = static_cast<double>(big(scale, 4));
    const double duration = static_cast<double>(big(scale + 4, wide ? 8 : 4));
    return timescale > 0 ? duration / timescale : -1;
}
}  // namespace

// A recording dragged into another application plays for as long as it was spoken there too.
TEST(RecordingStore, TheSavedFileStatesTheLengthOfItsSamples) {
    TempDir dir;
    RecordingStore store(dir.path / "Recordings", dir.path / "Drag");
    for (const std::size_t samples : {16000u, 16000u * 3}) {
        const double seconds = static_cast<double>(samples) / 16000.0;
        const double stated = statedTrackSeconds(store.save(tone(samples), platform::Uuid::random()));
        EXPECT_NEAR(stated, seconds, 0.15) << samples << " samples";
    }
}

// FFmpeg's notes while saving ("extension is not .m4a", "Qavg") reach the application's log,
// not the terminal.
TEST(RecordingStore, SavingWritesNothingToStandardError) {
    TempDir dir;
    RecordingStore store(dir.path / "Recordings", dir.path / "Drag");
    const auto since = std::chrono::system_clock::now();
    const auto errFile = dir.path / "stderr.txt";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ::dup2(fd, 2);
    ::close(fd);
    store.save(tone(16000), platform::Uuid::random());
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::ifstream in(errFile);
    const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(err.find("[ipod"), std::string::npos) << err;
    EXPECT_EQ(err.find("Qavg"), std::string::npos) << err;
    bool logged = false;
    for (const auto& e : platform::SystemLog::shared().entries(Log::subsystem, platform::SystemLog::Level::debug, since))
        if (e.category == "audio" && e.message.starts_with("ffmpeg: ")) logged = true;
    EXPECT_TRUE(logged);
}

TEST(RecordingStore, DragLinksPruneAndSize) {
    TempDir dir;
    RecordingStore store(dir.path / "Recordings", dir.path / "Drag");
    const auto a = store.save(tone(1600), platform::Uuid::random());
    const auto b = store.save(tone(1600), platform::Uuid::random());
    const auto link = store.dragLink(a, "Hello.m4a");
    ASSERT_TRUE(link);
    EXPECT_TRUE(fs::equivalent(*link, a));
    EXPECT_EQ(store.dragLink(a, "Hello.m4a"), link);
    store.dragLink(b, "Hello.m4a");
    EXPECT_TRUE(fs::equivalent(*link, b)) << "another recording under the same name replaces the link";
    EXPECT_FALSE(store.dragLink(a, "../escape.m4a"));
    store.cleanDragLinks();
    EXPECT_FALSE(fs::exists(store.dragFolder()));
    EXPECT_TRUE(fs::exists(a));

    { std::ofstream(store.folder() / "notes.txt") << "12345"; }
    const auto total = store.totalBytes();
    EXPECT_EQ(total, static_cast<std::int64_t>(fs::file_size(a) + fs::file_size(b) + 5));

    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(a, now - std::chrono::hours(24 * 8));
    fs::last_write_time(b, now - std::chrono::hours(24 * 6));
    fs::last_write_time(store.folder() / "notes.txt", now - std::chrono::hours(24 * 30));
    store.prune(0);
    store.prune(-3);
    EXPECT_TRUE(fs::exists(a));
    store.prune(7);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    EXPECT_TRUE(fs::exists(store.folder() / "notes.txt"));
    store.deleteAll();
    EXPECT_TRUE(fs::exists(store.folder()));
    EXPECT_EQ(store.totalBytes(), 0);
}

TEST(RecordingStore, PruningByOneDayKeepsOnlyTheLastDay) {
    TempDir dir;
    RecordingStore store(dir.path / "Recordings", dir.path / "Drag");
    const auto dayOld = store.save(tone(1600), platform::Uuid::random());
    const auto fresh = store.save(tone(1600), platform::Uuid::random());
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(dayOld, now - std::chrono::hours(25));
    fs::last_write_time(fresh, now - std::chrono::hours(23));
    store.prune(1);
    EXPECT_FALSE(fs::exists(dayOld)) << "a recording older than one day goes at a one-day limit";
    EXPECT_TRUE(fs::exists(fresh));
}

// Each prune that removes recordings says how many and at which age; one that removes none is silent.
TEST(RecordingStore, PruningLogsHowManyRecordingsWent) {
    TempDir dir;
    RecordingStore store(dir.path / "Recordings", dir.path / "Drag");
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 3; ++i)
        fs::last_write_time(store.save(tone(1600), platform::Uuid::random()), now - std::chrono::hours(24 * (i == 2 ? 1 : 9)));
    auto pruneLines = [](std::chrono::system_clock::time_point since) {
        std::vector<std::string> lines;
        for (const auto& e : platform::SystemLog::shared().entries(Log::subsystem, platform::SystemLog::Level::info, since))
            if (e.category == "app" && e.message.starts_with("pruned ")) lines.push_back(e.message);
        return lines;
    };
    auto since = std::chrono::system_clock::now();
    store.prune(7);
    EXPECT_EQ(pruneLines(since), (std::vector<std::string>{"pruned 2 recordings older than 7 days"}));
    since = std::chrono::system_clock::now();
    store.prune(7);
    EXPECT_TRUE(pruneLines(since).empty());
}
