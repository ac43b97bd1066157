#include "speech/Shared/Download/DomainError.hpp"
#include "speech/Shared/Download/FileDownloader.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "speech/Shared/Download/RetryPolicy.hpp"
#include "support/HubFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <map>
#include <set>

#include <atomic>
#include <mutex>

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

const std::string kNemotron = "Brenvale/nemotron-speech-streaming-en-0.6b-coreml";
const std::string kVad = "Brenvale/silero-vad-coreml";
const std::string kVadModel = "silero-vad-unified-256ms-v6.2.1.mlmodelc";

class ModelHubTest : public HubFixture {
protected:
    fs::path models() const { return home.path() / "models"; }

    // A compiled model folder on the hub: its core file and one weight file.
    void addModel(const std::string& repo, const std::string& folder, const std::string& weights) {
        hub.addFile(repo, folder + "/coremldata.bin", "core:" + folder);
        hub.addFile(repo, folder + "/weights/weight.bin", weights);
    }

    void addVad(const std::string& weights = "good-weights") { addModel(kVad, kVadModel, weights); }

    // A loader that accepts a model only when its weights are good, and counts its calls.
    ModelLoadFunction fakeLoader() {
        return [this](const fs::path& folder, const ModelConfiguration& configuration) -> LoadedModel {
            ++loads;
            lastUnits = configuration.computeUnits;
            lastThreads = configuration.threadCount;
            lastSpin = configuration.spinWhilePredicting;
            if (readFile(folder / "weights" / "weight.bin") != "good-weights")
                throw DomainError("com.apple.CoreML", 0, "Failed to load model at " + folder.filename().string());
            return nullptr;
        };
    }

    int countLogged(const std::string& text) const {
        int n = 0;
        for (const auto& m : logged("DownloadUtils"))
            if (m.find(text) != std::string::npos) ++n;
        return n;
    }

    std::atomic<int> loads{0};
    ComputeUnits lastUnits = ComputeUnits::all;
    int lastThreads = -1;
    bool lastSpin = false;
};

}  // namespace

TEST_F(ModelHubTest, NestedModelFoldersAndPagedListingsLandAtTheirLocalPathsAndASecondRunStaysOffline) {
    const std::string sub = "nemotron_coreml_560ms/";
    for (const char* m : {"preprocessor.mlmodelc", "encoder/encoder_int8.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc",
                          "decoder_joint.mlmodelc"})
        addModel(kNemotron, sub + m, "w:" + std::string(m));
    hub.addFile(kNemotron, sub + "tokenizer.json", "{\"tokens\":[]}");
    hub.addFile(kNemotron, sub + "notes.md", "not needed");
    hub.addFile(kNemotron, sub + "encoder/encoder_fp16.mlmodelc/coremldata.bin", "other precision");
    hub.addFile(kNemotron, "metadata.json", "{\"meta\":1}");
    hub.addFile(kNemotron, "README.md", "the repository's own notes");
    hub.addFile(kNemotron, "nemotron_coreml_1120ms/tokenizer.json", "other chunk size");
    hub.setPageSize(2);

    std::vector<DownloadProgress> progress;
    std::mutex progressMutex;
    const NameSet required = ModelNames::getRequiredModelNames(Repo::nemotronStreaming560);
    auto load = [&] { return 7; };
    EXPECT_EQ(ModelHub::loadWithRecovery<int>(Repo::nemotronStreaming560, models(), required, std::nullopt, {},
                                              [&](const DownloadProgress& p) {
                                                  std::lock_guard lock(progressMutex);
                                                  progress.push_back(p);
                                              },
                                              load),
              7);
    const fs::path local = models() / "nemotron-streaming" / "560ms";
    EXPECT_EQ(readFile(local / "encoder/encoder_int8.mlmodelc/weights/weight.bin"), "w:encoder/encoder_int8.mlmodelc");
    EXPECT_EQ(readFile(local / "joint.mlmodelc/coremldata.bin"), "core:" + sub + "joint.mlmodelc");
    EXPECT_EQ(readFile(local / "tokenizer.json"), "{\"tokens\":[]}");
    EXPECT_EQ(readFile(local / "metadata.json"), "{\"meta\":1}");
    EXPECT_FALSE(fs::exists(local / "notes.md"));
    EXPECT_FALSE(fs::exists(local / "README.md")) << "only required files are taken from the root";
    EXPECT_EQ(hub.countRequests("resolve/main/README.md"), 0);
    EXPECT_FALSE(fs::exists(local / "encoder/encoder_fp16.mlmodelc"));
    EXPECT_FALSE(fs::exists(local / "nemotron_coreml_560ms"));
    EXPECT_EQ(hub.countRequests("resolve/main/nemotron_coreml_1120ms"), 0);
    EXPECT_GT(hub.countRequests("?cursor="), 0) << "the listing was paged";

    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().phase, DownloadPhase::listing());
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].fractionCompleted, progress[i - 1].fractionCompleted);
    EXPECT_DOUBLE_EQ(progress.back().fractionCompleted, 0.5);

    const auto before = hub.requests().size();
    EXPECT_EQ(ModelHub::loadWithRecovery<int>(Repo::nemotronStreaming560, models(), required, std::nullopt, {}, {}, load), 7);
    EXPECT_EQ(hub.requests().size(), before) << "everything is cached: no request";
    EXPECT_TRUE(loggedContains("DownloadUtils", "Found nemotron-streaming/560ms locally, no download needed"));
}

TEST_F(ModelHubTest, ASubPathHoldingEveryRequiredFileNeedsNoRootListing) {
    const std::string sub = "nemotron_coreml_560ms/";
    for (const char* m : {"preprocessor.mlmodelc", "encoder/encoder_int8.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc",
                          "decoder_joint.mlmodelc"})
        addModel(kNemotron, sub + m, "w");
    hub.addFile(kNemotron, sub + "tokenizer.json", "{\"tokens\":[]}");
    hub.addFile(kNemotron, sub + "metadata.json", "{\"meta\":560}");
    hub.addFile(kNemotron, "metadata.json", "{\"meta\":0}");
    const NameSet required = ModelNames::getRequiredModelNames(Repo::nemotronStreaming560);
    EXPECT_EQ(ModelHub::loadWithRecovery<int>(Repo::nemotronStreaming560, models(), required, std::nullopt, {}, {},
                                              [] { return 7; }),
              7);
    EXPECT_EQ(readFile(models() / "nemotron-streaming" / "560ms" / "metadata.json"), "{\"meta\":560}");
    for (const auto& r : hub.requests())
        EXPECT_FALSE(r.path.size() >= 10 && r.path.compare(r.path.size() - 10, 10, "/tree/main") == 0)
            << "the root was listed: " << r.target;
}

TEST_F(ModelHubTest, IncludeRule) {
    const auto rule = ModelHub::repoIncludeRule(std::nullopt, {"Encoder.mlmodelc/", "vocab.json/"});
    EXPECT_TRUE(rule("Encoder.mlmodelc", true));
    EXPECT_TRUE(rule("Encoder.mlmodelc/weights/weight.bin", false));
    EXPECT_FALSE(rule("Encoder.mlmodelcX", true));
    EXPECT_TRUE(rule("vocab.json", false));
    EXPECT_TRUE(rule("readme.txt", false));
    EXPECT_FALSE(rule("extra.bin", false));
    const auto nested = ModelHub::repoIncludeRule(std::nullopt, {"a/b/M.mlmodelc/"});
    EXPECT_TRUE(nested("a", true));
    EXPECT_TRUE(nested("a/b", true));
    EXPECT_FALSE(nested("a/c", true));
    const auto sub = ModelHub::repoIncludeRule("160ms", {"160ms/Encoder.mlmodelc/", "160ms/vocab.json/"});
    EXPECT_TRUE(sub("160ms", true));
    EXPECT_TRUE(sub("160ms/Encoder.mlmodelc/coremldata.bin", false));
    EXPECT_TRUE(sub("160ms/vocab.json", false));
    EXPECT_FALSE(sub("160ms/notes.md", false));
    EXPECT_FALSE(sub("320ms/vocab.json", false));
    // A sub-path two folders deep: its parent folder leads to the patterns.
    const auto deep = ModelHub::repoIncludeRule("optimized/ami", {"optimized/ami/M.mlmodelc/"});
    EXPECT_TRUE(deep("optimized", true));
    EXPECT_FALSE(deep("other", true));
    const auto all = ModelHub::repoIncludeRule(std::nullopt, {});
    EXPECT_TRUE(all("anything/at/all.bin", false));
    // A sub-folder without model names: every folder below it, none beside it.
    const auto whole = ModelHub::repoIncludeRule("160ms", {});
    EXPECT_TRUE(whole("160ms", true));
    EXPECT_TRUE(whole("160ms/Encoder.mlmodelc", true));
    EXPECT_TRUE(whole("160ms/extra", true));
    EXPECT_FALSE(whole("320ms", true));
    EXPECT_FALSE(whole("160msX", true));
}

TEST_F(ModelHubTest, AListedPathNeverLeavesTheRepositoryFolder) {
    addVad();
    const fs::path outside = models() / "escaped.json";
    hub.setScript([](const FakeHub::Request& r, FakeHub::Reply& reply) {
        if (r.path.find("/tree/main") != std::string::npos && r.path.find(".mlmodelc") == std::string::npos)
            reply.body = R"([{"type":"file","path":"../escaped.json","size":3},
                             {"type":"directory","path":")" + kVadModel + R"("}])";
    });
    EXPECT_THROW(ModelHub::download(Repo::vad, models()), DownloadError);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ(hub.countRequests("escaped"), 0);

    hub.setScript([](const FakeHub::Request& r, FakeHub::Reply& reply) {
        if (r.path.find("/tree/main/sub") != std::string::npos)
            reply.body = R"([{"type":"file","path":"sub/ok.bin","size":1},{"type":"file","path":"sub/../../escape.bin","size":1}])";
    });
    EXPECT_THROW(ModelHub::download(Repo::vad, "sub", models() / "into", DownloadConfig{}), DownloadError);
    EXPECT_FALSE(fs::exists(models() / "escape.bin"));
    EXPECT_EQ(hub.countRequests("/resolve/main/"), 0) << "destinations are checked before any transfer";
}

TEST_F(ModelHubTest, SubFolderDownloadsRunUpToTheWindowAtOnce) {
    for (int i = 0; i < 10; ++i) hub.addFile(kVad, "voices/v" + std::to_string(i) + ".bin", payload(100, i + 1));
    std::atomic<int> served{0};
    hub.setScript([&](const FakeHub::Request& r, FakeHub::Reply& reply) {
        if (r.path.find("/resolve/main/") != std::string::npos && served++ < 4) reply.waitForConcurrent = 4;
    });
    DownloadConfig config;
    config.maxConcurrentFiles = 4;
    std::vector<double> fractions;
    std::mutex m;
    ModelHub::download(Repo::vad, "voices", models() / "vad", config, [&](const DownloadProgress& p) {
        std::lock_guard lock(m);
        fractions.push_back(p.fractionCompleted);
    }, {}, sessionConfiguration());
    EXPECT_EQ(hub.maxConcurrentTransfers(), 4);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(readFile(models() / "vad" / "voices" / ("v" + std::to_string(i) + ".bin")), payload(100, i + 1));
    for (std::size_t i = 1; i < fractions.size(); ++i) EXPECT_GE(fractions[i], fractions[i - 1]);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    // Every fifth file and the last are logged.
    const auto lines = logged("DownloadUtils");
    for (const auto& [done, shown] : std::vector<std::pair<int, bool>>{{5, true}, {6, false}, {10, true}})
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Downloaded " + std::to_string(done) + "/10 voices files"),
                  shown ? 1 : 0)
            << done;
}

TEST_F(ModelHubTest, SubFolderWithTwoFilesAndAWindowOfFourRunsBothAtOnce) {
    for (int i = 0; i < 2; ++i) hub.addFile(kVad, "voices/v" + std::to_string(i) + ".bin", payload(100, i + 1));
    hub.setScript([](const FakeHub::Request&, FakeHub::Reply& reply) { reply.waitForConcurrent = 2; });
    ModelHub::download(Repo::vad, "voices", models(), DownloadConfig{});
    EXPECT_EQ(hub.maxConcurrentTransfers(), 2);
    EXPECT_TRUE(loggedContains("DownloadUtils", "Downloaded 2/2 voices files"));
    EXPECT_TRUE(loggedContains("DownloadUtils", "Downloaded voices from silero-vad"));
}

TEST_F(ModelHubTest, WholeRepositoryCountLines) {
    for (int i = 0; i < 25; ++i) hub.addFile(kVad, "f" + std::to_string(100 + i) + ".json", "{}");
    addVad();
    writeFile(models() / "silero-vad" / "f109.json", "{}");  // the 10th listed file is already there
    ModelHub::download(Repo::vad, models());
    const auto lines = logged("DownloadUtils");
    auto has = [&](const std::string& t) { return std::find(lines.begin(), lines.end(), t) != lines.end(); };
    EXPECT_TRUE(has("Found 27 files to download"));
    EXPECT_FALSE(has("Downloaded 10/27 files"));
    EXPECT_TRUE(has("Downloaded 20/27 files"));
    EXPECT_TRUE(has("Downloaded 27/27 files"));
    EXPECT_TRUE(has("Downloaded all required models for silero-vad"));
}

TEST_F(ModelHubTest, SubFolderWindowOfZeroRunsOneAtATimeAndSkipsWhatThePredicateRefuses) {
    for (int i = 0; i < 3; ++i) hub.addFile(kVad, "voices/v" + std::to_string(i) + ".bin", payload(50, i + 1));
    hub.addFile(kVad, "voices/old/x.bin", "x");
    DownloadConfig config;
    config.maxConcurrentFiles = 0;
    ModelHub::download(Repo::vad, "voices", models(), config, {}, [](const std::string& p) { return p == "voices/old"; });
    EXPECT_EQ(hub.maxConcurrentTransfers(), 1);
    EXPECT_EQ(hub.countRequests("voices/old"), 0);
    EXPECT_TRUE(fs::exists(models() / "voices" / "v2.bin"));
}

TEST_F(ModelHubTest, SubFolderFailureStopsTheOthers) {
    for (int i = 0; i < 6; ++i) hub.addFile(kVad, "voices/v" + std::to_string(i) + ".bin", payload(50, i + 1));
    hub.setScript([](const FakeHub::Request& r, FakeHub::Reply& reply) {
        if (r.path.find("v0.bin") != std::string::npos) reply.status = 404;
    });
    DownloadConfig config;
    config.maxConcurrentFiles = 1;
    EXPECT_THROW(ModelHub::download(Repo::vad, "voices", models(), config), DownloadError);
    EXPECT_EQ(hub.countRequests("/resolve/main/"), 1);
}

TEST_F(ModelHubTest, ACorruptModelLeadsToExactlyOnePurgeAndOneRedownload) {
    addVad();
    writeFile(models() / "silero-vad" / kVadModel / "coremldata.bin", "core");
    writeFile(models() / "silero-vad" / kVadModel / "weights" / "weight.bin", "corrupt!");
    const auto loaded = ModelHub::loadModels(Repo::vad, {kVadModel}, models(), ComputeUnits::cpuOnly, std::nullopt, {},
                                             {}, fakeLoader());
    EXPECT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loads.load(), 2);
    EXPECT_EQ(lastUnits, ComputeUnits::cpuOnly);
    EXPECT_EQ(hub.countRequests("weights/weight.bin"), 1);
    EXPECT_EQ(countLogged("Replaced the published files of "), 1);
    EXPECT_EQ(countLogged("First load failed: Failed to load model at " + kVadModel), 1);
    EXPECT_EQ(readFile(models() / "silero-vad" / kVadModel / "weights" / "weight.bin"), "good-weights");
}

TEST_F(ModelHubTest, AnUnreadableModelFileIsPurgedAndDownloadedAgain) {
    addVad();
    writeFile(models() / "silero-vad" / kVadModel / "coremldata.bin", "core");
    writeFile(models() / "silero-vad" / kVadModel / "weights" / "weight.bin", "good-weights");
    int calls = 0;
    EXPECT_EQ(ModelHub::loadWithRecovery<int>(Repo::vad, models(), {kVadModel}, std::nullopt, {}, {}, [&]() -> int {
                  if (++calls == 1) throw fs::filesystem_error("read", std::make_error_code(std::errc::io_error));
                  return 5;
              }),
              5);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(hub.countRequests("weights/weight.bin"), 1);
    EXPECT_EQ(readFile(models() / "silero-vad" / kVadModel / "weights" / "weight.bin"), "good-weights");
}

TEST_F(ModelHubTest, WholeRepositoryProgressCountsFilesAndBytesAfterEachFile) {
    hub.addFile(kVad, kVadModel + "/coremldata.bin", payload(500, 1));
    hub.addFile(kVad, kVadModel + "/weights/weight.bin", payload(500, 2));
    std::vector<DownloadProgress> progress;
    ModelHub::download(Repo::vad, models(), std::nullopt, {}, {},
                       [&](const DownloadProgress& p) { progress.push_back(p); });
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().phase, DownloadPhase::listing());
    // The first report naming one file done is the one made after the first file: 500 of 1,000 bytes.
    const auto first = std::find_if(progress.begin(), progress.end(),
                                    [](const DownloadProgress& p) { return p.phase == DownloadPhase::downloading(1, 2); });
    ASSERT_NE(first, progress.end());
    EXPECT_DOUBLE_EQ(first->fractionCompleted, 0.25);
    EXPECT_EQ(progress.back().phase, DownloadPhase::downloading(2, 2));
    EXPECT_DOUBLE_EQ(progress.back().fractionCompleted, 0.5);
    for (std::size_t i = 1; i < progress.size(); ++i) {
        EXPECT_NE(progress[i].phase, DownloadPhase::downloading(2, 1)) << i;
        EXPECT_GE(progress[i].fractionCompleted, progress[i - 1].fractionCompleted) << i;
    }
}

TEST_F(ModelHubTest, SubFolderProgressCountsOnlyTheBytesOfFilesWithAListedSize) {
    // The hub lists the first voice without a size: its bytes are no part of the known total.
    hub.addFile(kVad, "voices/a.bin", payload(900, 1));
    hub.addFile(kVad, "voices/b.bin", payload(100, 2));
    hub.setScript([](const FakeHub::Request& r, FakeHub::Reply& reply) {
        if (r.path.find("/tree/main/voices") == std::string::npos) return;
        reply.body = "[{\"type\":\"file\",\"path\":\"voices/a.bin\"},"
                     "{\"type\":\"file\",\"path\":\"voices/b.bin\",\"size\":100}]";
        reply.removeHeader("Content-Length");
    });
    DownloadConfig config;
    config.maxConcurrentFiles = 1;
    std::vector<DownloadProgress> progress;
    ModelHub::download(Repo::vad, "voices", models(), config, [&](const DownloadProgress& p) { progress.push_back(p); },
                       {}, sessionConfiguration());
    EXPECT_EQ(readFile(models() / "voices" / "a.bin"), payload(900, 1));
    // Until the sized file moves, nothing of the total is done.
    for (const auto& p : progress) {
        if (p.phase == DownloadPhase::downloading(0, 2) || p.phase == DownloadPhase::listing())
            EXPECT_EQ(p.fractionCompleted, 0.0);
    }
    const auto afterFirst = std::find_if(progress.begin(), progress.end(), [](const DownloadProgress& p) {
        return p.phase == DownloadPhase::downloading(1, 2);
    });
    ASSERT_NE(afterFirst, progress.end());
    EXPECT_EQ(afterFirst->fractionCompleted, 0.0);
    EXPECT_DOUBLE_EQ(progress.back().fractionCompleted, 1.0);
}

// A recursive listing with every file's content, to compare a folder before and after.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        out[fs::relative(e.path(), folder).generic_string()] = e.is_regular_file() ? readFile(e.path()) : "<dir>";
    return out;
}

TEST_F(ModelHubTest, RecoveryReplacesOnlyWhatTheRepositoryPublishesAndOnlyOnceTheFreshCopyIsComplete) {
    addVad();
    const fs::path folder = models() / "silero-vad";
    writeFile(folder / kVadModel / "coremldata.bin", "core");
    writeFile(folder / kVadModel / "weights" / "weight.bin", "corrupt!");
    writeFile(folder / "notes.txt", "mine");
    writeFile(folder / "Mine.mlmodelc" / "model.onnx", "a model the hub does not publish");
    writeFile(folder / kVadModel / "stale.bin", "left by an older release");
    const auto before = snapshot(folder);

    // The fresh copy cannot be had: the cache stays exactly as it was, with no folder left beside it.
    hub.setScript([](const FakeHub::Request& r, FakeHub::Reply& reply) {
        if (r.path.find("weight.bin") != std::string::npos) reply.status = 404;
    });
    EXPECT_ANY_THROW(ModelHub::loadModels(Repo::vad, {kVadModel}, models(), ComputeUnits::cpuOnly, std::nullopt, {}, {},
                                          fakeLoader()));
    EXPECT_EQ(snapshot(folder), before);
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(models())) top.insert(e.path().filename().string());
    EXPECT_EQ(top, std::set<std::string>{"silero-vad"});

    // With the hub back, the published model is swapped in and the rest stays.
    hub.setScript({});
    ModelHub::loadModels(Repo::vad, {kVadModel}, models(), ComputeUnits::cpuOnly, std::nullopt, {}, {}, fakeLoader());
    EXPECT_EQ(readFile(folder / kVadModel / "weights" / "weight.bin"), "good-weights");
    // A published model folder is swapped in whole: nothing of the old one stays in it.
    EXPECT_FALSE(fs::exists(folder / kVadModel / "stale.bin"));
    EXPECT_EQ(readFile(folder / "notes.txt"), "mine");
    EXPECT_EQ(readFile(folder / "Mine.mlmodelc" / "model.onnx"), "a model the hub does not publish");
    top.clear();
    for (const auto& e : fs::directory_iterator(models())) top.insert(e.path().filename().string());
    EXPECT_EQ(top, std::set<std::string>{"silero-vad"});
}

TEST_F(ModelHubTest, TheRecoverySwapsAModelPackageInWhole) {
    addVad();
    addModel(kVad, "Pkg.mlpackage", "good-weights");
    const fs::path folder = models() / "silero-vad";
    writeFile(folder / kVadModel / "coremldata.bin", "core");
    writeFile(folder / kVadModel / "weights" / "weight.bin", "good-weights");
    writeFile(folder / "Pkg.mlpackage" / "coremldata.bin", "core");
    writeFile(folder / "Pkg.mlpackage" / "weights" / "weight.bin", "corrupt!");
    writeFile(folder / "Pkg.mlpackage" / "stale.bin", "left by an older release");
    const auto loaded = ModelHub::loadModels(Repo::vad, {kVadModel, "Pkg.mlpackage"}, models(), ComputeUnits::cpuOnly,
                                             std::nullopt, {}, {}, fakeLoader());
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_EQ(readFile(folder / "Pkg.mlpackage" / "weights" / "weight.bin"), "good-weights");
    EXPECT_EQ(readFile(folder / "Pkg.mlpackage" / "coremldata.bin"), "core:Pkg.mlpackage");
    EXPECT_FALSE(fs::exists(folder / "Pkg.mlpackage" / "stale.bin"));
}

TEST_F(ModelHubTest, AFailedOrOfflineFirstDownloadLeavesNoEmptyFolders) {
    HFClient::setOfflineMode(true);
    EXPECT_THROW(ModelHub::loadModels(Repo::vad, {kVadModel}, models(), ComputeUnits::all, std::nullopt, {}, {},
                                      fakeLoader()),
                 DownloadError);
    EXPECT_FALSE(fs::exists(models()));
    HFClient::setOfflineMode(false);
    hub.setScript([](const FakeHub::Request&, FakeHub::Reply& reply) { reply.status = 404; });
    EXPECT_ANY_THROW(ModelHub::loadModels(Repo::vad, {kVadModel}, models(), ComputeUnits::all, std::nullopt, {}, {},
                                          fakeLoader()));
    EXPECT_FALSE(fs::exists(models() / "silero-vad"));
}

TEST_F(ModelHubTest, TheSameFailureTwiceEndsAfterOnePurgeWithTheSizeDiagnosis) {
    addVad("still-bad");
    std::vector<DownloadProgress> progress;
    EXPECT_THROW(ModelHub::loadModels(Repo::vad, {kVadModel}, models(), ComputeUnits::all, std::nullopt, {},
                                      [&](const DownloadProgress& p) { progress.push_back(p); }, fakeLoader()),
                 DomainError);
    EXPECT_EQ(loads.load(), 2);
    EXPECT_EQ(countLogged("Replaced the published files of "), 1);
    EXPECT_EQ(hub.countRequests("weights/weight.bin"), 2);
    EXPECT_EQ(countLogged("required silero-vad files match their published HuggingFace sizes \u2014 the download is intact"),
              1);
    // Each attempt reports its own progress from its listing step: the download after the
    // purge starts again at 0 and rises again, never below what it reported itself.
    std::vector<std::size_t> listings;
    for (std::size_t i = 0; i < progress.size(); ++i)
        if (progress[i].phase == DownloadPhase::listing()) listings.push_back(i);
    ASSERT_EQ(listings.size(), 2u);
    EXPECT_EQ(listings[0], 0u);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const std::size_t from = listings[attempt];
        const std::size_t to = attempt == 0 ? listings[1] : progress.size();
        EXPECT_EQ(progress[from].fractionCompleted, 0.0);
        std::set<double> seen;
        for (std::size_t i = from; i < to; ++i) {
            seen.insert(progress[i].fractionCompleted);
            if (i > from) EXPECT_GE(progress[i].fractionCompleted, progress[i - 1].fractionCompleted) << i;
        }
        EXPECT_GE(seen.size(), 3u) << "the attempt's progress moves";
        EXPECT_TRUE(seen.count(0.5)) << "the attempt's download completes its half";
    }
}

TEST_F(ModelHubTest, AllPresentLoadsWithoutNetworkAndReportsTheSecondHalf) {
    const std::vector<std::string> names{"A.mlmodelc", "B.mlmodelc"};
    for (const auto& n : names) {
        writeFile(models() / "silero-vad" / n / "coremldata.bin", "core");
        writeFile(models() / "silero-vad" / n / "weights" / "weight.bin", "good-weights");
    }
    writeFile(models() / "silero-vad" / kVadModel / "coremldata.bin", "core");
    std::vector<DownloadProgress> progress;
    const auto loaded = ModelHub::loadModels(Repo::vad, names, models(), ComputeUnits::all, std::nullopt, {},
                                             [&](const DownloadProgress& p) { progress.push_back(p); }, fakeLoader());
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_TRUE(hub.requests().empty());
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[0].fractionCompleted, 0.5);
    EXPECT_EQ(progress[0].phase, DownloadPhase::downloading(0, 0));
    EXPECT_EQ(progress[1].fractionCompleted, 0.5);
    EXPECT_EQ(progress[1].phase, DownloadPhase::compiling("A.mlmodelc"));
    EXPECT_EQ(progress[2].fractionCompleted, 0.75);
    EXPECT_EQ(progress[2].phase, DownloadPhase::compiling("B.mlmodelc"));
    EXPECT_EQ(progress[3].fractionCompleted, 1.0);
    EXPECT_EQ(progress[3].phase, DownloadPhase::compiling(""));
}

TEST_F(ModelHubTest, OfflineWithAFileMissingFailsWithTheModelMissingErrorAndTouchesNothing) {
    addVad();
    const fs::path folder = models() / "silero-vad";
    writeFile(folder / "other.bin", "keep me");
    HFClient::setOfflineMode(true);
    try {
        ModelHub::loadWithRecovery<int>(Repo::vad, models(), {kVadModel, "other.bin"}, std::nullopt, {}, {},
                                        [&] { return ++loads; });
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.errorCase(), DownloadErrorCase::modelMissing);
        EXPECT_EQ(std::string(e.what()), "Ostrel offline mode: required models missing for silero-vad: " + kVadModel);
    }
    try {
        ModelHub::loadModels(Repo::vad, {kVadModel}, models(), ComputeUnits::all, std::nullopt, {}, {}, fakeLoader());
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.errorCase(), DownloadErrorCase::modelMissing);
    }
    EXPECT_EQ(loads.load(), 0);
    EXPECT_EQ(readFile(folder / "other.bin"), "keep me");
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(loggedContains("DownloadUtils", "Offline mode: load failed and re-download blocked. "));
    for (auto op : {std::function<void()>([&] { ModelHub::download(Repo::vad, models() / "fresh"); }),
                    std::function<void()>([&] { ModelHub::download(Repo::vad, "voices", models() / "fresh2", {}); }),
                    std::function<void()>([&] { ModelHub::fetchWithAuth(hub.baseURL() + "/x"); })}) {
        try {
            op();
            FAIL();
        } catch (const DownloadError& e) {
            EXPECT_EQ(e.errorCase(), DownloadErrorCase::networkDisabled);
        }
    }
    EXPECT_FALSE(fs::exists(models() / "fresh"));
}

TEST_F(ModelHubTest, FailuresThatAreNotTheModelsFaultNeverPurgeAGoodCache) {
    addVad();
    writeFile(models() / "silero-vad" / kVadModel / "coremldata.bin", "core");
    writeFile(models() / "silero-vad" / kVadModel / "weights" / "weight.bin", "good-weights");
    const std::vector<std::pair<const char*, std::exception_ptr>> failures{
        {"rate limit", std::make_exception_ptr(DownloadError::rateLimited(429, "busy"))},
        {"404", std::make_exception_ptr(DownloadError::downloadFailed("x", std::make_exception_ptr(DomainError::http(404))))},
        {"disk full", std::make_exception_ptr(fs::filesystem_error("write", std::make_error_code(std::errc::no_space_on_device)))},
        {"permission denied", std::make_exception_ptr(fs::filesystem_error("open", std::make_error_code(std::errc::permission_denied)))},
        {"read-only", std::make_exception_ptr(fs::filesystem_error("write", std::make_error_code(std::errc::read_only_file_system)))},
        {"too many files", std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::too_many_files_open)))},
        {"quota exceeded", std::make_exception_ptr(std::system_error(std::error_code(EDQUOT, std::generic_category())))},
        {"not permitted", std::make_exception_ptr(fs::filesystem_error("open", std::make_error_code(std::errc::operation_not_permitted)))},
        {"system file table full", std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::too_many_files_open_in_system)))},
        {"out of memory", std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::not_enough_memory)))},
        {"unsupported address", std::make_exception_ptr(DomainError::url(DomainError::unsupportedURLCode, "unsupported URL"))},
        {"HTTP 403", std::make_exception_ptr(DomainError::http(403))},
        {"retry hint", std::make_exception_ptr(RetryPolicy::RetryAfterHint(std::make_exception_ptr(DomainError::http(403)), 2))},
        {"cancelled", std::make_exception_ptr(platform::Cancelled())},
    };
    for (const auto& [what, failure] : failures) {
        int calls = 0;
        EXPECT_ANY_THROW(ModelHub::loadWithRecovery<int>(Repo::vad, models(), {kVadModel}, std::nullopt, {}, {}, [&]() -> int {
            ++calls;
            std::rethrow_exception(failure);
        })) << what;
        EXPECT_EQ(calls, 1) << what;
        EXPECT_EQ(readFile(models() / "silero-vad" / kVadModel / "weights" / "weight.bin"), "good-weights") << what;
    }
    EXPECT_EQ(countLogged("Replaced the published files of "), 0);
    EXPECT_TRUE(hub.requests().empty());

    // A model the hub no longer has: the download fails, the files already cached stay.
    writeFile(models() / "silero-vad" / "Extra.mlmodelc" / "coremldata.bin", "core");
    writeFile(models() / "silero-vad" / "Extra.mlmodelc" / "weights" / "weight.bin", "good-weights");
    try {
        ModelHub::loadModels(Repo::vad, {"Extra.mlmodelc", "Gone.mlmodelc"}, models(), ComputeUnits::all, std::nullopt,
                             {}, {}, fakeLoader());
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(std::string(e.what()), "Model file not found: Gone.mlmodelc");
    }
    EXPECT_TRUE(fs::exists(models() / "silero-vad" / "Extra.mlmodelc" / "weights" / "weight.bin"));
    EXPECT_EQ(countLogged("Replaced the published files of "), 0);
}

TEST_F(ModelHubTest, APartialInsideACompiledModelIsDownloadedAgainBeforeTheFirstLoad) {
    addVad();
    const fs::path model = models() / "silero-vad" / kVadModel;
    writeFile(model / "coremldata.bin", "core:" + kVadModel);
    writeFile(model / "weights" / "weight.bin.partial", "good");
    writeFile(model / "weights" / "weight.bin.partial.etag", FakeHub::etagOf("good-weights"));
    EXPECT_EQ(ModelHub::loadWithRecovery<int>(Repo::vad, models(), {kVadModel}, std::nullopt, {}, {}, [&] {
                  return readFile(model / "weights" / "weight.bin") == "good-weights" ? 1 : 0;
              }),
              1);
    const auto requests = hub.requests();
    bool resumed = false;
    for (const auto& r : requests)
        if (r.path.find("weight.bin") != std::string::npos && r.header("Range") == "bytes=4-") resumed = true;
    EXPECT_TRUE(resumed);
    EXPECT_FALSE(fs::exists(model / "weights" / "weight.bin.partial"));
}

TEST_F(ModelHubTest, ClearCacheStaysInsideItsRoot) {
    writeFile(models() / "silero-vad" / "a.bin", "x");
    writeFile(models() / "kokoro" / "b.bin", "y");
    ModelHub::clearCache(Repo::vad, models());
    EXPECT_FALSE(fs::exists(models() / "silero-vad"));
    EXPECT_TRUE(fs::exists(models() / "kokoro" / "b.bin"));
    // A models root written with a trailing slash names the same folder.
    writeFile(models() / "silero-vad" / "a.bin", "x");
    ModelHub::clearCache(Repo::vad, models().string() + "/");
    EXPECT_FALSE(fs::exists(models() / "silero-vad"));
    EXPECT_TRUE(fs::exists(models() / "kokoro" / "b.bin"));
    writeFile(home.path() / "data" / "Ostrel" / "Models" / "x" / "f", "1");
    writeFile(home.path() / "home" / ".cache" / "ostrel" / "Models" / "y", "2");
    writeFile(home.path() / "data" / "Ostrel" / "settings.json", "keep");
    ModelHub::clearAllCaches();
    EXPECT_FALSE(fs::exists(home.path() / "data" / "Ostrel" / "Models"));
    EXPECT_FALSE(fs::exists(home.path() / "home" / ".cache" / "ostrel"));
    EXPECT_TRUE(fs::exists(home.path() / "data" / "Ostrel" / "settings.json"));
}

TEST_F(ModelHubTest, EveryFileTransferWaitsTheConfiguredTimeOutAndListingsAndFetchesHalfAnHour) {
    addVad();
    for (int i = 0; i < 2; ++i) hub.addFile(kVad, "voices/v" + std::to_string(i) + ".bin", payload(100, i + 1));
    hub.addFile(kVad, "config.json", "{\"a\":1}");
    std::mutex mutex;
    std::vector<std::pair<std::string, long>> started;  // address, idle limit
    SessionConfiguration observed = sessionConfiguration();
    observed.onTransferStart = [&](const HttpRequest& r, const TransferTimeouts& t) {
        EXPECT_EQ(t.connectSeconds, t.idleSeconds) << r.url;
        std::lock_guard lock(mutex);
        started.emplace_back(r.url, t.idleSeconds);
    };
    auto limits = [&](const std::string& part) {
        std::multiset<long> out;
        for (const auto& [url, seconds] : started)
            if (url.find(part) != std::string::npos) out.insert(seconds);
        return out;
    };
    DownloadConfig config;
    config.timeout = 7.9;
    ModelHub::download(Repo::vad, models(), {}, {}, config, {}, observed);
    EXPECT_EQ(limits("/resolve/main/" + kVadModel), (std::multiset<long>{7, 7}));
    const auto listings = limits("/tree/main");
    EXPECT_FALSE(listings.empty());
    EXPECT_EQ(listings.count(1800), listings.size());

    started.clear();
    config.timeout = 9;
    ModelHub::download(Repo::vad, "voices", models() / "voices", config, {}, {}, observed);
    EXPECT_EQ(limits("/resolve/main/voices/"), (std::multiset<long>{9, 9}));

    // The shared session's own calls.
    started.clear();
    HFClient::replaceSession(std::make_shared<HttpSession>(observed));
    const std::string url = ModelRegistry::resolveModel(kVad, "config.json");
    EXPECT_EQ(ModelHub::fetchFile(url, "config", 1, 1), "{\"a\":1}");
    EXPECT_EQ(ModelHub::fetchWithAuth(url).first, "{\"a\":1}");
    EXPECT_EQ(limits("config.json"), (std::multiset<long>{1800, 1800}));
}

TEST_F(ModelHubTest, ModelsLoadWithTheConfiguredThreadCountAndTheRuntimesChoiceByDefault) {
    addVad();
    ModelHub::loadModels(Repo::vad, {kVadModel}, models(), ComputeUnits::cpuOnly, std::nullopt, {}, {}, fakeLoader());
    EXPECT_EQ(lastThreads, 0) << "the runtime chooses the threads unless a count is set";
    EXPECT_FALSE(lastSpin) << "threads block when idle unless spinning is asked for";
    DownloadConfig config;
    config.modelThreads = 3;
    config.modelThreadsSpin = true;
    ModelHub::loadModels(Repo::vad, {kVadModel}, models(), ComputeUnits::cpuOnly, std::nullopt, config, {}, fakeLoader());
    EXPECT_EQ(lastThreads, 3);
    EXPECT_TRUE(lastSpin);
}

TEST_F(ModelHubTest, ASmallFileFetchTriesFourTimesWithWaitsFromOneSecondByDefault) {
    hub.addFile(kVad, "config.json", "{\"a\":1}");
    int served = 0;
    hub.setScript([&](const FakeHub::Request&, FakeHub::Reply& reply) {
        if (served++ < 3) reply.status = 500;
    });
    const std::string url = ModelRegistry::resolveModel(kVad, "config.json");
    EXPECT_EQ(ModelHub::fetchFile(url, "config.json"), "{\"a\":1}");
    EXPECT_EQ(clock->sleeps(), (std::vector<double>{1, 2, 4}));
    served = 0;
    hub.setScript([&](const FakeHub::Request&, FakeHub::Reply& reply) {
        ++served;
        reply.status = 500;
    });
    EXPECT_THROW(ModelHub::fetchFile(url, "config.json"), DownloadError);
    EXPECT_EQ(served, 4);
}

TEST_F(ModelHubTest, ReplacingNamedEntriesFetchesOnlyThemAndSwapsThemInWhole) {
    addVad();
    hub.addFile(kVad, "config.json", "{\"hub\":1}");
    hub.addFile(kVad, "vocab.json", "{\"v\":1}");
    const fs::path local = models() / "silero-vad";
    writeFile(local / kVadModel / "coremldata.bin", "core");
    writeFile(local / kVadModel / "weights" / "weight.bin.partial", "good");
    writeFile(local / "config.json", "{\"local\":1}");
    writeFile(local / "notes.txt", "mine");
    // While the fresh copy is fetched, the kept files are in it as second links, not as copies
    // (a large model folder is never duplicated on disk to replace one entry).
    std::vector<std::uintmax_t> keptLinks;
    ModelHub::replaceFromHubOnly(Repo::vad, models(), NameSet{kVadModel, "vocab.json"}, std::nullopt, {}, {},
                                 [&](const DownloadProgress& p) {
                                     if (p.phase == DownloadPhase::listing())
                                         keptLinks.push_back(fs::hard_link_count(local / "config.json"));
                                 });
    EXPECT_EQ(keptLinks, (std::vector<std::uintmax_t>{2}));
    EXPECT_EQ(fs::hard_link_count(local / "config.json"), 1u);
    EXPECT_EQ(readFile(local / kVadModel / "coremldata.bin"), "core:" + kVadModel);
    EXPECT_EQ(readFile(local / kVadModel / "weights" / "weight.bin"), "good-weights");
    EXPECT_FALSE(fs::exists(local / kVadModel / "weights" / "weight.bin.partial"));
    EXPECT_EQ(readFile(local / "vocab.json"), "{\"v\":1}");
    // What is not named is linked into the fresh copy, never fetched, and stays.
    EXPECT_EQ(readFile(local / "config.json"), "{\"local\":1}");
    EXPECT_EQ(hub.countRequests("resolve/main/config.json"), 0);
    EXPECT_EQ(readFile(local / "notes.txt"), "mine");
    for (const auto& entry : fs::directory_iterator(models()))
        EXPECT_EQ(entry.path().filename(), "silero-vad") << "a staging folder was left behind";

    // An entry the hub publishes without its model file is never swapped in.
    hub.removeFile(kVad, kVadModel + "/coremldata.bin");
    writeFile(local / kVadModel / "weights" / "weight.bin", "cached");
    try {
        ModelHub::replaceFromHubOnly(Repo::vad, models(), NameSet{kVadModel});
        ADD_FAILURE() << "an incomplete entry was swapped in";
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.errorCase(), DownloadErrorCase::modelNotFound);
        EXPECT_EQ(e.path(), kVadModel);
    }
    EXPECT_EQ(readFile(local / kVadModel / "weights" / "weight.bin"), "cached");
    EXPECT_EQ(readFile(local / kVadModel / "coremldata.bin"), "core:" + kVadModel);
    for (const auto& entry : fs::directory_iterator(models())) EXPECT_EQ(entry.path().filename(), "silero-vad");
}

TEST_F(ModelHubTest, TheSizeDiagnosisNamesEachTruncatedFileOfASubPathModel) {
    const std::string sub = "nemotron_coreml_560ms/";
    const std::string encoder = "encoder/encoder_int8.mlmodelc";
    addModel(kNemotron, sub + encoder, "w:" + encoder);
    addModel(kNemotron, sub + "joint.mlmodelc", "joint weights");
    const fs::path local = models() / "nemotron-streaming" / "560ms";
    writeFile(local / encoder / "coremldata.bin", "core:" + sub + encoder);
    writeFile(local / encoder / "weights" / "weight.bin", "w:");
    ModelHub::logLoadFailureSizeDiagnosis(Repo::nemotronStreaming560, models(), {encoder});
    EXPECT_EQ(countLogged("Load still failing and 1 nemotron-streaming/560ms file(s) are smaller than their published "
                          "HuggingFace size \u2014 the cache is truncated; clear it (ModelHub.clearCache) and "
                          "re-download: " + encoder + "/weights/weight.bin (2/" + std::to_string(2 + encoder.size()) +
                          " bytes)"),
              1);
    EXPECT_EQ(hub.countRequests("/tree/main/" + sub + "joint.mlmodelc"), 0) << "a folder nothing asked for was listed";
}

TEST_F(ModelHubTest, AFileListedEmptyIsCreatedWithoutARequest) {
    addVad();
    hub.addFile(kVad, "empty.json", "");
    ModelHub::download(Repo::vad, models());
    const fs::path empty = models() / "silero-vad" / "empty.json";
    EXPECT_TRUE(fs::is_regular_file(empty));
    EXPECT_EQ(fs::file_size(empty), 0u);
    EXPECT_EQ(hub.countRequests("resolve/main/empty.json"), 0);
}

TEST_F(ModelHubTest, TheRecoveryFetchesTheCallersOwnFilesAfreshToo) {
    addVad();
    addModel(kVad, "extra.mlmodelc", "fresh extra");
    const fs::path local = models() / "silero-vad";
    writeFile(local / kVadModel / "coremldata.bin", "core");
    writeFile(local / kVadModel / "weights" / "weight.bin", "corrupt!");
    writeFile(local / "extra.mlmodelc" / "coremldata.bin", "core");
    writeFile(local / "extra.mlmodelc" / "weights" / "weight.bin", "stale extra");
    int calls = 0;
    EXPECT_EQ(ModelHub::loadWithRecovery<int>(Repo::vad, models(), {kVadModel, "extra.mlmodelc"}, std::nullopt, {}, {},
                                              [&]() -> int {
                                                  if (++calls == 1)
                                                      throw DomainError("com.apple.CoreML", 0, "Failed to load model");
                                                  return 3;
                                              }),
              3);
    EXPECT_EQ(readFile(local / kVadModel / "weights" / "weight.bin"), "good-weights");
    EXPECT_EQ(readFile(local / "extra.mlmodelc" / "weights" / "weight.bin"), "fresh extra");
}

TEST_F(ModelHubTest, TheDefaultLoaderCanBeReplacedAndASingleAttemptNeverRecovers) {
    addVad("corrupt!");
    int used = 0;
    ModelHub::setDefaultModelLoader([&](const fs::path&, const ModelConfiguration&) -> LoadedModel {
        ++used;
        return nullptr;
    });
    EXPECT_EQ(ModelHub::loadModels(Repo::vad, {kVadModel}, models(), ComputeUnits::all).size(), 1u);
    EXPECT_EQ(used, 1);
    ModelHub::setDefaultModelLoader({});
    const auto requests = hub.requests().size();
    EXPECT_THROW(ModelHub::loadModelsOnce(Repo::vad, {kVadModel}, models(), ComputeUnits::all, std::nullopt, {}, {},
                                          fakeLoader()),
                 DomainError);
    EXPECT_EQ(loads.load(), 1);
    EXPECT_EQ(hub.requests().size(), requests) << "a single attempt fetched again";
    EXPECT_EQ(countLogged("Replaced the published files of "), 0);
}

TEST_F(ModelHubTest, MissingNamesAreLoggedSortedInBracketsEachQuoted) {
    addVad();
    addModel(kVad, "extra.mlmodelc", "extra weights");
    const std::string folder = (models() / "silero-vad").string();
    const std::string list = "[\"extra.mlmodelc\", \"" + kVadModel + "\"]";
    auto load = [] { return 1; };
    HFClient::setOfflineMode(true);
    EXPECT_THROW(ModelHub::loadWithRecovery<int>(Repo::vad, models(), {kVadModel, "extra.mlmodelc"}, std::nullopt, {},
                                                 {}, load),
                 DownloadError);
    EXPECT_EQ(countLogged("Offline mode: required models missing or incomplete at " + folder + ": " + list), 1);
    EXPECT_THROW(ModelHub::loadModels(Repo::vad, {kVadModel, "extra.mlmodelc"}, models(), ComputeUnits::all,
                                      std::nullopt, {}, {}, fakeLoader()),
                 DownloadError);
    EXPECT_EQ(countLogged("Offline mode: required models missing at " + folder + ": " + list), 1);
    HFClient::setOfflineMode(false);
    EXPECT_EQ(ModelHub::loadWithRecovery<int>(Repo::vad, models(), {kVadModel, "extra.mlmodelc"}, std::nullopt, {}, {},
                                              load),
              1);
    EXPECT_EQ(countLogged("Models missing or incomplete in cache at " + folder + ": " + list), 1);
}
