#include "platform/Updater.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <nlohmann/json.hpp>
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


std::string itemXml(const std::string& version, const std::string& url, const std::string& signature,
                    std::size_t length) {
    return "<item><title>" + version + "</title><sparkle:version>" + version + "</sparkle:version><enclosure url=\"" +
           url + "\" length=\"" + std::to_string(length) + "\" sparkle:edSignature=\"" + signature + "\"/></item>";
}

TEST_F(UpdaterTest, TheNewestOfSeveralNewerReleasesIsOfferedWhateverTheFeedOrder) {
    const auto a = bytes("1.10 archive"), b = bytes("1.9 archive"), c = bytes("1.3 archive");
    served["https://example.test/appcast.xml"] =
        bytes("<rss><channel>" + itemXml("1.3.0", "https://example.test/c.tgz", signer.sign(c), c.size()) +
              itemXml("1.10.0", "https://example.test/a.tgz", signer.sign(a), a.size()) +
              itemXml("1.9.0", "https://example.test/b.tgz", signer.sign(b), b.size()) +
              itemXml("1.1.0", "https://example.test/old.tgz", "", 0) + "</channel></rss>");
    served["https://example.test/a.tgz"] = a;
    served["https://example.test/b.tgz"] = b;
    served["https://example.test/c.tgz"] = c;
    const auto r = make()->checkNow();
    ASSERT_EQ(r.outcome, Updater::Outcome::offered) << r.message;
    EXPECT_EQ(r.offer->item.version, "1.10.0");
    EXPECT_EQ(r.offer->file, dir / "downloads" / "a.tgz");
    EXPECT_EQ(fetched, (std::vector<std::string>{"https://example.test/appcast.xml", "https://example.test/a.tgz"}));
}

// Each way a check can fail tells the user why, in its own words, and offers nothing.
TEST_F(UpdaterTest, EachFailureHasItsOwnMessage) {
    const auto archive = bytes("abc");
    const std::string feedURL = "https://example.test/appcast.xml";
    struct Case {
        std::string name, feed, download, message;
    };
    const std::string good = signer.sign(archive);
    const Case cases[] = {
        {"no feed", "", "", "The update feed could not be read: 404"},
        {"no web address", itemXml("1.3", "ftp://example.test/u.tgz", good, 3), "ftp://example.test/u.tgz",
         "The update's address is not a web address."},
        {"no download", itemXml("1.3", "https://example.test/missing.tgz", good, 3), "",
         "The update could not be downloaded: 404"},
        {"short download", itemXml("1.3", "https://example.test/u.tgz", good, 4), "https://example.test/u.tgz",
         "The update's size does not match the feed."},
        {"bad signature", itemXml("1.3", "https://example.test/u.tgz", signer.sign(bytes("abd")), 3),
         "https://example.test/u.tgz", "The update is improperly signed and could not be validated."},
    };
    for (const auto& c : cases) {
        served.clear();
        if (!c.feed.empty()) served[feedURL] = bytes("<rss>" + c.feed + "</rss>");
        if (!c.download.empty()) served[c.download] = archive;
        const auto r = make()->checkNow();
        EXPECT_EQ(r.outcome, Updater::Outcome::failed) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        EXPECT_FALSE(r.offer) << c.name;
    }
    // The download folder cannot be made (a file stands in its place): the update is not saved.
    std::filesystem::create_directories(dir);
    { std::ofstream(dir / "downloads") << "a file"; }
    serve("1.3.0", archive, good);
    const auto r = make()->checkNow();
    EXPECT_EQ(r.outcome, Updater::Outcome::failed);
    EXPECT_EQ(r.message, "The update could not be saved.");
}

TEST_F(UpdaterTest, AReleaseWithoutALengthIsCheckedBySignatureAloneAndPlainHttpIsAWebAddress) {
    const auto archive = bytes("no length given");
    served["https://example.test/appcast.xml"] =
        bytes("<rss><item><sparkle:version>2.0</sparkle:version><enclosure url=\"http://example.test/dl/W.tgz?sig=1#top\" "
              "sparkle:edSignature=\"" + signer.sign(archive) + "\"/></item></rss>");
    served["http://example.test/dl/W.tgz?sig=1#top"] = archive;
    const auto r = make()->checkNow();
    ASSERT_EQ(r.outcome, Updater::Outcome::offered) << r.message;
    EXPECT_EQ(r.offer->file, dir / "downloads" / "W.tgz") << "the query and fragment are not part of the name";
    EXPECT_FALSE(r.offer->item.length);
}

TEST_F(UpdaterTest, DownloadNamesKeepOnlySafeCharacters) {
    const auto archive = bytes("abc");
    struct Case {
        std::string url, name;
    };
    for (const auto& c : {Case{"https://example.test/a b$c.tar.gz", "a_b_c.tar.gz"},
                          Case{"https://example.test/x/Wendlow_1-2.zip#frag", "Wendlow_1-2.zip"},
                          Case{"https://example.test/...", "update"}, Case{"https://example.test/", "update"},
                          Case{"https://example.test", "example.test"}}) {
        serve("1.3.0", archive, signer.sign(archive), c.url);
        const auto r = make()->checkNow();
        ASSERT_EQ(r.outcome, Updater::Outcome::offered) << c.url << ": " << r.message;
        EXPECT_EQ(r.offer->file, dir / "downloads" / c.name) << c.url;
    }
}

TEST_F(UpdaterTest, SettingsSurviveARestartAndEveryCheckReachesTheListener) {
    const auto archive = bytes("x");
    serve("1.2.0", archive, signer.sign(archive));
    const auto before = std::chrono::system_clock::now();
    {
        auto u = make();
        EXPECT_TRUE(u->automaticChecks()) << "automatic checks are on until switched off";
        EXPECT_FALSE(u->lastCheck());
        std::vector<std::pair<Updater::Outcome, bool>> heard;
        u->setListener([&](const Updater::Result& r, bool user) { heard.emplace_back(r.outcome, user); });
        u->checkNow();
        u->checkNow(false);
        EXPECT_EQ(heard, (std::vector<std::pair<Updater::Outcome, bool>>{{Updater::Outcome::upToDate, true},
                                                                          {Updater::Outcome::upToDate, false}}));
    }
    auto again = make();
    ASSERT_TRUE(again->lastCheck());
    EXPECT_GE(*again->lastCheck(), std::chrono::time_point_cast<std::chrono::seconds>(before));
    EXPECT_LE(*again->lastCheck(), std::chrono::system_clock::now());
    EXPECT_TRUE(again->automaticChecks());
    again->setAutomaticChecks(false);
    const auto stored = nlohmann::json::parse(std::ifstream(dir / "updater.json"));
    EXPECT_EQ(stored["automatic"], false);
    EXPECT_TRUE(stored["lastCheck"].is_number_integer());
    again->setAutomaticChecks(true);
    EXPECT_TRUE(make()->automaticChecks());

    // An updater that was not started still tells its listener, with nothing fetched.
    fetched.clear();
    auto idle = make(false);
    int calls = 0;
    idle->setListener([&](const Updater::Result& r, bool) {
        EXPECT_EQ(r.outcome, Updater::Outcome::notStarted);
        ++calls;
    });
    idle->checkNow();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(fetched.empty());
}

TEST_F(UpdaterTest, UnreadableSettingsReadAsTheDefaults) {
    std::filesystem::create_directories(dir);
    for (const char* text : {"not json", "[true]", R"({"automatic": "no", "lastCheck": "yesterday"})",
                             R"({"automatic": 0, "lastCheck": 1.5})"}) {
        { std::ofstream(dir / "updater.json") << text; }
        auto u = make();
        EXPECT_TRUE(u->automaticChecks()) << text;
        EXPECT_FALSE(u->lastCheck()) << text;
    }
    { std::ofstream(dir / "updater.json") << R"({"automatic": false, "lastCheck": 1700000000})"; }
    auto u = make();
    EXPECT_FALSE(u->automaticChecks());
    ASSERT_TRUE(u->lastCheck());
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(u->lastCheck()->time_since_epoch()).count(), 1700000000);
}

TEST_F(UpdaterTest, TheDailyCheckKeepsComingAndStopsWithTheUpdater) {
    const auto archive = bytes("x");
    serve("1.2.0", archive, signer.sign(archive));
    int checks = 0;
    {
        auto u = make();
        u->setListener([&](const Updater::Result&, bool) { ++checks; });
        u->scheduleAutomatic([](std::function<void()> job) { job(); });
        EXPECT_EQ(clock.pendingTimers(), 1);
        clock.advance(seconds(86400));
        clock.advance(seconds(86400));
        EXPECT_EQ(checks, 2);
        u->setAutomaticChecks(false);
        clock.advance(seconds(86400));
        EXPECT_EQ(checks, 2);
        u->setAutomaticChecks(true);
        clock.advance(seconds(86400));
        EXPECT_EQ(checks, 3) << "switching back on resumes the schedule";
    }
    EXPECT_EQ(clock.pendingTimers(), 0) << "a destroyed updater leaves no timer behind";
    auto idle = make(false);
    idle->scheduleAutomatic([](std::function<void()> job) { job(); });
    EXPECT_EQ(clock.pendingTimers(), 0) << "an updater that was not started schedules nothing";
    // The schedule hands each check to the runner instead of running it on the timer.
    std::filesystem::remove(dir / "updater.json");
    auto u = make();
    std::vector<std::function<void()>> handed;
    u->scheduleAutomatic([&](std::function<void()> job) { handed.push_back(std::move(job)); });
    clock.advance(seconds(86400));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_FALSE(u->lastCheck());
    handed[0]();
    EXPECT_TRUE(u->lastCheck());
}

TEST(Appcast, VersionsCompareByNumberThenByText) {
    struct Case {
        const char *a, *b;
        int order;
    };
    const Case cases[] = {
        {"1.10", "1.9", 1},   {"1.9", "1.10", -1},  {"1.01", "1.1", 0},   {"1.0", "1", 0},   {"0", "0.0.0", 0},
        {"2.0", "10.0", -1},  {"1.2b", "1.2a", 1},  {"1.2a", "1.2b", -1}, {"1.a", "1.a", 0}, {"1.00", "1.0", 0},
        {"1.2", "1.2.1", -1}, {"1.2.1", "1.2", 1},  {"100", "99", 1},     {"1.0.0", "1", 0}, {"007", "7", 0},
        {"19", "21", -1},     {"21", "19", 1},      {"1.x", "1.1", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(Appcast, FieldsEntitiesAndAttributesAreRead) {
    const auto items = parseAppcast(R"(<rss><channel><items>not an item</items>
<item lang="en"><title lang="en">A &lt;b&gt; &quot;c&quot; &apos;d&apos; &#65;&#x42; &#233;&#x20AC;&#x1F600; &bogus; &a1; &x41; &#xZZ; &#9;|&#00000065;|&#000000065;|&#127;&#128;&#x7FF;&#x800;&#xFFFF;&#x10000; &amp</title>
 <sparkle:shortVersionString>  1.4  </sparkle:shortVersionString>
 <sparkle:releaseNotesLink><![CDATA[https://example.test/notes?a=1&b=2]]></sparkle:releaseNotesLink>
 <enclosure length="12x" url = 'https://example.test/a?x=1&amp;y=2' sparkle:version="140" sparkle:shortVersionString="ignored"/>
</item>
<item><title/><sparkle:version>9</sparkle:version><sparkle:releaseNotesLink><![CDATA[]]></sparkle:releaseNotesLink><enclosure sparkle:version="8" length="77" url="https://example.test/b"
  sparkle:shortVersionString="9 beta"/></item>
<item><sparkle:versionx>3</sparkle:versionx><enclosure url="https://example.test/c"/></item>
</channel></rss>)");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "A <b> \"c\" 'd' AB \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 &bogus; &a1; &x41; &#xZZ; \t|A|&#000000065;|\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80 &amp");
    EXPECT_EQ(items[0].shortVersion, "1.4");
    EXPECT_EQ(items[0].releaseNotes, "https://example.test/notes?a=1&b=2");
    EXPECT_EQ(items[0].url, "https://example.test/a?x=1&y=2");
    EXPECT_EQ(items[0].version, "140");
    EXPECT_FALSE(items[0].length) << "a length that is not a number is no length";
    EXPECT_EQ(items[1].title, "");
    EXPECT_EQ(items[1].releaseNotes, "");
    EXPECT_EQ(items[1].version, "9") << "the element wins over the enclosure attribute";
    EXPECT_EQ(items[1].shortVersion, "9 beta");
    EXPECT_EQ(items[1].length, 77u);
}

TEST(Appcast, Base64AndSignaturesRefuseWhatIsMalformed) {
    EXPECT_EQ(decodeBase64("TW Fu\n"), (std::vector<std::uint8_t>{'M', 'a', 'n'}));
    EXPECT_EQ(decodeBase64("TQ=="), (std::vector<std::uint8_t>{'M'}));
    EXPECT_EQ(decodeBase64("AZaz09+/"), (std::vector<std::uint8_t>{0x01, 0x96, 0xB3, 0xD3, 0xDF, 0xBF}));
    EXPECT_EQ(decodeBase64(""), std::vector<std::uint8_t>{});
    for (const char* bad : {"TQ=A", "TQ===", "TQ-=", "a.b"}) EXPECT_EQ(decodeBase64(bad), std::nullopt) << bad;
    Signer signer;
    const auto data = bytes("archive");
    const auto sig = signer.sign(data);
    EXPECT_TRUE(verifyEd25519(data, sig, signer.publicKey()));
    EXPECT_FALSE(verifyEd25519(bytes("archivf"), sig, signer.publicKey()));
    const auto key = *decodeBase64(signer.publicKey());
    EXPECT_FALSE(verifyEd25519(data, sig, base64({key.begin(), key.end() - 1})));
    auto longer = key;
    longer.push_back(0);
    EXPECT_FALSE(verifyEd25519(data, sig, base64(longer)));
    const auto raw = *decodeBase64(sig);
    EXPECT_FALSE(verifyEd25519(data, base64({raw.begin(), raw.end() - 1}), signer.publicKey()));
    EXPECT_FALSE(verifyEd25519(data, sig, "not base64!"));
}

}  // namespace
