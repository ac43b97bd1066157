#include "platform/Updater.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <unistd.h>

using namespace platform;

namespace {

std::string base64(const std::vector<std::uint8_t>& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// A fresh Ed25519 key pair that signs test archives.
struct Signer {
    EVP_PKEY* key = nullptr;
    Signer() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~Signer() { EVP_PKEY_free(key); }
    std::string publicKey() const {
        std::vector<std::uint8_t> raw(32);
        std::size_t len = raw.size();
        EVP_PKEY_get_raw_public_key(key, raw.data(), &len);
        return base64(raw);
    }
    std::string sign(const std::vector<std::uint8_t>& data) const {
        std::vector<std::uint8_t> sig(64);
        std::size_t len = sig.size();
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, sig.data(), &len, data.data(), data.size());
        EVP_MD_CTX_free(ctx);
        return base64(sig);
    }
};

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string feed(const std::string& version, const std::string& url, const std::string& signature,
                 std::size_t length) {
    return R"(<?xml version="1.0"?><rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
<item><title>Old</title><sparkle:version>1.0.0</sparkle:version>
  <enclosure url="https://example.test/old.tar.gz" length="3" sparkle:edSignature="AAAA"/></item>
<item><title>Wendlow &amp; friends</title><sparkle:version>)" +
           version + R"(</sparkle:version><sparkle:shortVersionString>)" + version +
           R"(</sparkle:shortVersionString>
  <enclosure url=")" + url + R"(" length=")" + std::to_string(length) + R"(" type="application/octet-stream"
   sparkle:edSignature=")" + signature + R"(" /></item>
</channel></rss>)";
}

class UpdaterTest : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("updater-test-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Signer signer;
    std::map<std::string, std::vector<std::uint8_t>> served;
    std::vector<std::string> fetched;
    VirtualClock clock;

    void SetUp() override { std::filesystem::remove_all(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    Updater::Fetch fetch() {
        return [this](const std::string& url) {
            fetched.push_back(url);
            const auto it = served.find(url);
            if (it == served.end()) throw std::runtime_error("404");
            return it->second;
        };
    }
    std::unique_ptr<Updater> make(bool start = true, std::string key = {}) {
        Updater::Config config{"https://example.test/appcast.xml", key.empty() ? signer.publicKey() : key};
        return std::make_unique<Updater>(config, "1.2.0", fetch(), clock, dir / "updater.json", dir / "downloads",
                                         start);
    }
    void serve(const std::string& version, const std::vector<std::uint8_t>& archive, const std::string& sig,
               std::string url = "https://example.test/Wendlow-1.3.0.tar.gz") {
        served["https://example.test/appcast.xml"] = bytes(feed(version, url, sig, archive.size()));
        served[url] = archive;
    }
};

TEST_F(UpdaterTest, ConfigNeedsFeedAndKeyWithoutPlaceholder) {
    EXPECT_TRUE((Updater::Config{"https://x/appcast.xml", "KEY"}.usable()));
    EXPECT_FALSE((Updater::Config{"https://REPLACE-ME/appcast.xml", "KEY"}.usable()));
    EXPECT_FALSE((Updater::Config{"https://x/appcast.xml", ""}.usable()));
    EXPECT_FALSE((Updater::Config{"", "KEY"}.usable()));
    EXPECT_FALSE((Updater::Config{"https://x", "REPLACE-ME"}.usable()));
}

TEST_F(UpdaterTest, SignedNewerReleaseIsOfferedFromItsVerifiedDownload) {
    const auto archive = bytes("wendlow 1.3.0 archive");
    serve("1.3.0", archive, signer.sign(archive));
    auto u = make();
    const auto r = u->checkNow();
    ASSERT_EQ(r.outcome, Updater::Outcome::offered) << r.message;
    EXPECT_EQ(r.offer->item.title, "Wendlow & friends");
    EXPECT_EQ(r.offer->item.version, "1.3.0");
    EXPECT_EQ(r.offer->file, dir / "downloads" / "Wendlow-1.3.0.tar.gz");
    std::ifstream in(r.offer->file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "wendlow 1.3.0 archive");
    EXPECT_TRUE(u->lastCheck().has_value());
}

TEST_F(UpdaterTest, NothingOfferedWhenSignatureDoesNotVerify) {
    const auto archive = bytes("wendlow 1.3.0 archive");
    Signer other;
    struct Case {
        std::string name, signature;
    };
    for (const auto& c : {Case{"other key", other.sign(archive)}, Case{"tampered", signer.sign(bytes("something else"))},
                          Case{"missing", ""}, Case{"garbage", "not base64!"}}) {
        serve("1.3.0", archive, c.signature);
        const auto r = make()->checkNow();
        EXPECT_EQ(r.outcome, Updater::Outcome::failed) << c.name;
        EXPECT_FALSE(r.offer.has_value()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / "downloads" / "Wendlow-1.3.0.tar.gz")) << c.name;
    }
}

TEST_F(UpdaterTest, SizeMismatchAndNonWebAddressesRefused) {
    const auto archive = bytes("abc");
    served["https://example.test/appcast.xml"] =
        bytes(feed("1.3.0", "https://example.test/u.tar.gz", signer.sign(archive), 99));
    served["https://example.test/u.tar.gz"] = archive;
    EXPECT_EQ(make()->checkNow().outcome, Updater::Outcome::failed);
    serve("1.3.0", archive, signer.sign(archive), "file:///etc/passwd");
    EXPECT_EQ(make()->checkNow().outcome, Updater::Outcome::failed);
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "file:///etc/passwd"), 0);
}

TEST_F(UpdaterTest, DownloadNameCannotLeaveItsFolder) {
    const auto archive = bytes("abc");
    serve("1.3.0", archive, signer.sign(archive), "https://example.test/a/..%2F..%2Fevil?x=/../../b");
    const auto r = make()->checkNow();
    ASSERT_EQ(r.outcome, Updater::Outcome::offered) << r.message;
    EXPECT_EQ(r.offer->file.parent_path(), dir / "downloads");
    serve("1.3.0", archive, signer.sign(archive), "https://example.test/a/..");
    const auto r2 = make()->checkNow();
    ASSERT_EQ(r2.outcome, Updater::Outcome::offered);
    EXPECT_EQ(r2.offer->file, dir / "downloads" / "update");
}

TEST_F(UpdaterTest, UpToDateAndFailuresAndNotStarted) {
    const auto archive = bytes("x");
    serve("1.2.0", archive, signer.sign(archive));
    EXPECT_EQ(make()->checkNow().outcome, Updater::Outcome::upToDate);
    served.clear();
    const auto failed = make()->checkNow();
    EXPECT_EQ(failed.outcome, Updater::Outcome::failed);
    EXPECT_NE(failed.message.find("404"), std::string::npos);
    fetched.clear();
    std::filesystem::remove(dir / "updater.json");
    auto idle = make(false);
    EXPECT_EQ(idle->checkNow().outcome, Updater::Outcome::notStarted);
    EXPECT_TRUE(fetched.empty());
    EXPECT_FALSE(idle->lastCheck().has_value());
}

TEST_F(UpdaterTest, AutomaticChecksOncePerDayAndSwitchKept) {
    const auto archive = bytes("x");
    serve("1.2.0", archive, signer.sign(archive));
    auto u = make();
    int checks = 0;
    u->setListener([&](const Updater::Result&, bool user) {
        EXPECT_FALSE(user);
        ++checks;
    });
    u->scheduleAutomatic([](std::function<void()> job) { job(); });
    clock.advance(seconds(86399));
    EXPECT_EQ(checks, 0);
    clock.advance(seconds(1));
    EXPECT_EQ(checks, 1);
    u->setAutomaticChecks(false);
    clock.advance(seconds(86400));
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(make()->automaticChecks()) << "the switch survives a restart";
}

TEST(Appcast, VersionsCompareNumerically) {
    EXPECT_GT(compareVersions("1.10", "1.9"), 0);
    EXPECT_EQ(compareVersions("1.2", "1.2.0"), 0);
    EXPECT_LT(compareVersions("1.2.0", "1.2.1"), 0);
    EXPECT_GT(compareVersions("2", "1.99.99"), 0);
}

TEST(Appcast, ItemsWithoutEnclosureOrVersionSkipped) {
    const auto items = parseAppcast(R"(<rss><channel><item><title>a</title></item>
<item><enclosure url="https://x/y" sparkle:version="7" sparkle:edSignature='c2ln'/></item></channel></rss>)");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].version, "7");
    EXPECT_EQ(items[0].edSignature, "c2ln");
}

}  // namespace
