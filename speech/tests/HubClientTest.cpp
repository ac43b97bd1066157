#include "speech/ModelRegistry.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "support/HubFixture.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <ctime>

using namespace ostrel;
using ostrel::testing::ScopedEnv;

namespace {
// Read before any test can touch the switch: what a process starts with.
const bool hubClientOfflineAtStart = ostrel::HFClient::offlineMode();

HttpResponse withHeader(const std::string& name, const std::string& value) {
    HttpResponse r;
    r.statusCode = 200;
    r.headers.set(name, value);
    return r;
}
}  // namespace

TEST(ModelRegistry, BaseAddressPrecedence) {
    ModelRegistry::setBaseURL(std::nullopt);
    {
        ScopedEnv a("REGISTRY_URL", std::nullopt), b("MODEL_REGISTRY_URL", std::nullopt);
        EXPECT_EQ(ModelRegistry::baseURL(), "https://huggingface.co");
    }
    {
        ScopedEnv a("REGISTRY_URL", std::nullopt), b("MODEL_REGISTRY_URL", "http://mirror.test");
        EXPECT_EQ(ModelRegistry::baseURL(), "http://mirror.test");
    }
    {
        ScopedEnv a("REGISTRY_URL", ""), b("MODEL_REGISTRY_URL", "http://mirror.test");
        EXPECT_EQ(ModelRegistry::baseURL(), "");
        try {
            ModelRegistry::resolveModel("Brenvale/x", "a.bin");
            FAIL() << "an empty base cannot form an address";
        } catch (const ModelRegistry::Error& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid URL construction: /Brenvale/x/resolve/main/a.bin");
        }
        ModelRegistry::setBaseURL("http://custom.test/");
        EXPECT_EQ(ModelRegistry::resolveModel("Brenvale/x", "a.bin"), "http://custom.test//Brenvale/x/resolve/main/a.bin");
        ModelRegistry::setBaseURL(std::nullopt);
    }
}

TEST(ModelRegistry, AddressShapesAndOverrides) {
    ScopedEnv a("REGISTRY_URL", "http://hub.test");
    ModelRegistry::setRepoOverrides({{"Brenvale/a", "Mirror/a"}, {"Brenvale/a/sub", "Other/deep"}});
    EXPECT_EQ(ModelRegistry::mapRepoPath("Brenvale/a"), "Mirror/a");
    EXPECT_EQ(ModelRegistry::mapRepoPath("Brenvale/a/x"), "Mirror/a/x");
    EXPECT_EQ(ModelRegistry::mapRepoPath("Brenvale/abc"), "Brenvale/abc");
    EXPECT_EQ(ModelRegistry::mapRepoPath("Brenvale/a/sub/y"), "Other/deep/y");
    EXPECT_EQ(ModelRegistry::resolveModel("Brenvale/a", "f.bin"), "http://hub.test/Mirror/a/resolve/main/f.bin");
    EXPECT_EQ(ModelRegistry::apiModels("Brenvale/a", "tree/main"), "http://hub.test/api/models/Mirror/a/tree/main");
    EXPECT_EQ(ModelRegistry::apiDatasets("Brenvale/a", "p"), "http://hub.test/api/datasets/Brenvale/a/p");
    EXPECT_EQ(ModelRegistry::resolveDataset("Brenvale/a", "p"), "http://hub.test/datasets/Brenvale/a/resolve/main/p");
    EXPECT_EQ(ModelRegistry::resolveDatasetBase("Brenvale/a"), "http://hub.test/datasets/Brenvale/a/resolve/main");
    ModelRegistry::setRepoOverrides({});
}

TEST(ModelRegistry, ProxiesFromTheEnvironmentNeverLogCredentials) {
    platform::SystemLog::shared().setEcho([](const std::string&) {});
    platform::SystemLog::shared().clear();
    {
        ScopedEnv a("https_proxy", "http://user:secret@proxy.test"), b("http_proxy", "http://proxy.test:3128");
        const auto dict = ModelRegistry::configureProxySettings();
        ASSERT_TRUE(dict);
        EXPECT_EQ(dict->count("HTTPSEnable"), 0u) << "no port: rejected";
        EXPECT_EQ(dict->at("HTTPEnable"), "1");
        EXPECT_EQ(dict->at("HTTPProxy"), "proxy.test");
        EXPECT_EQ(dict->at("HTTPPort"), "3128");
    }
    {
        ScopedEnv a("https_proxy", "http://user:secret@proxy.test:8443"), b("http_proxy", std::nullopt);
        const auto dict = ModelRegistry::configureProxySettings();
        ASSERT_TRUE(dict);
        EXPECT_EQ(dict->at("HTTPSProxy"), "proxy.test");
    }
    bool sawInvalid = false;
    for (const auto& e : platform::SystemLog::shared().entries()) {
        EXPECT_EQ(e.message.find("secret"), std::string::npos) << e.message;
        EXPECT_EQ(e.message.find("user:"), std::string::npos) << e.message;
        if (e.message.rfind("Invalid HTTPS proxy URL: ", 0) == 0) sawInvalid = true;
    }
    EXPECT_TRUE(sawInvalid);
    platform::SystemLog::shared().setEcho(nullptr);
}

TEST(HFClient, TokenOrderAndOnlyTowardsTheHubHost) {
    ScopedEnv base("REGISTRY_URL", "http://127.0.0.1:9");
    ScopedEnv t1("HF_TOKEN", std::nullopt), t2("HUGGING_FACE_HUB_TOKEN", ""), t3("HUGGINGFACEHUB_API_TOKEN", "third");
    EXPECT_EQ(HFClient::huggingFaceToken(), std::optional<std::string>(""));
    ScopedEnv t1b("HF_TOKEN", "first");
    EXPECT_EQ(HFClient::huggingFaceToken(), std::optional<std::string>("first"));
    HttpRequest hub;
    hub.url = "http://127.0.0.1:9/Brenvale/x/resolve/main/a";
    HFClient::authorize(hub);
    EXPECT_EQ(hub.value("Authorization"), std::optional<std::string>("Bearer first"));
    HttpRequest elsewhere;
    elsewhere.url = "http://cdn.example.test/a";
    HFClient::authorize(elsewhere);
    EXPECT_FALSE(elsewhere.value("Authorization"));
}

TEST(HFClient, NextPageLink) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> table{
        {"<http://h/a?p=1>; rel=\"prev\", <http://h/a?p=3>; rel=\"next\"", "http://h/a?p=3"},
        {"<http://h/A?P=2>; REL=NEXT", "http://h/A?P=2"},
        {"<http://h/a>; rel=\"nextpage\"", std::nullopt},
        {"<http://h/a>; rel=\"first next\"", "http://h/a"},
        {"http://h/a; rel=next", std::nullopt},
        // White space around a list element's parameters is not part of the relation.
        {"<http://h/a?p=3>; rel=\"next\" , <http://h/a?p=1>; rel=\"prev\"", "http://h/a?p=3"},
        {"<http://h/a?p=4>; rel=next\t", "http://h/a?p=4"},
        {"<http://h/a?p=5>; rel=next, <http://h/a?p=1>; rel=prev", "http://h/a?p=5"},
    };
    for (const auto& [value, expected] : table)
        EXPECT_EQ(HFClient::nextPageURL(withHeader("Link", value)), expected) << value;
    EXPECT_FALSE(HFClient::nextPageURL(HttpResponse{}));
}

TEST(HFClient, RetryAfterValues) {
    EXPECT_EQ(HFClient::retryAfter(withHeader("Retry-After", "120")), 120.0);
    EXPECT_EQ(HFClient::retryAfter(withHeader("Retry-After", "-3")), 0.0);
    EXPECT_EQ(HFClient::retryAfter(withHeader("Retry-After", "1.5")), 1.5);
    EXPECT_FALSE(HFClient::retryAfter(withHeader("Retry-After", " 7")));
    EXPECT_FALSE(HFClient::retryAfter(withHeader("Retry-After", "soon")));
    EXPECT_EQ(HFClient::retryAfter(withHeader("Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT")), 0.0);
    std::time_t later = std::time(nullptr) + 3600;
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&later));
    const auto hint = HFClient::retryAfter(withHeader("Retry-After", date));
    ASSERT_TRUE(hint);
    EXPECT_NEAR(*hint, 3600, 5);
}

TEST(HFClient, HtmlSniffingAndJsonCheck) {
    EXPECT_FALSE(HFClient::looksLikeHTML(std::string(600, ' ') + "<html>"));
    EXPECT_TRUE(HFClient::looksLikeHTML("  <!DOCTYPE HTML><html>"));
    EXPECT_TRUE(HFClient::looksLikeHTML("<?xml version=\"1.0\"?>"));
    EXPECT_FALSE(HFClient::looksLikeHTML("[{\"path\":\"a\"}]"));
    // The sniff reads the first 512 bytes: a tag cut at byte 512 is no markup.
    EXPECT_TRUE(HFClient::looksLikeHTML(std::string(507, ' ') + "<html>"));
    EXPECT_FALSE(HFClient::looksLikeHTML(std::string(508, ' ') + "<html>"));
    // Two-, three- and four-byte characters are text the snippet keeps; an overlong form of
    // any length, a surrogate or a code point past U+10FFFF is no UTF-8, so the snippet is empty.
    for (const auto& [body, snippet] : std::vector<std::pair<std::string, std::string>>{
             {"<html>caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA4</html>",
              "<html>caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA4</html>"},
             {"<html>\xC0\xAF</html>", ""},
             {"<html>\xE0\x80\xAF</html>", ""},
             {"<html>\xF0\x80\x80\xAF</html>", ""},
             {"<html>\xED\xA0\x80</html>", ""},
             {"<html>\xF4\x90\x80\x80</html>", ""}}) {
        try {
            HFClient::validateJSONResponse(body, "p");
            ADD_FAILURE() << body;
        } catch (const DownloadError& e) {
            EXPECT_EQ(e.snippet(), snippet);
        }
    }
    EXPECT_NO_THROW(HFClient::validateJSONResponse("[]", "x"));
    try {
        HFClient::validateJSONResponse("\n  <html><body>" + std::string(200, 'z'), "160ms");
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.errorCase(), DownloadErrorCase::htmlErrorResponse);
        EXPECT_EQ(e.snippet().size(), 100u);
        EXPECT_EQ(e.snippet().rfind("<html><body>", 0), 0u);
        EXPECT_EQ(e.path(), "160ms");
    }
    // Byte 512 splits a multi-byte character: strict decoding fails, the sniff decides.
    std::string split = "<html>" + std::string(505, 'a') + "\xC3\xA9";
    EXPECT_THROW(HFClient::validateJSONResponse(split, "p"), DownloadError);
    // The sniff gives no snippet; one byte shorter the character ends at byte 512 and the text is quoted.
    for (const auto& [body, snippetSize] : std::vector<std::pair<std::string, std::size_t>>{
             {split, 0}, {"<html>" + std::string(504, 'a') + "\xC3\xA9", 100}}) {
        try {
            HFClient::validateJSONResponse(body, "p");
            ADD_FAILURE() << body.size();
        } catch (const DownloadError& e) {
            EXPECT_EQ(e.snippet().size(), snippetSize) << body.size();
        }
    }
    std::string jsonSplit = "[\"" + std::string(509, 'a') + "\xC3\xA9\"]";
    EXPECT_NO_THROW(HFClient::validateJSONResponse(jsonSplit, "p"));
}

TEST(HFClient, EveryWhiteSpaceAndLineBreakAroundAnErrorPageIsTrimmed) {
    // Servers start error pages with CRLF line breaks, tabs or form feeds as often as with blanks.
    for (const std::string space : {" ", "\t", "\n", "\r", "\v", "\f", "\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(space));
        EXPECT_TRUE(HFClient::looksLikeHTML(space + "<!DOCTYPE html><html>busy</html>" + space));
        try {
            HFClient::validateJSONResponse(space + "<html>busy</html>" + space, "tree/main");
            ADD_FAILURE() << "an error page passed the JSON check";
        } catch (const DownloadError& e) {
            EXPECT_EQ(e.snippet(), "<html>busy</html>");
        }
        // A Retry-After that begins with white space is no number of seconds.
        EXPECT_FALSE(HFClient::retryAfter(withHeader("Retry-After", space + "7")));
    }
}

TEST(HFClient, AProcessStartsOnlineAndBothNamesAreOneSwitch) {
    EXPECT_FALSE(hubClientOfflineAtStart) << "a fresh process must be allowed to download";
    const bool before = HFClient::offlineMode();
    ModelHub::setOfflineMode(true);
    EXPECT_TRUE(HFClient::offlineMode());
    HFClient::setOfflineMode(false);
    EXPECT_FALSE(ModelHub::offlineMode());
    HFClient::setOfflineMode(before);
}
