#include "app/Store/RecordingStore.hpp"

#include "Store/TempDir.hpp"
#include "app/Support/Log.hpp"
#include "platform/SystemLog.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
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
    bool logged = false, verbose = false;
    for (const auto& e : platform::SystemLog::shared().entries(Log::subsystem, platform::SystemLog::Level::debug, since))
        if (e.category == "audio" && e.message.starts_with("ffmpeg: ")) {
            logged = true;
            EXPECT_EQ(e.level, platform::SystemLog::Level::debug) << e.message;
            if (e.message.find("Statistics: ") != std::string::npos) verbose = true;  // FFmpeg's verbose level
            EXPECT_FALSE(e.message.ends_with("\n") || e.message.ends_with("\r") || e.message.ends_with(" ")) << e.message;
        }
    EXPECT_TRUE(logged);
    EXPECT_TRUE(verbose) << "notes down to FFmpeg's verbose level are kept";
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

#include "speech/Shared/Audio/AudioConverter.hpp"

namespace recording_store_test {
std::string fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
std::uint64_t bigEndian(const std::string& bytes, std::size_t pos, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(bytes.at(pos + static_cast<std::size_t>(i)));
    return v;
}
// What the "esds" box of an MPEG-4 audio file declares: the decoder configuration's
// maximum and average bit rates and, from the AAC configuration, the sample rate and channels.
struct DeclaredAudio {
    std::uint64_t maxBitRate = 0, avgBitRate = 0;
    int sampleRate = 0, channels = 0;
};
std::optional<DeclaredAudio> declaredAudio(const fs::path& file) {
    const std::string bytes = fileBytes(file);
    const auto at = bytes.find("esds");
    if (at == std::string::npos) return std::nullopt;
    std::size_t pos = at + 8;  // past the box type, version and flags
    auto descriptor = [&](int tag) -> bool {
        if (static_cast<unsigned char>(bytes.at(pos)) != tag) return false;
        ++pos;
        while (static_cast<unsigned char>(bytes.at(pos)) & 0x80) ++pos;  // length bytes
        ++pos;
        return true;
    };
    if (!descriptor(0x03)) return std::nullopt;
    const auto flags = static_cast<unsigned char>(bytes.at(pos + 2));
    pos += 3 + ((flags & 0x80) ? 2 : 0) + ((flags & 0x20) ? 2 : 0);
    if (!descriptor(0x04)) return std::nullopt;
    DeclaredAudio d;
    d.maxBitRate = bigEndian(bytes, pos + 5, 4);
    d.avgBitRate = bigEndian(bytes, pos + 9, 4);
    pos += 13;
    if (!descriptor(0x05)) return std::nullopt;
    const auto config = bigEndian(bytes, pos, 2);  // object type (5 bits), rate index (4), channels (4)
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    const auto index = (config >> 7) & 0xF;
    d.sampleRate = index < 13 ? rates[index] : -1;
    d.channels = static_cast<int>((config >> 3) & 0xF);
    return d;
}
}  // namespace recording_store_test


namespace recording_store_test {
// Constant-level 20 ms frames, in order: (number of frames, level).
std::vector<float> levelFrames(std::initializer_list<std::pair<std::size_t, float>> runs) {
    std::vector<float> out;
    for (const auto& [count, level] : runs) out.insert(out.end(), count * 320, level);
    return out;
}
// The media length of the file's audio track ("mdhd") less the encoder delay its edit list
// ("elst") skips: the samples a player plays.
std::int64_t playableSamples(const fs::path& file) {
    const std::string bytes = fileBytes(file);
    const auto mdhd = bytes.find("mdhd"), elst = bytes.find("elst");
    if (mdhd == std::string::npos || elst == std::string::npos) return -1;
    const bool wide = bytes.at(mdhd + 4) == 1;
    const auto duration = bigEndian(bytes, mdhd + (wide ? 28 : 20), wide ? 8 : 4);
    const bool wideList = bytes.at(elst + 4) == 1;
    const auto mediaTime = bigEndian(bytes, elst + 12 + (wideList ? 8 : 4), wideList ? 8 : 4);
    return static_cast<std::int64_t>(duration) - static_cast<std::int64_t>(mediaTime);
}
int openFileDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}
}  // namespace recording_store_test

// T = max(0.003, min(4 x P20, P80 / 6)) over 100 frames, read from where the speech starts: the
// first frame louder than T, kept from 12 frames before it. Each case has frames just below and
// above T, so a floor or speech level read one index off, or another factor, moves the start.
TEST(RecordingStore, TheThresholdIsFourTimesTheFloorButNoMoreThanASixthOfTheSpeech) {
    using recording_store_test::levelFrames;
    struct Case {
        const char* what;
        std::vector<float> in;
        std::size_t firstLoud;
    };
    const Case cases[] = {
        // P20 = 0.002 (sorted index 20), P80 = 0.5: T = 0.008. The frame at exactly 0.008 is not louder.
        {"floor", levelFrames({{20, 0.001f}, {9, 0.002f}, {1, 0.008f}, {1, 0.007f}, {1, 0.009f}, {1, 0.011f}, {67, 0.5f}}),
         31},
        // P20 = 0.01, P80 = 0.12 (sorted index 80, between 0.11 and 0.13): T = 0.02.
        {"speech", levelFrames({{20, 0.001f}, {53, 0.01f}, {1, 0.015f}, {1, 0.0175f}, {1, 0.019f}, {1, 0.021f},
                                {1, 0.023f}, {1, 0.026f}, {1, 0.11f}, {1, 0.12f}, {1, 0.13f}, {18, 0.5f}}),
         76},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.in.size(), 100u * 320u) << c.what;
        const auto out = RecordingStore::tightened(c.in, 16000);
        EXPECT_EQ(out.size(), c.in.size() - (c.firstLoud - 12) * 320) << c.what;
        EXPECT_EQ(out, std::vector<float>(c.in.begin() + static_cast<std::ptrdiff_t>((c.firstLoud - 12) * 320), c.in.end()))
            << c.what;
    }
}

// With digital silence around it, a hum of 0.0028 RMS is below the floor of 0.003 and is cut
// like silence; a sound of 0.0033 RMS is kept with its margins.
TEST(RecordingStore, AHumBelowTheAbsoluteFloorIsSilence) {
    const auto in = recording_store_test::levelFrames({{50, 0.0f}, {50, 0.0028f}, {50, 0.0f}, {50, 0.0033f}, {50, 0.0f}});
    const auto out = RecordingStore::tightened(in, 16000);
    EXPECT_EQ(out, std::vector<float>(in.begin() + 138 * 320, in.begin() + 212 * 320));
}

// The leading margin never reaches before the first sample: speech from the 12th or 13th frame
// keeps everything before it.
TEST(RecordingStore, TheLeadingMarginStopsAtTheFirstSample) {
    for (std::size_t silent : {11u, 12u}) {
        const auto in = concat({zeros(silent * 320), tone(16000), zeros(16000)});
        const auto out = RecordingStore::tightened(in, 16000);
        EXPECT_EQ(out, std::vector<float>(in.begin(), in.end() - 16000 + 3840)) << silent << " silent frames";
    }
}

// A last frame shorter than 20 ms (here one sample) is measured and kept like the others.
TEST(RecordingStore, TheShortLastFrameIsKept) {
    const auto in = concat({zeros(16000), tone(16001)});
    const auto out = RecordingStore::tightened(in, 16000);
    EXPECT_EQ(out, std::vector<float>(in.begin() + 16000 - 3840, in.end()));
}

TEST(RecordingStore, FileNamesCountCharactersAsSeenAndKeepEveryLetterAndNumber) {
    const std::string forty(40, 'a');
    const std::string fortyWithAnAccent = std::string(39, 'a') + "e\u0301";  // 41 code points, 40 characters
    const std::pair<std::string, std::string> cases[] = {
        {forty, "A" + forty.substr(1) + ".m4a"},
        {fortyWithAnAccent + " more", "A" + fortyWithAnAccent.substr(1) + ".m4a"},
        {"cafe\u0301 au lait", "Cafe\u0301 au lait.m4a"},                       // a combining mark
        {"chapter \u216B \u00BD\u00B2", "Chapter \u216B \u00BD\u00B2.m4a"},   // letter and other numbers
        {"stra\u00DFe", "Stra\u00DFe.m4a"},
        {"\u00DFig", "SSig.m4a"},  // upper-casing may give more than one character
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(RecordingStore::fileName(text), name) << text;
}

TEST(RecordingStore, DragLinksOnlyUnderASingleNameInsideTheDragFolder) {
    TempDir dir;
    RecordingStore store(dir.path / "Recordings", dir.path / "Drag");
    const auto a = store.save(tone(1600), platform::Uuid::random());
    const auto bytes = recording_store_test::fileBytes(a);
    for (const char* name : {"", ".", "..", "a/b.m4a"}) {
        EXPECT_FALSE(store.dragLink(a, name)) << '"' << name << '"';
        EXPECT_TRUE(fs::is_directory(store.dragFolder())) << '"' << name << '"';
    }
    EXPECT_TRUE(fs::is_empty(store.dragFolder()));
    EXPECT_EQ(recording_store_test::fileBytes(a), bytes);
}

// The caches folder may sit on another file system than the recordings (no hard link there):
// the drag file is then a copy, replaced like a link when another recording takes the name.
TEST(RecordingStore, ADragLinkThatCannotBeAHardLinkIsACopy) {
    TempDir dir;
    const fs::path shm = "/dev/shm";
    const fs::path drag = (fs::is_directory(shm) ? shm : dir.path) /
                          ("wendlow-drag-" + std::to_string(::getpid()) + "-" + platform::Uuid::random().string());
    struct RemovedAtTheEnd {
        fs::path path;
        ~RemovedAtTheEnd() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } removed{drag};
    RecordingStore store(dir.path / "Recordings", drag);
    const auto a = store.save(tone(1600), platform::Uuid::random());
    const auto b = store.save(tone(3200), platform::Uuid::random());
    const auto link = store.dragLink(a, "Hello.m4a");
    ASSERT_TRUE(link);
    EXPECT_EQ(*link, drag / "Hello.m4a");
    EXPECT_EQ(recording_store_test::fileBytes(*link), recording_store_test::fileBytes(a));
    EXPECT_EQ(store.dragLink(b, "Hello.m4a"), link);
    EXPECT_EQ(recording_store_test::fileBytes(*link), recording_store_test::fileBytes(b));
    EXPECT_TRUE(fs::exists(a));
    store.cleanDragLinks();
    EXPECT_FALSE(fs::exists(drag));
}

// The cutoff is the moment exactly that many days of 86,400 s back: half a second on either side decides.
TEST(RecordingStore, PruningCutsOffExactlyThatManyDaysBack) {
    TempDir dir;
    RecordingStore store(dir.path / "Recordings", dir.path / "Drag");
    const auto now = std::chrono::system_clock::now();
    auto writtenAt = [&](const fs::path& file, std::chrono::system_clock::time_point when) {
        fs::last_write_time(file, fs::file_time_type::clock::now() +
                                      std::chrono::duration_cast<fs::file_time_type::duration>(when - std::chrono::system_clock::now()));
    };
    using std::chrono::milliseconds;
    for (long days : {1L, 3L}) {
        const auto justOlder = store.save(tone(1600), platform::Uuid::random());
        const auto justYounger = store.save(tone(1600), platform::Uuid::random());
        const auto limit = std::chrono::seconds(days * 86400);
        writtenAt(justOlder, now - limit - milliseconds(500));
        writtenAt(justYounger, now - limit + milliseconds(500));
        store.prune(days, now);
        EXPECT_FALSE(fs::exists(justOlder)) << days;
        EXPECT_TRUE(fs::exists(justYounger)) << days;
        store.deleteAll();
    }
}

TEST(RecordingStore, TotalBytesOfAMissingFolderOrOfFoldersInIt) {
    TempDir dir;
    RecordingStore missing(dir.path / "nothing here", dir.path / "Drag");
    EXPECT_EQ(missing.totalBytes(), 0);
    RecordingStore store(dir.path / "Recordings", dir.path / "Drag");
    fs::create_directories(store.folder() / "sub");
    { std::ofstream(store.folder() / "sub" / "inner.txt") << "123456789"; }
    { std::ofstream(store.folder() / "notes.txt") << "12345"; }
    EXPECT_EQ(store.totalBytes(), 5) << "only the files directly in the folder count";
}

// A recording that cannot be put in place throws, and leaves neither a partial file nor a recording.
TEST(RecordingStore, ASaveThatCannotBeRenamedIntoPlaceThrowsAndLeavesNoPartialFile) {
    TempDir dir;
    RecordingStore store(dir.path / "Recordings", dir.path / "Drag");
    const auto id = platform::Uuid::random();
    fs::create_directories(store.location(id) / "in the way");
    EXPECT_THROW(store.save(tone(16000), id), AudioFileError);
    EXPECT_TRUE(fs::is_directory(store.location(id) / "in the way")) << "what was there is kept";
    for (const auto& e : fs::directory_iterator(store.folder())) EXPECT_EQ(e.path(), store.location(id));
}

namespace recording_store_test {
// Files of this process cannot grow past `bytes` while it lives (a full disk).
struct FullDisk {
    explicit FullDisk(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    rlimit saved{};
    void (*previous)(int) = nullptr;
};
}  // namespace recording_store_test

TEST(RecordingStore, ASaveOnAFullDiskThrowsAndLeavesNoPartialFile) {
    TempDir dir;
    RecordingStore store(dir.path / "Recordings", dir.path / "Drag");
    const auto id = platform::Uuid::random();
    fs::create_directories(store.folder());
    {
        recording_store_test::FullDisk full(2048);
        try {
            store.save(tone(16000 * 4), id);
            ADD_FAILURE() << "a write past the disk's end was reported as saved";
        } catch (const AudioFileError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("The recording could not be written", 0), 0u) << e.what();
        }
    }
    EXPECT_FALSE(store.url(id));
    EXPECT_TRUE(fs::is_empty(store.folder()));
}

// The file says what it holds: AAC at 16,000 Hz, one channel, and the 32,000 bit/s it was
// encoded at as its maximum rate (a quiet recording stays below it, so that is the encoder's setting).
TEST(RecordingStore, TheFileDeclares16kHzMonoAt32KilobitsASecond) {
    TempDir dir;
    RecordingStore store(dir.path / "Recordings", dir.path / "Drag");
    const auto quiet = recording_store_test::declaredAudio(store.save(zeros(16000), platform::Uuid::random()));
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->maxBitRate, 32000u);
    EXPECT_LT(quiet->avgBitRate, 32000u);
    EXPECT_EQ(quiet->sampleRate, 16000);
    EXPECT_EQ(quiet->channels, 1);
    const auto spoken = recording_store_test::declaredAudio(store.save(tone(16000), platform::Uuid::random()));
    ASSERT_TRUE(spoken);
    EXPECT_EQ(spoken->sampleRate, 16000);
    EXPECT_EQ(spoken->channels, 1);
}

// Every sample saved is in the file and nothing more: a player plays exactly as many samples,
// whatever the count's place in the encoder's 1,024-sample frames.
TEST(RecordingStore, TheFilePlaysExactlyTheSavedSamples) {
    TempDir dir;
    RecordingStore store(dir.path / "Recordings", dir.path / "Drag");
    for (const std::size_t n : {1600u, 16000u, 16001u, 20480u}) {
        const auto file = store.save(tone(n), platform::Uuid::random());
        EXPECT_EQ(recording_store_test::playableSamples(file), static_cast<std::int64_t>(n)) << n;
    }
}

TEST(RecordingStore, SavingLeavesNoFileOpen) {
    TempDir dir;
    RecordingStore store(dir.path / "Recordings", dir.path / "Drag");
    store.save(tone(1600), platform::Uuid::random());  // whatever the first save sets up once
    const int before = recording_store_test::openFileDescriptors();
    for (int i = 0; i < 3; ++i) store.save(tone(3200), platform::Uuid::random());
    const auto id = platform::Uuid::random();
    fs::create_directories(store.location(id) / "in the way");
    EXPECT_THROW(store.save(tone(3200), id), AudioFileError);
    EXPECT_EQ(recording_store_test::openFileDescriptors(), before);
}

#include "app/Store/AacWriter.hpp"

// An encoder that refuses its settings fails the write with FFmpeg's reason logged as an error.
TEST(RecordingStore, AnEncoderThatRefusesItsSettingsFailsTheWriteAndLogsWhy) {
    TempDir dir;
    const auto since = std::chrono::system_clock::now();
    try {
        writeAac(dir.path / "odd.m4a", tone(1600), 12345, 32000);
        ADD_FAILURE() << "an unsupported sample rate was written";
    } catch (const AudioFileError& e) {
        EXPECT_EQ(std::string(e.what()), "The recording could not be written: cannot open the AAC encoder");
    }
    bool loggedAsError = false;
    for (const auto& e : platform::SystemLog::shared().entries(Log::subsystem, platform::SystemLog::Level::error, since))
        if (e.category == "audio" && e.message.starts_with("ffmpeg: ")) loggedAsError = true;
    EXPECT_TRUE(loggedAsError);
}

// Asked again for the same recording under the same name, the drag link is returned as it is:
// nothing in the drag folder is removed or made again (its modification time stays).
TEST(RecordingStore, ADragLinkAskedForAgainIsNotMadeAgain) {
    TempDir dir;
    RecordingStore store(dir.path / "Recordings", dir.path / "Drag");
    const auto a = store.save(tone(1600), platform::Uuid::random());
    const auto link = store.dragLink(a, "Hello.m4a");
    ASSERT_TRUE(link);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    fs::last_write_time(store.dragFolder(), old);
    EXPECT_EQ(store.dragLink(a, "Hello.m4a"), link);
    EXPECT_EQ(fs::last_write_time(store.dragFolder()), old);
    EXPECT_TRUE(fs::equivalent(*link, a));
}
