#include "speech/ModelRegistry.hpp"
#include "speech/Shared/Download/AssetDownloader.hpp"
#include "speech/Shared/Download/HFTreeLister.hpp"
#include "speech/Shared/Download/DomainError.hpp"
#include "speech/Shared/Download/FileDownloader.hpp"
#include "speech/Shared/Download/RetryPolicy.hpp"
#include "support/HubFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

const std::string kRepo = "Brenvale/test-coreml";

class FileDownloaderTest : public HubFixture {
protected:
    FileDownloaderTest() : content(payload(1000)) { hub.addFile(kRepo, "weights/model.bin", content); }

    fs::path destination() const { return home.path() / "cache" / "weights" / "model.bin"; }
    RemoteFile listed(std::int64_t size = 1000) const { return {"weights/model.bin", size}; }

    FileDownloader::Outcome ensure(RemoteFile file, ByteProgress onBytes = {}, std::stop_token stop = {},
                                   DownloadConfig config = {}) {
        return FileDownloader::ensure(file, kRepo, destination(), false, config, sessionConfiguration(),
                                      std::move(onBytes), stop);
    }

    std::vector<FakeHub::Request> fileRequests() const {
        std::vector<FakeHub::Request> out;
        for (const auto& r : hub.requests())
            if (r.path.find("/resolve/main/") != std::string::npos) out.push_back(r);
        return out;
    }

    // The reason of the invalidArtifact error `fn` ends with.
    template <class F>
    DownloadError errorOf(F fn) {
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

TEST_F(FileDownloaderTest, PresentDestinationAndEmptyFilesNeedNoRequest) {
    writeFile(destination(), "truncated");
    EXPECT_EQ(ensure(listed()), FileDownloader::Outcome::alreadyPresent);
    EXPECT_EQ(readFile(destination()), "truncated");
    fs::remove(destination());
    HFClient::setOfflineMode(true);
    EXPECT_EQ(ensure(listed(0)), FileDownloader::Outcome::createdEmpty);
    EXPECT_TRUE(fs::exists(destination()));
    EXPECT_EQ(fs::file_size(destination()), 0u);
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(FileDownloaderTest, AnEmptyFileThatCannotBeCreatedIsAnErrorNotACreation) {
    HFClient::setOfflineMode(true);
    // A name longer than the file system takes: the folder exists, the file cannot be made.
    const RemoteFile tooLong{"weights/" + std::string(300, 'x') + ".bin", 0};
    const fs::path where = home.path() / "cache" / "weights" / (std::string(300, 'x') + ".bin");
    const DownloadError e = errorOf([&] {
        FileDownloader::ensure(tooLong, kRepo, where, false, {}, sessionConfiguration());
    });
    EXPECT_EQ(e.errorCase(), DownloadError::Case::downloadFailed);
    EXPECT_EQ(e.path(), tooLong.path);
    EXPECT_EQ(std::string(e.what()).rfind("Failed to download " + tooLong.path + ": The file \u201c", 0), 0u)
        << e.what();
    EXPECT_FALSE(fs::exists(where.parent_path() / "model.bin"));
    EXPECT_TRUE(hub.requests().empty());
    // A creatable name in the same folder is still made.
    EXPECT_EQ(ensure(listed(0)), FileDownloader::Outcome::createdEmpty);
    EXPECT_TRUE(fs::is_regular_file(destination()));
}

TEST_F(FileDownloaderTest, ACutTransferResumesWithRangeAndIfRangeAndEndsByteIdentical) {
    int served = 0;
    hub.setScript([&](const FakeHub::Request& r, FakeHub::Reply& reply) {
        if (r.path.find("/resolve/main/") != std::string::npos && served++ == 0) reply.cutAfter = 400;
    });
    std::vector<std::int64_t> progress;
    EXPECT_EQ(ensure(listed(), [&](std::int64_t w, std::int64_t) { progress.push_back(w); }),
              FileDownloader::Outcome::downloaded);
    EXPECT_EQ(readFile(destination()), content);
    const auto requests = fileRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].hasHeader("Range"));
    EXPECT_EQ(requests[1].header("Range"), "bytes=400-");
    EXPECT_EQ(requests[1].header("If-Range"), FakeHub::etagOf(content));
    EXPECT_FALSE(fs::exists(FileDownloader::partialFile(destination())));
    EXPECT_FALSE(fs::exists(FileDownloader::validatorFile(FileDownloader::partialFile(destination()))));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1000);
    EXPECT_TRUE(loggedContains("DownloadUtils", "Resuming weights/model.bin from byte 400 (attempt 2)"));
}

TEST_F(FileDownloaderTest, AFullAnswerToAResumeRestartsTheFile) {
    // A stale partial with the old validator: the server's content changed since.
    const fs::path partial = FileDownloader::partialFile(destination());
    writeFile(partial, std::string(500, 'x'));
    writeFile(FileDownloader::validatorFile(partial), "\"old\"\n");
    EXPECT_EQ(ensure(listed()), FileDownloader::Outcome::downloaded);
    EXPECT_EQ(readFile(destination()), content);
    const auto requests = fileRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Range"), "bytes=500-");
    EXPECT_EQ(requests[0].header("If-Range"), "\"old\"");
}

TEST_F(FileDownloaderTest, APartialFromOneByteToOneShortOfTheListedSizeIsResumed) {
    const fs::path partial = FileDownloader::partialFile(destination());
    for (const std::size_t held : {std::size_t{1}, content.size() - 1}) {
        fs::remove(destination());
        hub.clearRequests();
        writeFile(partial, content.substr(0, held));
        // The stored validator is read with the white space around it trimmed.
        writeFile(FileDownloader::validatorFile(partial), "\n\t" + FakeHub::etagOf(content) + " \n");
        EXPECT_EQ(ensure(listed()), FileDownloader::Outcome::downloaded) << held;
        EXPECT_EQ(readFile(destination()), content) << held;
        const auto requests = fileRequests();
        ASSERT_EQ(requests.size(), 1u) << held;
        EXPECT_EQ(requests[0].header("Range"), "bytes=" + std::to_string(held) + "-");
        EXPECT_EQ(requests[0].header("If-Range"), FakeHub::etagOf(content));
    }
}

TEST_F(FileDownloaderTest, APartialWithoutValidatorStartsFromZeroAndACompletePartialNeedsNoRequest) {
    const fs::path partial = FileDownloader::partialFile(destination());
    writeFile(partial, content.substr(0, 300));
    EXPECT_EQ(ensure(listed()), FileDownloader::Outcome::downloaded);
    ASSERT_EQ(fileRequests().size(), 1u);
    EXPECT_FALSE(fileRequests()[0].hasHeader("Range"));
    EXPECT_EQ(readFile(destination()), content);

    fs::remove(destination());
    hub.clearRequests();
    writeFile(partial, content);
    writeFile(FileDownloader::validatorFile(partial), FakeHub::etagOf(content));
    EXPECT_EQ(ensure(listed()), FileDownloader::Outcome::downloaded);
    EXPECT_TRUE(fileRequests().empty());
    EXPECT_EQ(readFile(destination()), content);
    EXPECT_FALSE(fs::exists(FileDownloader::validatorFile(partial)));
}

TEST_F(FileDownloaderTest, BadBodiesNeverReachTheCache) {
    struct Case {
        const char* what;
        std::function<void(FakeHub::Reply&)> change;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"html body behind a binary type",
         [](FakeHub::Reply& r) { r.body = "  <!DOCTYPE HTML><html>rate limited</html>"; },
         "response body begins with HTML markup"},
        {"html tag ending at byte 512",
         [](FakeHub::Reply& r) { r.body = std::string(507, ' ') + "<html>" + std::string(487, 'x'); },
         "response body begins with HTML markup"},
        {"html content type",
         [](FakeHub::Reply& r) { r.setHeader("Content-Type", "Text/HTML; charset=utf-8"); },
         "server returned Content-Type: text/html; charset=utf-8"},
        {"size mismatch", [](FakeHub::Reply& r) { r.body = r.body.substr(0, 999); },
         "size mismatch (expected 1000 bytes, got 999)"},
        {"empty body", [](FakeHub::Reply& r) { r.body.clear(); }, "empty file"},
    };
    for (const auto& c : cases) {
        hub.clearRequests();
        hub.setScript([&](const FakeHub::Request&, FakeHub::Reply& reply) { c.change(reply); });
        const auto error = errorOf([&] { ensure(listed()); });
        EXPECT_EQ(error.errorCase(), DownloadErrorCase::invalidArtifact) << c.what;
        EXPECT_EQ(error.reason(), c.reason) << c.what;
        EXPECT_EQ(fileRequests().size(), 4u) << c.what << ": retried from zero";
        for (const auto& r : fileRequests()) EXPECT_FALSE(r.hasHeader("Range")) << c.what;
        EXPECT_FALSE(fs::exists(destination())) << c.what;
        EXPECT_FALSE(fs::exists(FileDownloader::partialFile(destination()))) << c.what;
    }
}

TEST_F(FileDownloaderTest, A416ClearsThePartialAndTheNextAttemptStartsOver) {
    const fs::path partial = FileDownloader::partialFile(destination());
    writeFile(partial, std::string(600, 'y'));
    writeFile(FileDownloader::validatorFile(partial), FakeHub::etagOf(content));
    int served = 0;
    hub.setScript([&](const FakeHub::Request&, FakeHub::Reply& reply) {
        if (served++ == 0) {
            reply.status = 416;
            reply.body.clear();
        }
    });
    EXPECT_EQ(ensure(listed()), FileDownloader::Outcome::downloaded);
    const auto requests = fileRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].hasHeader("Range"));
    EXPECT_FALSE(requests[1].hasHeader("Range"));
    EXPECT_EQ(readFile(destination()), content);
    EXPECT_TRUE(loggedContains("DownloadUtils", "server rejected resume range (416)"));
}

TEST_F(FileDownloaderTest, StatusHandling) {
    hub.setScript([](const FakeHub::Request&, FakeHub::Reply& reply) {
        reply.status = 404;
        reply.body = "Entry not found";
    });
    const auto notFound = errorOf([&] { ensure(listed()); });
    EXPECT_EQ(std::string(notFound.what()),
              "Failed to download weights/model.bin: The operation couldn\u2019t be completed. (HTTP error 404.)");
    EXPECT_EQ(fileRequests().size(), 1u) << "a 4xx is final";
    EXPECT_FALSE(fs::exists(FileDownloader::partialFile(destination())));

    // Server errors, from the first (500) to the last (599), are retried.
    hub.clearRequests();
    int served = 0;
    hub.setScript([&](const FakeHub::Request&, FakeHub::Reply& reply) {
        const int n = served++;
        if (n < 3) {
            reply.status = std::vector<int>{500, 502, 599}[static_cast<std::size_t>(n)];
            reply.body = "server error";
        }
    });
    EXPECT_EQ(ensure(listed()), FileDownloader::Outcome::downloaded);
    EXPECT_EQ(fileRequests().size(), 4u);
    EXPECT_EQ(clock->sleeps(), (std::vector<double>{1, 2, 4}));
}

TEST_F(FileDownloaderTest, EverySuccessStatusDeliversTheFile) {
    // From the first success status to the last: the body is the file.
    for (const int status : {200, 203, 299}) {
        SCOPED_TRACE(status);
        fs::remove(destination());
        hub.clearRequests();
        hub.setScript([&](const FakeHub::Request&, FakeHub::Reply& reply) { reply.status = status; });
        EXPECT_EQ(ensure(listed()), FileDownloader::Outcome::downloaded);
        EXPECT_EQ(readFile(destination()), content);
        EXPECT_EQ(fileRequests().size(), 1u);
    }
    // A cut answer of any success status keeps what the next attempt resumes from: the part and its tag.
    for (const int status : {203, 299}) {
        SCOPED_TRACE(status);
        fs::remove(destination());
        hub.clearRequests();
        int served = 0;
        hub.setScript([&](const FakeHub::Request&, FakeHub::Reply& reply) {
            if (served++ == 0) reply.status = status, reply.cutAfter = 400;
        });
        EXPECT_EQ(ensure(listed()), FileDownloader::Outcome::downloaded);
        EXPECT_EQ(readFile(destination()), content);
        const auto requests = fileRequests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].header("Range"), "bytes=400-");
        EXPECT_EQ(requests[1].header("If-Range"), FakeHub::etagOf(content));
    }
}

TEST_F(FileDownloaderTest, RateLimitsWaitForTheServersHintCappedAtThirtySeconds) {
    int served = 0;
    hub.setScript([&](const FakeHub::Request&, FakeHub::Reply& reply) {
        const int n = served++;
        if (n == 0 || n == 1) {
            reply.status = n == 0 ? 429 : 503;
            reply.body = "slow down";
            reply.setHeader("Retry-After", n == 0 ? "10" : "120");
        }
    });
    EXPECT_EQ(ensure(listed()), FileDownloader::Outcome::downloaded);
    EXPECT_EQ(clock->sleeps(), (std::vector<double>{10, 30}));
    EXPECT_TRUE(loggedContains("DownloadUtils",
                               "Download attempt 1 for weights/model.bin failed: Hugging Face rate limit encountered: "
                               "Rate limited while downloading weights/model.bin (HTTP 429). Retrying in 10.0s (server "
                               "Retry-After)."));
}

TEST_F(FileDownloaderTest, AHeaderValueLosesTheWhiteSpaceAroundIt) {
    // "Retry-After:  7   ": the hint is 7 seconds.
    int served = 0;
    hub.setScript([&](const FakeHub::Request&, FakeHub::Reply& reply) {
        if (served++ == 0) {
            reply.status = 429;
            reply.setHeader("Retry-After", " 7   ");
        }
    });
    EXPECT_EQ(ensure(listed()), FileDownloader::Outcome::downloaded);
    EXPECT_EQ(clock->sleeps(), (std::vector<double>{7}));
}

TEST_F(FileDownloaderTest, AStalledTransferIsCancelledAndResumed) {
    int served = 0;
    hub.setScript([&](const FakeHub::Request&, FakeHub::Reply& reply) {
        if (served++ == 0) reply.stallAfter = 500;
    });
    std::atomic<std::int64_t> seen{0};
    auto done = std::async(std::launch::async, [&] {
        return ensure(listed(), [&](std::int64_t w, std::int64_t) { seen = w; });
    });
    for (int i = 0; i < 5000 && seen.load() < 500; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(seen.load(), 500);
    clock->advance(platform::seconds(120));  // the watchdog's first tick
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(done.get(), FileDownloader::Outcome::downloaded);
    EXPECT_EQ(readFile(destination()), content);
    const auto requests = fileRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Range"), "bytes=500-");
    EXPECT_TRUE(loggedContains("DownloadUtils",
                               "Download of weights/model.bin stalled (<1048576 bytes in 120s); cancelling for retry."));
}

TEST_F(FileDownloaderTest, CancellingTheCallerEndsWithoutRetryAndKeepsThePartial) {
    hub.setScript([](const FakeHub::Request&, FakeHub::Reply& reply) { reply.stallAfter = 300; });
    std::stop_source stop;
    std::atomic<std::int64_t> seen{0};
    auto done = std::async(std::launch::async, [&] {
        return ensure(listed(), [&](std::int64_t w, std::int64_t) { seen = w; }, stop.get_token());
    });
    for (int i = 0; i < 5000 && seen.load() < 300; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.request_stop();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    try {
        done.get();
        FAIL() << "a cancelled download succeeded";
    } catch (...) {
        EXPECT_TRUE(RetryPolicy::isCancellation(std::current_exception()));
        // Reported as the URL system reports a cancelled task: its domain, code -999.
        std::exception_ptr at = std::current_exception();
        bool urlCancelled = false;
        for (int depth = 0; at && depth < 8 && !urlCancelled; ++depth) {
            try {
                std::rethrow_exception(at);
            } catch (const DomainError& e) {
                urlCancelled = std::string(e.domain()) == "NSURLErrorDomain" && e.code() == -999;
                at = e.underlying();
            } catch (...) {
                at = nullptr;
            }
        }
        EXPECT_TRUE(urlCancelled);
    }
    EXPECT_EQ(fileRequests().size(), 1u);
    EXPECT_EQ(FileDownloader::fileSize(FileDownloader::partialFile(destination())), 300);
    EXPECT_TRUE(fs::exists(FileDownloader::validatorFile(FileDownloader::partialFile(destination()))));
    EXPECT_TRUE(clock->sleeps().empty());
}

TEST_F(FileDownloaderTest, AWeakTagIsNeverUsedForResuming) {
    int served = 0;
    hub.setScript([&](const FakeHub::Request&, FakeHub::Reply& reply) {
        reply.setHeader("ETag", "W/\"weak\"");
        reply.setHeader("Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT");
        if (served++ == 0) reply.cutAfter = 250;
    });
    EXPECT_EQ(ensure(listed()), FileDownloader::Outcome::downloaded);
    const auto requests = fileRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("If-Range"), "Wed, 21 Oct 2015 07:28:00 GMT");
    EXPECT_EQ(readFile(destination()), content) << "the hub ignored the range: the file started over";

    // With no validator at all, an interrupted file starts from zero.
    fs::remove(destination());
    hub.clearRequests();
    served = 0;
    hub.setScript([&](const FakeHub::Request&, FakeHub::Reply& reply) {
        reply.removeHeader("ETag");
        if (served++ == 0) reply.cutAfter = 250;
    });
    EXPECT_EQ(ensure(listed()), FileDownloader::Outcome::downloaded);
    ASSERT_EQ(fileRequests().size(), 2u);
    EXPECT_FALSE(fileRequests()[1].hasHeader("Range"));
    EXPECT_EQ(readFile(destination()), content);
}

TEST_F(FileDownloaderTest, DownloadWithoutAPartialLocationUsesATemporaryFile) {
    const auto request = FileDownloader::hubRequest(hub.baseURL() + "/" + kRepo + "/resolve/main/weights/model.bin", 60);
    const fs::path done = FileDownloader::download(request, "weights/model.bin", 1000, std::nullopt, {}, 2, 1.0, {},
                                                   sessionConfiguration());
    EXPECT_EQ(done.parent_path(), home.path() / "tmp");
    EXPECT_EQ(done.extension(), ".partial");
    EXPECT_EQ(readFile(done), content);
}

TEST_F(FileDownloaderTest, OfflineModeRefusesTransfers) {
    HFClient::setOfflineMode(true);
    const auto error = errorOf([&] { ensure(listed()); });
    EXPECT_EQ(std::string(error.what()), "Ostrel offline mode: download(weights/model.bin) blocked");
    const auto fetch = errorOf([&] { FileDownloader::fetchData(hub.baseURL() + "/x", "config.json", 3, 1); });
    EXPECT_EQ(fetch.operation(), "fetchFile(config.json)");
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(FileDownloaderTest, TheBearerTokenGoesOnlyToTheHubsOwnHost) {
    ScopedEnv token("HF_TOKEN", "sekrit");
    const std::string elsewhere = "http://localhost:" + std::to_string(hub.port());
    hub.setScript([&](const FakeHub::Request& r, FakeHub::Reply& reply) {
        if (r.path.find("moved.bin") != std::string::npos) {
            reply.status = 302;
            reply.body.clear();
            reply.setHeader("Location", elsewhere + "/" + kRepo + "/resolve/main/weights/model.bin");
        }
    });
    const RemoteFile moved{"weights/moved.bin", 1000};
    EXPECT_EQ(FileDownloader::ensure(moved, kRepo, destination(), false, {}, sessionConfiguration()),
              FileDownloader::Outcome::downloaded);
    const auto requests = fileRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sekrit");
    EXPECT_FALSE(requests[1].hasHeader("Authorization")) << "the redirect left the hub's host";
    for (const auto& e : platform::SystemLog::shared().entries())
        EXPECT_EQ(e.message.find("sekrit"), std::string::npos) << e.message;
}

TEST_F(FileDownloaderTest, EveryRedirectWithALocationIsFollowed) {
    // From the first of the redirect statuses (300) to the last: the answer that names where the
    // file moved is never taken for the file.
    for (const int status : {300, 302, 308}) {
        SCOPED_TRACE(status);
        fs::remove(destination());
        hub.setScript([&](const FakeHub::Request& r, FakeHub::Reply& reply) {
            if (r.path.find("moved.bin") == std::string::npos) return;
            reply.status = status;
            reply.body = "moved";
            reply.setHeader("Location", "/" + kRepo + "/resolve/main/weights/model.bin");
        });
        const RemoteFile moved{"weights/moved.bin", 1000};
        EXPECT_EQ(FileDownloader::ensure(moved, kRepo, destination(), false, {}, sessionConfiguration()),
                  FileDownloader::Outcome::downloaded);
        EXPECT_EQ(readFile(destination()), content);
    }
}

TEST_F(FileDownloaderTest, InformationalAnswersBeforeTheFileAreSkipped) {
    // A server or proxy may send "100 Continue" or "103 Early Hints" unasked; the answer that
    // follows them is the file.
    const std::vector<std::vector<int>> cases{{100}, {103}, {100, 103}};
    for (const auto& interim : cases) {
        SCOPED_TRACE(interim.size() == 1 ? interim[0] : 0);
        fs::remove(destination());
        hub.setScript([&](const FakeHub::Request&, FakeHub::Reply& reply) { reply.interim = interim; });
        EXPECT_EQ(ensure(listed()), FileDownloader::Outcome::downloaded);
        EXPECT_EQ(readFile(destination()), content);
        const std::string url = ModelRegistry::resolveModel(kRepo, "weights/model.bin");
        EXPECT_EQ(FileDownloader::fetchData(url, "weights", 1, 1), content);
    }
    EXPECT_TRUE(clock->sleeps().empty()) << "an informational answer was taken for a failure";
}

TEST_F(FileDownloaderTest, SixteenRedirectsAreFollowedAndASeventeenthIsAnError) {
    // "hop/N" moves to "hop/N-1", "hop/0" to the file: hop/N takes N + 1 redirects.
    hub.setScript([&](const FakeHub::Request& r, FakeHub::Reply& reply) {
        const auto at = r.path.find("/hop/");
        if (at == std::string::npos) return;
        const int n = std::stoi(r.path.substr(at + 5));
        reply.status = 302;
        reply.setHeader("Location", n == 0 ? "/" + kRepo + "/resolve/main/weights/model.bin"
                                           : "/" + kRepo + "/resolve/main/hop/" + std::to_string(n - 1));
    });
    const HttpSession session(sessionConfiguration());
    HttpRequest request;
    request.url = hub.baseURL() + "/" + kRepo + "/resolve/main/hop/15";
    EXPECT_EQ(session.data(request).first, content);
    request.url = hub.baseURL() + "/" + kRepo + "/resolve/main/hop/16";
    try {
        session.data(request);
        ADD_FAILURE() << "a seventeenth redirect was followed";
    } catch (const DomainError& e) {
        EXPECT_EQ(e.domain(), DomainError::urlDomain);
        EXPECT_EQ(e.code(), -1007);
        EXPECT_STREQ(e.what(), "too many HTTP redirects");
    }
}

TEST_F(FileDownloaderTest, TheSessionSendsTheRequestsMethodAndNamesTheAddressItEndedAt) {
    hub.setScript([&](const FakeHub::Request& r, FakeHub::Reply& reply) {
        if (r.path.find("moved.bin") == std::string::npos) return;
        reply.status = 302;
        reply.setHeader("Location", "/" + kRepo + "/resolve/main/weights/model.bin");
    });
    const HttpSession session(sessionConfiguration());
    HttpRequest request;
    request.url = hub.baseURL() + "/" + kRepo + "/resolve/main/weights/moved.bin";
    const auto [body, response] = session.data(request);
    EXPECT_EQ(body, content);
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.url, hub.baseURL() + "/" + kRepo + "/resolve/main/weights/model.bin");
    EXPECT_EQ(hub.requests().back().method, "GET");

    for (const std::string method : {"DELETE", "OPTIONS"}) {
        HttpRequest other;
        other.url = hub.baseURL() + "/" + kRepo + "/resolve/main/weights/model.bin";
        other.method = method;
        session.data(other);
        EXPECT_EQ(hub.requests().back().method, method);
    }
}

TEST_F(FileDownloaderTest, EveryRequestHandsItsTimeOutToTheTransportAsConnectAndIdleLimit) {
    // What each transfer is told before it starts: the address and its time-outs.
    std::vector<std::pair<std::string, TransferTimeouts>> started;
    SessionConfiguration observed = sessionConfiguration();
    observed.onTransferStart = [&](const HttpRequest& r, const TransferTimeouts& t) { started.emplace_back(r.url, t); };
    auto seconds = [&](const std::string& part) -> std::vector<long> {
        std::vector<long> out;
        for (const auto& [url, t] : started) {
            if (url.find(part) == std::string::npos) continue;
            EXPECT_EQ(t.connectSeconds, t.idleSeconds) << url;
            out.push_back(t.idleSeconds);
        }
        return out;
    };

    // A hub file waits the configured time-out, 1,800 s unless set; whole seconds, at least one.
    ASSERT_EQ(FileDownloader::ensure(listed(), kRepo, destination(), false, {}, observed), FileDownloader::Outcome::downloaded);
    EXPECT_EQ(seconds("weights/model.bin"), (std::vector<long>{1800}));
    for (const auto& [configured, expected] : std::vector<std::pair<double, long>>{{7.9, 7}, {0.4, 1}}) {
        fs::remove(destination());
        started.clear();
        DownloadConfig config;
        config.timeout = configured;
        ASSERT_EQ(FileDownloader::ensure(listed(), kRepo, destination(), false, config, observed),
                  FileDownloader::Outcome::downloaded);
        EXPECT_EQ(seconds("weights/model.bin"), (std::vector<long>{expected})) << configured;
    }

    // Small hub bodies and listings wait 1,800 s.
    started.clear();
    const std::string url = ModelRegistry::resolveModel(kRepo, "weights/model.bin");
    EXPECT_EQ(FileDownloader::fetchData(url, "weights", 1, 1, observed), content);
    HFTreeLister::listTree(kRepo, "", [](const std::string&, bool) { return true; },
                           HFTreeLister::fetch(std::make_shared<HttpSession>(observed)));
    EXPECT_EQ(seconds("weights/model.bin"), (std::vector<long>{1800}));
    const auto listing = seconds("/tree/main");
    EXPECT_FALSE(listing.empty());
    EXPECT_EQ(std::count(listing.begin(), listing.end(), 1800L), static_cast<long>(listing.size()));

    // An auxiliary asset sets none and waits 60 s, as a plain URL request does.
    started.clear();
    const fs::path asset = home.path() / "assets" / "model.bin";
    AssetDownloader::ensure({"model", url, asset}, HttpSession(observed), AppLogger("TTS"));
    EXPECT_EQ(AssetDownloader::fetchData(url, "model", HttpSession(observed), AppLogger("TTS")), content);
    EXPECT_EQ(seconds("weights/model.bin"), (std::vector<long>{60, 60}));
}

TEST_F(FileDownloaderTest, TheSharedSessionSendsThroughTheProxyOfTheEnvironment) {
    ScopedEnv proxy("http_proxy", "http://127.0.0.1:" + std::to_string(hub.port()));
    ScopedEnv base("REGISTRY_URL", "http://models.hub.invalid");
    HFClient::replaceSession(nullptr);  // the next use builds it from the environment
    ASSERT_TRUE(HFClient::session()->configuration().connectionProxyDictionary);
    const std::string url = ModelRegistry::resolveModel(kRepo, "weights/model.bin");
    EXPECT_EQ(FileDownloader::fetchData(url, "weights", 1, 1), content);
    const auto requests = fileRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].absoluteTarget, "http://models.hub.invalid/" + kRepo + "/resolve/main/weights/model.bin");
    EXPECT_TRUE(loggedContains("ModelRegistry", "Configured HTTP proxy: 127.0.0.1:" + std::to_string(hub.port())));
}

TEST_F(FileDownloaderTest, WithoutAProxySettingNoProxyFromTheEnvironmentIsUsed) {
    // curl would read this variable by itself; the session configuration decides instead.
    ScopedEnv proxy("http_proxy", "http://127.0.0.1:9");
    const std::string url = ModelRegistry::resolveModel(kRepo, "weights/model.bin");
    EXPECT_EQ(FileDownloader::fetchData(url, "weights", 1, 1), content);
}

TEST_F(FileDownloaderTest, FetchDataChecksTheBody) {
    hub.addFile(kRepo, "config.json", "{\"a\":1}");
    const std::string url = hub.baseURL() + "/" + kRepo + "/resolve/main/config.json";
    EXPECT_EQ(FileDownloader::fetchData(url, "config", 3, 1), "{\"a\":1}");
    hub.setScript([](const FakeHub::Request&, FakeHub::Reply& reply) { reply.body = "<html>busy</html>"; });
    const auto html = errorOf([&] { FileDownloader::fetchData(url, "config", 2, 1); });
    EXPECT_EQ(html.reason(), "response body begins with HTML markup");
    EXPECT_EQ(clock->sleeps(), std::vector<double>{1});

    hub.setScript([](const FakeHub::Request&, FakeHub::Reply& reply) { reply.setHeader("Content-Type", "TEXT/HTML"); });
    const auto typed = errorOf([&] { FileDownloader::fetchData(url, "config", 1, 1); });
    EXPECT_EQ(typed.errorCase(), DownloadErrorCase::invalidArtifact);
    EXPECT_EQ(typed.reason(), "server returned Content-Type: text/html");

    for (const int status : {429, 503}) {
        int served = 0;
        hub.setScript([&](const FakeHub::Request&, FakeHub::Reply& reply) {
            if (served++ == 0) {
                reply.status = status;
                reply.setHeader("Retry-After", "7");
            }
        });
        EXPECT_EQ(FileDownloader::fetchData(url, "config", 2, 1), "{\"a\":1}") << status;
        EXPECT_EQ(clock->sleeps().back(), 7) << status;
        EXPECT_TRUE(loggedContains("DownloadUtils", "failed: Hugging Face rate limit encountered: Rate limited while "
                                                    "fetching config (HTTP " + std::to_string(status) + "). Retrying in 7.0s"))
            << status;
    }
}

TEST_F(FileDownloaderTest, TransportFailuresBecomeTheirURLErrors) {
    // A port that refuses: bound, then closed again.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const int closedPort = ntohs(address.sin_port);
    ::close(probe);
    const std::string hubAddress = "127.0.0.1:" + std::to_string(hub.port());
    // A plain server that answers whatever arrives, a TLS greeting included, with plain HTTP.
    const int plain = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in plainAddress{};
    plainAddress.sin_family = AF_INET;
    plainAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(plain, reinterpret_cast<sockaddr*>(&plainAddress), sizeof plainAddress), 0);
    ASSERT_EQ(::listen(plain, 4), 0);
    length = sizeof plainAddress;
    ::getsockname(plain, reinterpret_cast<sockaddr*>(&plainAddress), &length);
    std::thread answering([plain] {
        const int connection = ::accept(plain, nullptr, nullptr);
        if (connection < 0) return;
        const std::string answer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)!::write(connection, answer.data(), answer.size());
        ::shutdown(connection, SHUT_WR);
        char sink[512];
        while (::read(connection, sink, sizeof sink) > 0) {
        }
        ::close(connection);
    });

    SessionConfiguration withFiles = sessionConfiguration();
    withFiles.allowFileScheme = true;
    const struct {
        const char* what;
        std::string url;
        bool allowFiles;
        long code;
        std::string text;
    } rows[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(closedPort) + "/x", false,
         DomainError::cannotConnectToHostCode, "Could not connect to the server."},
        {"TLS to a plain server", "https://127.0.0.1:" + std::to_string(ntohs(plainAddress.sin_port)) + "/x", false,
         DomainError::secureConnectionFailedCode,
         "An SSL error has occurred and a secure connection to the server cannot be made."},
        {"another scheme", "ftp://" + hubAddress + "/x", false, DomainError::unsupportedURLCode, "unsupported URL"},
        {"a file address not allowed", "file://" + (home.path() / "x").string(), false, DomainError::unsupportedURLCode,
         "unsupported URL"},
        {"a missing file", "file://" + (home.path() / "missing.bin").string(), true, -1100,
         "The requested URL was not found on this server."},
    };
    for (const auto& row : rows) {
        const HttpSession session(row.allowFiles ? withFiles : sessionConfiguration());
        HttpRequest request;
        request.url = row.url;
        try {
            session.data(request);
            ADD_FAILURE() << row.what << ": no error";
        } catch (const DomainError& e) {
            EXPECT_EQ(e.domain(), DomainError::urlDomain) << row.what;
            EXPECT_EQ(e.code(), row.code) << row.what;
            EXPECT_EQ(std::string(e.what()), row.text) << row.what;
        }
    }
    ::shutdown(plain, SHUT_RDWR);
    answering.join();
    ::close(plain);
}

TEST_F(FileDownloaderTest, APeerSilentForTheWholeTimeOutEndsTheTransferAsTimedOut) {
    // A server that takes the connection and never answers.
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    const HttpSession session;
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/silent";
    request.timeoutInterval = 1;
    try {
        session.data(request);
        ADD_FAILURE() << "a silent peer was waited for beyond the time-out";
    } catch (const DomainError& e) {
        EXPECT_EQ(e.code(), DomainError::timedOutCode);
        EXPECT_STREQ(e.what(), "The request timed out.");
    }
    ::close(server);
}

TEST_F(FileDownloaderTest, PathsArePercentEncodedOutsideTheCharactersAURLPathAllows) {
    const std::string name = "weights/a b#\xC3\xBC~+.bin";
    hub.addFile(kRepo, name, content);
    const fs::path local = home.path() / "cache" / "odd.bin";
    EXPECT_EQ(FileDownloader::ensure({name, 1000}, kRepo, local, false, {}, sessionConfiguration()),
              FileDownloader::Outcome::downloaded);
    EXPECT_EQ(readFile(local), content);
    const auto requests = fileRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().target.find("/resolve/main/weights/a%20b%23%C3%BC~+.bin"), std::string::npos)
        << requests.back().target;
}

TEST(ResumeValidator, StrongTagElseLastModified) {
    HttpResponse r;
    r.headers.set("ETag", "W/\"weak\"");
    r.headers.set("Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT");
    EXPECT_EQ(FileDownloader::resumeValidator(r), std::optional<std::string>("Wed, 21 Oct 2015 07:28:00 GMT"));
    r.headers.set("ETag", "\"strong\"");
    EXPECT_EQ(FileDownloader::resumeValidator(r), std::optional<std::string>("\"strong\""));
    EXPECT_FALSE(FileDownloader::resumeValidator(HttpResponse{}));
}

TEST(StreamingDownloadDelegate, ResponsesPositionTheFileAndReadTheTotal) {
    TempHome home;
    const fs::path partial = home.path() / "f.partial";
    struct Case {
        int status;
        std::string contentRange;
        std::int64_t contentLength;
        std::int64_t expectedBase, expectedTotal;
        std::string expectedFile;
        std::int64_t held = 500;  // bytes already in the partial, and the resume offset
    };
    const std::vector<Case> cases{
        {206, "bytes 500-4999/5000", 4500, 500, 5000, std::string(500, 'o') + "new"},
        {206, "bytes 500-999/*", 500, 500, 1000, std::string(500, 'o') + "new"},
        // The range's total wins over the offset plus the length.
        {206, "bytes 500-999/8000", 500, 500, 8000, std::string(500, 'o') + "new"},
        // Empty pieces are dropped: a trailing "/" still leaves the total as the last piece.
        {206, "bytes 500-999/8000/", 500, 500, 8000, std::string(500, 'o') + "new"},
        // A signed total.
        {206, "bytes 500-999/+8000", 500, 500, 8000, std::string(500, 'o') + "new"},
        // A one-digit total, without a length: 5 bytes held of a 9-byte file.
        {206, "bytes 5-8/9", -1, 5, 9, "ooooonew", 5},
        {200, "", -1, 0, -1, "new"},
        {200, "", 3, 0, 3, "new"},
        {404, "", 10, 0, -1, std::string(500, 'o')},
    };
    for (const auto& c : cases) {
        writeFile(partial, std::string(static_cast<std::size_t>(c.held), 'o'));
        auto clock = std::make_shared<platform::VirtualClock>();
        auto d = std::make_shared<StreamingDownloadDelegate>(partial, c.held, "f", 0, 0, nullptr, nullptr, clock);
        TransferControl task;
        ASSERT_TRUE(d->attach(&task));
        HttpResponse r;
        r.statusCode = c.status;
        if (!c.contentRange.empty()) r.headers.set("Content-Range", c.contentRange);
        r.expectedContentLength = c.contentLength;
        EXPECT_TRUE(d->didReceiveResponse(r));
        EXPECT_TRUE(d->didReceiveData("new", 3));
        if (c.status < 300) EXPECT_EQ(d->bytesWritten(), c.expectedBase + 3) << c.status << c.contentRange;
        // A refused answer leaves the total unknown.
        EXPECT_EQ(d->expectedTotal(), c.expectedTotal) << c.status << c.contentRange;
        TransferResult result;
        result.response = r;
        EXPECT_EQ(d->didComplete(result).statusCode, c.status);
        EXPECT_EQ(readFile(partial), c.expectedFile) << c.status << c.contentRange;
        EXPECT_EQ(clock->pendingTimers(), 0) << "no watchdog when disabled";
    }
}

TEST(StreamingDownloadDelegate, APartialThatCannotBeOpenedOrWrittenEndsWithTheFileError) {
    TempHome home;
    auto clock = std::make_shared<platform::VirtualClock>();
    const struct {
        const char* what;
        fs::path partial;
        int status;
        std::string error;
    } rows[] = {
        {"no folder", home.path() / "missing" / "f.partial", 200, "cannot open partial file"},
        {"a full disk", "/dev/full", 206, "cannot write partial file"},
    };
    for (const auto& row : rows) {
        auto d = std::make_shared<StreamingDownloadDelegate>(row.partial, 0, "f", 0, 0, nullptr, nullptr, clock);
        TransferControl task;
        ASSERT_TRUE(d->attach(&task));
        HttpResponse r;
        r.statusCode = row.status;
        const bool kept = d->didReceiveResponse(r);
        EXPECT_EQ(kept, row.status == 206) << row.what;
        if (kept) {
            EXPECT_FALSE(d->didReceiveData("abc", 3)) << row.what;
            EXPECT_TRUE(task.isCancelled()) << row.what;
        }
        TransferResult result;
        result.response = r;
        try {
            d->didComplete(result);
            ADD_FAILURE() << row.what << ": no error";
        } catch (const fs::filesystem_error& e) {
            EXPECT_NE(std::string(e.what()).find(row.error), std::string::npos) << row.what << ": " << e.what();
            EXPECT_EQ(e.path1(), row.partial) << row.what;
        }
    }
}

TEST(StreamingDownloadDelegate, TheFileClosesWhenTheTaskEndsEvenAsDescriptorZero) {
    // A process started without standard input: the partial file opens as descriptor 0.
    TempHome home;
    const fs::path partial = home.path() / "f.partial";
    auto clock = std::make_shared<platform::VirtualClock>();
    auto d = std::make_shared<StreamingDownloadDelegate>(partial, 0, "f", 0, 0, nullptr, nullptr, clock);
    TransferControl task;
    HttpResponse r;
    r.statusCode = 200;
    TransferResult result;
    result.response = r;
    const int savedInput = ::dup(0);
    ASSERT_GE(savedInput, 0);
    ::close(0);
    const bool opened = d->attach(&task) && d->didReceiveResponse(r);
    const bool openAsZero = ::fcntl(0, F_GETFD) != -1;
    d->didReceiveData("abc", 3);
    const int status = d->didComplete(result).statusCode;
    const bool closedAtTheEnd = ::fcntl(0, F_GETFD) == -1;
    ::dup2(savedInput, 0);
    ::close(savedInput);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(openAsZero);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(closedAtTheEnd) << "the partial file stays open after the task ended";
    EXPECT_EQ(readFile(partial), "abc");
}

TEST(StreamingDownloadDelegate, AResumedTransferSurvivesTheFirstTickAndStallsAtTheSecond) {
    TempHome home;
    platform::SystemLog::shared().setEcho([](const std::string&) {});
    auto clock = std::make_shared<platform::VirtualClock>();
    auto d = std::make_shared<StreamingDownloadDelegate>(home.path() / "f.partial", 1048576, "f", 1048576, 120, nullptr,
                                                         nullptr, clock);
    TransferControl task;
    ASSERT_TRUE(d->attach(&task));
    HttpResponse r;
    r.statusCode = 206;
    ASSERT_TRUE(d->didReceiveResponse(r));
    const std::string chunk(500000, 'z');
    d->didReceiveData(chunk.data(), chunk.size());
    clock->advance(platform::seconds(120));
    EXPECT_FALSE(task.isCancelled()) << "the resumed bytes count as the first window's progress";
    d->didReceiveData(chunk.data(), chunk.size());
    clock->advance(platform::seconds(120));
    EXPECT_TRUE(task.isCancelled());
    TransferResult result;
    result.response = r;
    try {
        d->didComplete(result);
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.errorCase(), DownloadErrorCase::stalled);
        EXPECT_EQ(e.window(), 120);
    }
    EXPECT_EQ(clock->pendingTimers(), 0);
    platform::SystemLog::shared().setEcho(nullptr);
}

TEST(StreamingDownloadDelegate, TheWatchdogNeedsAByteFloorAndAWindowAndAWindowOfExactlyTheFloorIsProgress) {
    TempHome home;
    auto clock = std::make_shared<platform::VirtualClock>();
    const struct {
        std::int64_t minStallBytes;
        double window;
        bool watched;
    } rows[] = {{1, 1, true}, {1, 0.5, true}, {0, 120, false}, {-1, 120, false}, {1, 0, false}, {1, -1, false}};
    for (const auto& row : rows) {
        auto d = std::make_shared<StreamingDownloadDelegate>(home.path() / "w.partial", 0, "w", row.minStallBytes,
                                                             row.window, nullptr, nullptr, clock);
        TransferControl task;
        ASSERT_TRUE(d->attach(&task));
        EXPECT_EQ(clock->pendingTimers(), row.watched ? 1 : 0) << row.minStallBytes << " " << row.window;
        d->cancel();
        try {
            d->didComplete({});
        } catch (...) {
        }
        EXPECT_EQ(clock->pendingTimers(), 0);
    }

    platform::SystemLog::shared().setEcho([](const std::string&) {});
    platform::SystemLog::shared().clear();
    auto d = std::make_shared<StreamingDownloadDelegate>(home.path() / "f.partial", 0, "f.bin", 1000, 10.7, nullptr,
                                                         nullptr, clock);
    TransferControl task;
    ASSERT_TRUE(d->attach(&task));
    HttpResponse r;
    r.statusCode = 200;
    ASSERT_TRUE(d->didReceiveResponse(r));
    const std::string floor(1000, 'z');
    for (int i = 0; i < 2; ++i) {
        d->didReceiveData(floor.data(), floor.size());
        clock->advance(platform::seconds(10.7));
        EXPECT_FALSE(task.isCancelled()) << "a window with exactly the floor of bytes stalled, window " << i;
    }
    d->didReceiveData(floor.data(), floor.size() - 1);
    clock->advance(platform::seconds(10.7));
    EXPECT_TRUE(task.isCancelled());
    bool warned = false;
    for (const auto& e : platform::SystemLog::shared().entries())
        warned = warned || e.message == "Download of f.bin stalled (<1000 bytes in 10s); cancelling for retry.";
    EXPECT_TRUE(warned);
    platform::SystemLog::shared().setEcho(nullptr);
}

TEST(StreamingDownloadDelegate, FastTransfersAreNeverCancelledAndCancelBeforeAttachWins) {
    TempHome home;
    auto clock = std::make_shared<platform::VirtualClock>();
    auto d = std::make_shared<StreamingDownloadDelegate>(home.path() / "f.partial", 0, "f", 1048576, 120, nullptr,
                                                         nullptr, clock);
    TransferControl task;
    ASSERT_TRUE(d->attach(&task));
    HttpResponse r;
    r.statusCode = 200;
    ASSERT_TRUE(d->didReceiveResponse(r));
    const std::string chunk(2000000, 'z');
    for (int i = 0; i < 3; ++i) {
        d->didReceiveData(chunk.data(), chunk.size());
        clock->advance(platform::seconds(120));
    }
    EXPECT_FALSE(task.isCancelled());

    auto early = std::make_shared<StreamingDownloadDelegate>(home.path() / "g.partial", 0, "g", 1, 1, nullptr, nullptr, clock);
    early->cancel();
    TransferControl other;
    EXPECT_FALSE(early->attach(&other));
    EXPECT_TRUE(other.isCancelled());
}

TEST_F(FileDownloaderTest, AHandlerThatStopsTheTransferEndsItAsCancelledNotAsATransportFailure) {
    // A streaming handler may refuse the response head or a chunk of the body; the transfer
    // then ends with the cancellation error, whether or not the caller passed a control.
    const HttpSession session(sessionConfiguration());
    HttpRequest request;
    request.url = hub.baseURL() + "/" + kRepo + "/resolve/main/weights/model.bin";
    const struct {
        const char* what;
        bool refuseHead;
        bool withControl;
    } rows[] = {
        {"the head refused", true, false},
        {"the head refused, with a control", true, true},
        {"a chunk refused", false, false},
        {"a chunk refused, with a control", false, true},
    };
    for (const auto& row : rows) {
        std::size_t received = 0;
        TransferHandlers handlers;
        handlers.onResponse = [&](const HttpResponse& r) {
            EXPECT_EQ(r.statusCode, 200) << row.what;
            return !row.refuseHead;
        };
        handlers.onData = [&](const char*, std::size_t n) {
            received += n;
            return false;
        };
        TransferControl control;
        const TransferResult result = session.stream(request, handlers, row.withControl ? &control : nullptr);
        ASSERT_TRUE(result.response) << row.what;
        EXPECT_EQ(result.response->statusCode, 200) << row.what;
        if (row.refuseHead) EXPECT_EQ(received, 0u) << row.what;
        else EXPECT_GT(received, 0u) << row.what;
        ASSERT_TRUE(result.error) << row.what << ": a stopped transfer reported no error";
        try {
            std::rethrow_exception(result.error);
        } catch (const DomainError& e) {
            EXPECT_EQ(e.domain(), DomainError::urlDomain) << row.what;
            EXPECT_EQ(e.code(), DomainError::cancelledCode) << row.what;
            EXPECT_STREQ(e.what(), "cancelled") << row.what;
        } catch (...) {
            ADD_FAILURE() << row.what << ": not a URL error";
        }
    }
}

TEST_F(FileDownloaderTest, AStreamedDownloadRefusesAnAnswerThatIsNotHTTPAsCancelledAndWritesNothing) {
    writeFile(home.path() / "local.bin", content);
    SessionConfiguration withFiles = sessionConfiguration();
    withFiles.allowFileScheme = true;
    HttpRequest request;
    request.url = "file://" + (home.path() / "local.bin").string();
    const fs::path to = home.path() / "streamed.bin";
    bool responded = false;
    try {
        FileDownloader::streamDownload(request, to, 0, "local.bin", 0, 0, withFiles, {},
                                       [&](const HttpResponse&) { responded = true; });
        ADD_FAILURE() << "a file answer was taken as a download";
    } catch (const DomainError& e) {
        EXPECT_EQ(e.domain(), DomainError::urlDomain);
        EXPECT_EQ(e.code(), DomainError::cancelledCode);
        EXPECT_STREQ(e.what(), "cancelled");
    }
    EXPECT_FALSE(responded);
    EXPECT_FALSE(fs::exists(to));
}
