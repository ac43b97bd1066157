// A hub that lies or never ends: every download stays bounded in bytes, files and time.
#include "speech/ModelRegistry.hpp"
#include "speech/Shared/Download/FileDownloader.hpp"
#include "speech/Shared/Download/HFTreeLister.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "speech/Shared/Download/RetryPolicy.hpp"
#include "support/HubFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

const std::string kHostileRepo = "Brenvale/test-coreml";

class HostileHubTest : public HubFixture {
protected:
    HostileHubTest() : content(payload(1000)) { hub.addFile(kHostileRepo, "weights/model.bin", content); }

    fs::path destination() const { return home.path() / "cache" / "weights" / "model.bin"; }

    FileDownloader::Outcome ensure(std::int64_t listedSize, ByteProgress onBytes = {}) {
        return FileDownloader::ensure({"weights/model.bin", listedSize}, kHostileRepo, destination(), false, {},
                                      sessionConfiguration(), std::move(onBytes));
    }

    int fileRequests() const { return hub.countRequests("/resolve/main/"); }

    template <class F>
    static DownloadError errorOf(F fn) {
        try {
            fn();
        } catch (const DownloadError& e) {
            return e;
        }
        ADD_FAILURE() << "no DownloadError";
        return DownloadError::invalidResponse();
    }

    const std::string content;
};

}  // namespace

TEST_F(HostileHubTest, AnEndlessBodyStopsAtTheListedSizeAndLeavesNoPartial) {
    hub.setScript([](const FakeHub::Request& r, FakeHub::Reply& reply) {
        if (r.path.find("/resolve/main/") != std::string::npos) reply.endless = true;
    });
    std::atomic<std::int64_t> most{0};
    const DownloadError e = errorOf([&] {
        ensure(1000, [&](std::int64_t written, std::int64_t) { most = std::max<std::int64_t>(most, written); });
    });
    EXPECT_EQ(e.errorCase(), DownloadError::Case::invalidArtifact);
    EXPECT_EQ(e.reason(), "size mismatch (expected 1000 bytes, got more)");
    EXPECT_EQ(most.load(), 1000) << "bytes past the listed size reached the disk";
    EXPECT_FALSE(fs::exists(FileDownloader::partialFile(destination())));
    EXPECT_FALSE(fs::exists(destination()));
    EXPECT_EQ(fileRequests(), 4);  // retried from zero, each attempt cut at the listed size
    // The refusal is a sentence of its own; the retry warning keeps one full stop after it.
    EXPECT_TRUE(loggedContains("DownloadUtils",
                               "Download attempt 1 for weights/model.bin failed: Downloaded artifact for "
                               "weights/model.bin is invalid (size mismatch (expected 1000 bytes, got more)); "
                               "refusing to cache it. Retrying in 1.0s."));
    EXPECT_FALSE(loggedContains("DownloadUtils", "refusing to cache it.."));
}

TEST_F(HostileHubTest, ABodyLongerThanItsAnnouncedLengthOrTheListingIsCutThere) {
    // Listed smaller than what the hub serves: the listing is the limit.
    std::atomic<std::int64_t> most{0};
    const DownloadError e = errorOf([&] {
        ensure(600, [&](std::int64_t written, std::int64_t) { most = std::max<std::int64_t>(most, written); });
    });
    EXPECT_EQ(e.reason(), "size mismatch (expected 600 bytes, got more)");
    EXPECT_EQ(most.load(), 600);
    EXPECT_FALSE(fs::exists(FileDownloader::partialFile(destination())));

    // Unlisted size: the announced length is the limit, and a body of exactly that length is whole.
    EXPECT_EQ(ensure(-1), FileDownloader::Outcome::downloaded);
    EXPECT_EQ(readFile(destination()), content);
}

TEST_F(HostileHubTest, AHugeListingIsRefusedBeforeAnyFileIsFetched) {
    const int files = HFTreeLister::maxFiles + 1;
    hub.setScript([&](const FakeHub::Request& r, FakeHub::Reply& reply) {
        if (r.path.find("/tree/main") == std::string::npos) return;
        std::string body = "[";
        for (int i = 0; i < files; ++i)
            body += (i ? "," : "") + std::string("{\"type\":\"file\",\"path\":\"f") + std::to_string(i) +
                    ".json\",\"size\":2}";
        reply.status = 200;
        reply.body = body + "]";
    });
    const fs::path models = home.path() / "models";
    const DownloadError e = errorOf([&] { ModelHub::download(Repo::vad, models); });
    EXPECT_EQ(e.errorCase(), DownloadError::Case::downloadFailed);
    EXPECT_NE(std::string(e.what()).find("the repository lists more than 10000 files to download"),
              std::string::npos)
        << e.what();
    EXPECT_EQ(fileRequests(), 0);
    EXPECT_FALSE(fs::exists(models / "silero-vad"));
    EXPECT_TRUE(loggedContains("HFTreeLister", "refused"));

    // Exactly the cap is still a listing.
    hub.setScript([&](const FakeHub::Request&, FakeHub::Reply& reply) {
        std::string body = "[";
        for (int i = 0; i < HFTreeLister::maxFiles; ++i)
            body += (i ? "," : "") + std::string("{\"type\":\"file\",\"path\":\"f") + std::to_string(i) + "\",\"size\":1}";
        reply.status = 200;
        reply.body = body + "]";
    });
    const auto many = HFTreeLister::listTree(kHostileRepo, "", [](const std::string&, bool) { return true; },
                                  HFTreeLister::fetch(HFClient::session()));
    EXPECT_EQ(many.size(), static_cast<std::size_t>(HFTreeLister::maxFiles));
}

TEST_F(HostileHubTest, AHubThatStallsEveryAnswerIsGivenUpOnWithinTheRetryTime) {
    // Each answer sends 100 bytes and goes silent; every stall window passes on the virtual clock.
    hub.setScript([](const FakeHub::Request& r, FakeHub::Reply& reply) {
        if (r.path.find("/resolve/main/") != std::string::npos) reply.stallAfter = 100;
    });
    std::atomic<std::int64_t> seen{0};
    auto done = std::async(std::launch::async, [&] {
        return errorOf([&] { ensure(1000, [&](std::int64_t w, std::int64_t) { seen = w; }); });
    });
    std::int64_t advancedAt = 0;
    for (int i = 0; i < 10000 && done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready; ++i) {
        if (seen.load() > advancedAt) {
            advancedAt = seen.load();
            clock->advance(platform::seconds(120));  // this attempt's stall window
        }
    }
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const DownloadError e = done.get();
    EXPECT_EQ(e.errorCase(), DownloadError::Case::downloadFailed);
    EXPECT_EQ(std::string(e.what()),
              "Failed to download weights/model.bin: gave up after 2 attempts in 241 s (no retry starts after 180 s); "
              "the last attempt: Download of weights/model.bin stalled (no meaningful progress for 120s); cancelled "
              "for retry. Check the network connection and try again.");
    EXPECT_EQ(fileRequests(), 2);
    EXPECT_EQ(clock->sleeps(), (std::vector<double>{1}));
    // What was received stays for a later resume.
    EXPECT_EQ(FileDownloader::fileSize(FileDownloader::partialFile(destination())), 200);
}

TEST(RetryBudget, NoRetryStartsPastTheBudgetAndNoneIsCutShortWithoutOne) {
    const AppLogger logger("DownloadUtils");
    for (const double budget : {0.0, 10.0}) {
        InstantClock clock;
        int calls = 0;
        std::function<int(int)> failing = [&](int) -> int {
            ++calls;
            clock.advance(platform::seconds(4));
            throw DownloadError::invalidArtifact("f", "empty file");
        };
        EXPECT_THROW(RetryPolicy::withRetry<int>("f", 4, 1.0, logger, failing, clock, {}, budget), DownloadError);
        // Attempts end at 4, 9, 15 s: with a 10 s budget the third would start at 11 s.
        EXPECT_EQ(calls, budget > 0 ? 2 : 4) << budget;
    }
}

TEST_F(HostileHubTest, APlantedSymbolicLinkInTheModelFolderIsNamedNotBlamedOnTheHub) {
    const std::string vad = "Brenvale/silero-vad-coreml", model = "silero-vad-unified-256ms-v6.2.1.mlmodelc";
    hub.addFile(vad, model + "/coremldata.bin", "core");
    hub.addFile(vad, model + "/weights/weight.bin", "weights");
    const fs::path models = home.path() / "models";
    const fs::path outside = home.path() / "elsewhere";
    fs::create_directories(outside);
    fs::create_directories(models / "silero-vad");
    fs::create_directory_symlink(outside, models / "silero-vad" / model);
    const DownloadError e = errorOf([&] { ModelHub::download(Repo::vad, models); });
    EXPECT_EQ(e.errorCase(), DownloadError::Case::downloadFailed);
    EXPECT_NE(std::string(e.what()).find("the model folder holds a symbolic link at " +
                                         (models / "silero-vad" / model).string() +
                                         "; no file is written through one. Remove it and try again."),
              std::string::npos)
        << e.what();
    EXPECT_TRUE(fs::is_empty(outside));
}
