#include "speech/Shared/Download/ModelAvailability.hpp"

#include "platform/Error.hpp"
#include "speech/Shared/Download/DomainError.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/RetryPolicy.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ostrel;

namespace {

std::exception_ptr hostNotFound() {
    return std::make_exception_ptr(
        DomainError::url(DomainError::cannotFindHostCode, "A server with the specified hostname could not be found."));
}

// An engine's own error with the transfer's failure nested in it, as the synthesisers throw.
std::exception_ptr nestedIn(std::exception_ptr inner) {
    try {
        try {
            std::rethrow_exception(inner);
        } catch (const std::exception& e) {
            std::throw_with_nested(platform::Error(std::string("Kestril model download failed: ") + e.what()));
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace

TEST(ModelAvailability, OnlyAnUnreachableHubOrOfflineModeMeansNoModelCanBeHad) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool unreachable;
    };
    const Case cases[] = {
        {"unknown host", hostNotFound(), true},
        {"refused", std::make_exception_ptr(DomainError::url(DomainError::cannotConnectToHostCode, "Could not connect to the server.")), true},
        {"timed out", std::make_exception_ptr(DomainError::url(DomainError::timedOutCode, "The request timed out.")), true},
        {"inside a failed download", std::make_exception_ptr(DownloadError::downloadFailed("a/b.json", hostNotFound())), true},
        {"behind a retry hint", std::make_exception_ptr(RetryPolicy::RetryAfterHint(hostNotFound(), 3)), true},
        {"nested in an engine's error", nestedIn(hostNotFound()), true},
        {"offline switch", std::make_exception_ptr(DownloadError::networkDisabled("fetchFile(x)")), true},
        {"offline and missing", std::make_exception_ptr(DownloadError::modelMissing("silero-vad", {"a.mlmodelc"})), true},
        {"HTTP 404", std::make_exception_ptr(DownloadError::downloadFailed("a", std::make_exception_ptr(DomainError::http(404)))), false},
        {"rate limited", std::make_exception_ptr(DownloadError::rateLimited(429, "slow down")), false},
        {"HTML answer", std::make_exception_ptr(DownloadError::invalidArtifact("a", "empty file")), false},
        {"cancelled", std::make_exception_ptr(DomainError::url(DomainError::cancelledCode, "cancelled")), false},
        {"a bad answer", std::make_exception_ptr(DomainError::url(DomainError::badServerResponseCode, "bad server response")), false},
        {"an unsupported address", std::make_exception_ptr(DomainError::url(DomainError::unsupportedURLCode, "unsupported URL")), false},
        {"cancelled task", std::make_exception_ptr(platform::Cancelled()), false},
        {"a broken model", std::make_exception_ptr(std::runtime_error("Missing coremldata.bin in Encoder.mlmodelc")), false},
        {"nested broken model", nestedIn(std::make_exception_ptr(std::runtime_error("bad file"))), false},
        {"nothing", nullptr, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isModelHubUnreachable(c.error), c.unreachable) << c.name;
}

TEST(ModelAvailability, TheLineNamesTheSetTheFolderAndTheTransportsWords) {
    EXPECT_EQ(unavailableModelText("the model set Brenvale/vad", "Brenvale/vad", "/c/Models/silero-vad",
                                   std::make_exception_ptr(DownloadError::downloadFailed("x", hostNotFound()))),
              "the model set Brenvale/vad is not in /c/Models/silero-vad and cannot be downloaded: A server with the "
              "specified hostname could not be found");
    EXPECT_EQ(unavailableModelText("the Parakeet TDT 0.6B v2 model set", "Brenvale/parakeet", "/m", nestedIn(hostNotFound())),
              "the Parakeet TDT 0.6B v2 model set (Brenvale/parakeet) is not in /m and cannot be downloaded: A server "
              "with the specified hostname could not be found");
    EXPECT_EQ(unreachableReason(std::make_exception_ptr(DownloadError::networkDisabled("fetchFile(x)"))),
              "Ostrel offline mode: fetchFile(x) blocked");
}

TEST(ModelAvailability, ATransportFailureUnderAnyNumberOfWrappersIsStillFound) {
    // Each wrapper is a failed download around the error below it; an engine may wrap a transfer several times.
    auto wrapped = [](int wrappers) {
        std::exception_ptr error = hostNotFound();
        for (int i = 0; i < wrappers; ++i)
            error = std::make_exception_ptr(DownloadError::downloadFailed("f" + std::to_string(i), error));
        return error;
    };
    for (const int wrappers : {8, 9, 40}) {
        EXPECT_TRUE(isModelHubUnreachable(wrapped(wrappers))) << wrappers;
        EXPECT_EQ(unreachableReason(wrapped(wrappers)), "A server with the specified hostname could not be found.")
            << wrappers;
    }
    // The offline refusal, however deep in engines' errors it is nested.
    std::exception_ptr refusal = std::make_exception_ptr(DownloadError::networkDisabled("fetchFile(x)"));
    for (int i = 0; i < 12; ++i) refusal = nestedIn(refusal);
    EXPECT_TRUE(isModelHubUnreachable(refusal));
    // A failed download that keeps the refusal nested in it, as well as underlying.
    std::exception_ptr inDownload;
    try {
        try {
            std::rethrow_exception(refusal);
        } catch (...) {
            std::throw_with_nested(DownloadError::downloadFailed("voices/alba.bin", std::current_exception()));
        }
    } catch (...) {
        inDownload = std::current_exception();
    }
    EXPECT_TRUE(isModelHubUnreachable(inDownload));
}

TEST(ModelAvailability, AChainThatLeadsBackToItselfEndsTheSearch) {
    std::exception_ptr loop;
    try {
        throw DomainError(DomainError::httpDomain, 500);
    } catch (DomainError& e) {
        loop = std::current_exception();
        e = DomainError(DomainError::httpDomain, 500, "the hub failed", loop);
    }
    const auto wrappedLoop = std::make_exception_ptr(DownloadError::downloadFailed("a/b.json", loop));
    EXPECT_FALSE(isModelHubUnreachable(wrappedLoop));
    EXPECT_EQ(unreachableReason(loop), "the hub failed");
    // Break the loop again, so the error is freed.
    try {
        std::rethrow_exception(loop);
    } catch (DomainError& e) {
        e = DomainError(DomainError::httpDomain, 500);
    }
}
