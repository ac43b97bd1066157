// The indicator's debug "audio" preview needs a recording to offer; it is never one of the
// user's dictations, so it stays out of the Recordings folder.

#include "ControllerHarness.hpp"
#include "Store/TempDir.hpp"
#include "app/App/ControllerAdapters.hpp"
#include "app/Store/RecordingStore.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace wendlow::test {
namespace {

namespace fs = std::filesystem;

std::size_t filesIn(const fs::path& folder) {
    if (!fs::exists(folder)) return 0;
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file();
    return n;
}

TEST(PreviewRecording, WrittenBesideTheDragLinksAndReplacedByTheNext) {
    TempDir dir;
    const RecordingStore store(dir.path / "data" / "Recordings", dir.path / "cache" / "Wendlow" / "Drag");
    RecordingStorePort port(store);
    const auto first = port.savePreview(std::vector<float>(16000, 0.0f));
    ASSERT_TRUE(first);
    EXPECT_TRUE(fs::exists(*first));
    EXPECT_EQ(first->parent_path(), dir.path / "cache" / "Wendlow" / "Preview");
    EXPECT_EQ(first->extension(), ".m4a");
    const auto second = port.savePreview(std::vector<float>(16000, 0.0f));
    ASSERT_TRUE(second);
    EXPECT_TRUE(fs::exists(*second));
    EXPECT_FALSE(fs::exists(*first)) << "a preview replaces the one before it";
    EXPECT_EQ(filesIn(second->parent_path()), 1u);
    EXPECT_EQ(filesIn(store.folder()), 0u);
}

TEST(PreviewRecording, TheAudioPreviewKeepsNoRecording) {
    Harness h;
    h.controller->preview("audio");
    h.settle();
    EXPECT_EQ(h.phase(), AppState::Phase::done(DictationController::sampleText));
    EXPECT_EQ(h.recordings->savedSamples, 0u) << "nothing is saved as a dictation's recording";
    EXPECT_EQ(h.recordings->previews, 1);
    // One second of silence at 16 kHz, named like a dictation of the sample text.
    EXPECT_EQ(h.recordings->previewSamples, std::vector<float>(16000, 0.0f));
    EXPECT_EQ(h.state.lastAudioName.get(), "Take.m4a");
    EXPECT_EQ(h.state.lastAudio.get(), std::filesystem::path("/previews/preview.m4a"));
}

}  // namespace
}  // namespace wendlow::test
