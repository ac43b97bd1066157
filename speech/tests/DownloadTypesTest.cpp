#include "speech/ASR/Shared/ASRConstants.hpp"
#include "speech/Shared/Download/DomainError.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"

#include <gtest/gtest.h>

using namespace ostrel;

TEST(DownloadError, DescriptionsAreExact) {
    const std::vector<std::pair<DownloadError, std::string>> table{
        {DownloadError::rateLimited(429, "slow down"), "Hugging Face rate limit encountered: slow down"},
        {DownloadError::downloadFailed("a/b.bin", std::make_exception_ptr(DomainError::http(404))),
         "Failed to download a/b.bin: The operation couldn\u2019t be completed. (HTTP error 404.)"},
        {DownloadError::modelNotFound("x.mlmodelc"), "Model file not found: x.mlmodelc"},
        {DownloadError::htmlErrorResponse("160ms", "<html>"),
         "HuggingFace returned HTML instead of JSON for 160ms (rate limit or server issue): <html>"},
        {DownloadError::invalidArtifact("f", "empty file"),
         "Downloaded artifact for f is invalid (empty file); refusing to cache it."},
        {DownloadError::stalled("f", 120.9), "Download of f stalled (no meaningful progress for 120s); cancelled for retry."},
        {DownloadError::networkDisabled("download(x)"), "Ostrel offline mode: download(x) blocked"},
        {DownloadError::modelMissing("repo", {}), "Ostrel offline mode: required models missing for repo: "},
        {DownloadError::modelMissing("repo", {"b", "a"}), "Ostrel offline mode: required models missing for repo: b, a"},
        {DownloadError::invalidResponse(), "Received an invalid response from Hugging Face."},
    };
    for (const auto& [error, text] : table) EXPECT_EQ(std::string(error.what()), text);
    EXPECT_EQ(DownloadError::rateLimited(429, "m").statusCode(), 429);
    EXPECT_EQ(std::string(DownloadError::rateLimited(429, "m").what()).find("429"), std::string::npos);
}

TEST(DownloadConfig, DefaultsAndProgressValues) {
    const auto d = DownloadConfig::defaults();
    EXPECT_EQ(d.timeout, 1800);
    EXPECT_EQ(d.minStallBytes, 1048576);
    EXPECT_EQ(d.stallWindow, 120);
    EXPECT_EQ(d.maxConcurrentFiles, 4);
    const DownloadProgress p{0.25, DownloadPhase::downloading(1, 4)};
    EXPECT_EQ(p.phase, DownloadPhase::downloading(1, 4));
    EXPECT_NE(p.phase, DownloadPhase::compiling("x"));
}

TEST(ASRConstants, ValuesAndHelpers) {
    EXPECT_EQ(ASRConstants::maxModelSamples, ASRConstants::sampleRate * 15);
    EXPECT_EQ(ASRConstants::samplesPerEncoderFrame, ASRConstants::melHopSize * ASRConstants::encoderSubsampling);
    EXPECT_EQ(ASRConstants::punctuationTokens(), (std::vector<int>{7883, 7952, 7948}));
    EXPECT_EQ(ASRConstants::sentencePieceWordBoundary, "\xE2\x96\x81");
    const std::vector<std::pair<int, int>> frames{{0, 0}, {1, 1}, {1280, 1}, {1281, 2}, {16000, 13}, {240000, 188}};
    for (auto [samples, expected] : frames) EXPECT_EQ(ASRConstants::calculateEncoderFrames(samples), expected) << samples;
    const std::vector<std::pair<int, int>> minimum{{16000, 4800}, {22050, 6615}, {48000, 14400}, {1, 0}};
    for (auto [rate, expected] : minimum) EXPECT_EQ(ASRConstants::minimumRequiredSamples(rate), expected) << rate;
}
