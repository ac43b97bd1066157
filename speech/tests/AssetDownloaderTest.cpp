#include "speech/Shared/Download/AssetDownloader.hpp"
#include "speech/Shared/Download/DomainError.hpp"
#include "support/HubFixture.hpp"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {
class AssetDownloaderTest : public HubFixture {
protected:
    AssetDownloaderTest() { hub.addFile("Brenvale/assets", "lexicon.json", "{\"word\":\"w\"}"); }
    std::string url(const std::string& path) const { return hub.baseURL() + "/Brenvale/assets/resolve/main/" + path; }
    fs::path destination() const { return home.path() / "cache" / "tts" / "lexicon.json"; }
    AppLogger logger{"TTS"};
    HttpSession session;
};
}  // namespace

TEST_F(AssetDownloaderTest, EnsureStoresAndReplacesWithEitherMode) {
    writeFile(destination(), "old");
    for (auto mode : {AssetDownloader::TransferMode::file(AssetDownloader::defaultFileMover()),
                      AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter())}) {
        writeFile(destination(), "old");
        AssetDownloader::Descriptor d{"English lexicon", url("lexicon.json"), destination(), false, mode};
        EXPECT_EQ(AssetDownloader::ensure(d, session, logger), destination());
        EXPECT_EQ(readFile(destination()), "{\"word\":\"w\"}");
    }
    // A descriptor that leaves the flag unset replaces too.
    writeFile(destination(), "old");
    const AssetDownloader::Descriptor unset{"English lexicon", url("lexicon.json"), destination()};
    EXPECT_EQ(AssetDownloader::ensure(unset, session, logger), destination());
    EXPECT_EQ(readFile(destination()), "{\"word\":\"w\"}");
    EXPECT_TRUE(loggedContains("TTS", "Downloading English lexicon\u2026"));
    EXPECT_TRUE(loggedContains("TTS", "Cached English lexicon at " + destination().string()));
    EXPECT_EQ(hub.countRequests("lexicon.json"), 3);
}

TEST_F(AssetDownloaderTest, SkipIfExistsMakesNoRequestAndLogsNothing) {
    writeFile(destination(), "present");
    AssetDownloader::Descriptor d{"English lexicon", url("lexicon.json"), destination(), true};
    EXPECT_EQ(AssetDownloader::ensure(d, session, logger), destination());
    EXPECT_EQ(readFile(destination()), "present");
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(logged("TTS").empty());
}

TEST_F(AssetDownloaderTest, BadStatusesLeaveTheDestinationAlone) {
    writeFile(destination(), "present");
    AssetDownloader::Descriptor d{"voice pack", url("missing.bin"), destination(), false};
    try {
        AssetDownloader::ensure(d, session, logger);
        FAIL();
    } catch (const AssetDownloader::Error& e) {
        EXPECT_EQ(e.statusCode(), 404);
        EXPECT_EQ(std::string(e.what()), "Unexpected response (status 404) while downloading voice pack");
    }
    EXPECT_EQ(readFile(destination()), "present");
    EXPECT_EQ(AssetDownloader::fetchData(url("lexicon.json"), "lexicon", session, logger), "{\"word\":\"w\"}");
    EXPECT_THROW(AssetDownloader::fetchData(url("missing.bin"), "x", session, logger), AssetDownloader::Error);
}

TEST_F(AssetDownloaderTest, ANonHttpResponseIsRefusedWithMinusOne) {
    writeFile(home.path() / "local.txt", "local");
    SessionConfiguration withFiles;
    withFiles.allowFileScheme = true;
    HttpSession files(withFiles);
    try {
        AssetDownloader::fetchData("file://" + (home.path() / "local.txt").string(), "local", files, logger);
        FAIL();
    } catch (const AssetDownloader::Error& e) {
        EXPECT_EQ(e.statusCode(), -1);
    }
    // An empty file has no body at all: still an answer, still not HTTP.
    writeFile(home.path() / "empty.txt", "");
    for (auto mode : {AssetDownloader::TransferMode::file(AssetDownloader::defaultFileMover()),
                      AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter())}) {
        try {
            AssetDownloader::ensure({"empty", "file://" + (home.path() / "empty.txt").string(), destination(), false, mode},
                                    files, logger);
            ADD_FAILURE() << "an answer that is not HTTP was stored";
        } catch (const AssetDownloader::Error& e) {
            EXPECT_EQ(e.statusCode(), -1);
        }
        EXPECT_FALSE(fs::exists(destination()));
    }
}

TEST_F(AssetDownloaderTest, ATransportFailureIsThrownUnchangedAndLeavesNoTemporaryFile) {
    const fs::path temporary = home.path() / "tmp";
    fs::create_directories(temporary);
    ScopedEnv tmpdir("TMPDIR", temporary.string());
    hub.setScript([](const FakeHub::Request&, FakeHub::Reply& reply) { reply.cutAfter = 3; });
    AssetDownloader::Descriptor d{"voice pack", url("lexicon.json"), destination(), false};
    EXPECT_THROW(AssetDownloader::ensure(d, session, logger), DomainError);
    EXPECT_TRUE(fs::is_empty(temporary)) << "the temporary download was left behind";
    EXPECT_FALSE(fs::exists(destination()));
}

TEST_F(AssetDownloaderTest, ATemporaryFolderThatIsMissingFailsTheDownloadNamingTheFile) {
    const fs::path missing = home.path() / "no-such-tmp";
    ScopedEnv tmpdir("TMPDIR", missing.string());
    AssetDownloader::Descriptor d{"voice pack", url("lexicon.json"), destination(), false};
    try {
        AssetDownloader::ensure(d, session, logger);
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.path1().parent_path(), missing);
        EXPECT_NE(std::string(e.what()).find("cannot create temporary file"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(destination()));
    EXPECT_TRUE(hub.requests().empty());
}
