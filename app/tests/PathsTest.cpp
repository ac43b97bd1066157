#include "app/Support/AppResources.hpp"
#include "app/Support/Brand.hpp"
#include "app/Support/HardwareModel.hpp"
#include "app/Support/MainBundle.hpp"
#include "app/Support/Paths.hpp"

#include "TestEnvironment.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace wendlow;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
}  // namespace

TEST(Brand, NameVersionAndIdentifierFallBackWhenMissingOrNotText) {
    struct Case {
        Json info;
        const char* name;
        const char* version;
        const char* bundleID;
    };
    const Case cases[] = {
        {{{"CFBundleDisplayName", "Wendlow Beta"}, {"CFBundleName", "Wendlow"}}, "Wendlow Beta", "0",
         "com.corvenith.wendlow"},
        {{{"CFBundleName", "Dictate"}, {"CFBundleShortVersionString", "2.1"}}, "Dictate", "2.1",
         "com.corvenith.wendlow"},
        {{{"CFBundleDisplayName", 7}, {"CFBundleName", "Dictate"}}, "Dictate", "0", "com.corvenith.wendlow"},
        {{{"CFBundleShortVersionString", 2.1}, {"CFBundleIdentifier", "org.example.w"}}, "Wendlow", "0",
         "org.example.w"},
        {Json::object(), "Wendlow", "0", "com.corvenith.wendlow"},
        {Json(), "Wendlow", "0", "com.corvenith.wendlow"},
    };
    for (const auto& c : cases) {
        const auto v = Brand::fromInfo(c.info);
        EXPECT_EQ(v.name, c.name) << c.info.dump();
        EXPECT_EQ(v.version, c.version) << c.info.dump();
        EXPECT_EQ(v.bundleID, c.bundleID) << c.info.dump();
        EXPECT_FALSE(v.website);
        EXPECT_FALSE(v.sourceURL);
        EXPECT_NE(v.legalNotice.find(c.name), std::string::npos);
        EXPECT_NE(v.legalNotice.find("\n\n"), std::string::npos) << "two paragraphs";
    }
}

TEST(Brand, ThisBuildNamesItselfWendlowWithItsVersion) {
    EXPECT_EQ(Brand::name(), "Wendlow");
    EXPECT_EQ(Brand::bundleID(), "com.corvenith.wendlow");
    EXPECT_NE(Brand::version(), "0");
}

TEST(MainBundle, InfoJsonOverlaysTheBuiltInDictionary) {
    test::TestEnvironment env;
    const fs::path prefix = env.root() / "prefix";
    fs::create_directories(prefix / "bin");
    write(prefix / "share" / "wendlow" / "Info.json", R"({"CFBundleDisplayName": "Wendlow Dev", "SUFeedURL": "x"})");
    write(prefix / "bin" / "Info.json", R"({"CFBundleDisplayName": "ignored: the resources copy wins"})");

    const auto installed = MainBundle::forExecutable(prefix / "bin" / "wendlow");
    EXPECT_EQ(installed.folder, prefix / "bin");
    EXPECT_EQ(installed.resources, prefix / "share" / "wendlow");
    EXPECT_EQ(installed.info.value("CFBundleDisplayName", ""), "Wendlow Dev");
    EXPECT_EQ(installed.info.value("CFBundleName", ""), "Wendlow") << "built-in keys stay";
    EXPECT_EQ(Brand::fromInfo(installed.info).name, "Wendlow Dev");

    const fs::path loose = env.root() / "loose";
    write(loose / "Info.json", "{ not json");
    const auto plain = MainBundle::forExecutable(loose / "wendlow");
    EXPECT_FALSE(plain.resources);
    EXPECT_EQ(plain.info, MainBundle::builtInInfo()) << "an unreadable Info.json is ignored";
}

TEST(Paths, SupportIsMadeWithItsParentsAndFailuresAreIgnored) {
    test::TestEnvironment env;
    const fs::path data = env.root() / "deep" / "data";
    EXPECT_EQ(Paths::makeSupport(data, "Wendlow"), data / "Wendlow");
    EXPECT_TRUE(fs::is_directory(data / "Wendlow"));
    EXPECT_EQ(Paths::makeSupport(data, "Wendlow"), data / "Wendlow") << "an existing folder is fine";

    write(env.root() / "blocker", "a file where a folder should be");
    EXPECT_EQ(Paths::makeSupport(env.root() / "blocker", "Wendlow"), env.root() / "blocker" / "Wendlow");
}

TEST(Paths, SupportIsComputedOnceAndHoldsTheDataFiles) {
    test::TestEnvironment env;
    const fs::path support = Paths::support();
    EXPECT_EQ(support.filename(), "Wendlow");
    EXPECT_EQ(Paths::historyDB(), support / "history.sqlite");
    EXPECT_EQ(Paths::history(), support / "history.json");
    EXPECT_EQ(Paths::dictionary(), support / "dictionary.json");
    // Only delete a folder that one of these tests made.
    if (support.string().find("wendlow-test-") == std::string::npos) GTEST_SKIP() << "computed outside a test";
    fs::remove_all(support);
    EXPECT_EQ(Paths::support(), support);
    EXPECT_FALSE(fs::exists(support)) << "a second computation never happens";
}

TEST(AppResources, TheFirstExistingCandidateWins) {
    test::TestEnvironment env;
    const fs::path inResources = env.root() / "share" / AppResources::bundleName;
    const fs::path beside = env.root() / "bin" / AppResources::bundleName;
    fs::create_directories(inResources);
    fs::create_directories(beside);
    write(env.root() / "file.bundle", "");

    EXPECT_EQ(AppResources::locate({inResources, beside})->folder(), inResources);
    EXPECT_EQ(AppResources::locate({env.root() / "missing", env.root() / "file.bundle", beside})->folder(), beside);
    EXPECT_FALSE(AppResources::locate({env.root() / "missing"}));
    EXPECT_FALSE(AppResources::locate({}));

    MainBundle main;
    main.folder = env.root() / "bin";
    main.resources = env.root() / "share";
    env.set("WENDLOW_SOURCE_DIR", env.root() / "src");
    const auto candidates = AppResources::candidates(main);
    ASSERT_GE(candidates.size(), 3u);
    EXPECT_EQ(candidates[0], inResources) << "the resources folder comes first";
    EXPECT_EQ(candidates[1], beside);
    EXPECT_EQ(candidates[2], env.root() / "src" / "app" / "Resources");
}

TEST(AppResources, FindsResourcesByNameAndNeverOutsideTheBundle) {
    test::TestEnvironment env;
    const fs::path folder = env.root() / "Wendlow_Wendlow.bundle";
    write(folder / "Packs" / "developer-tools.txt", "Kubernetes\n");
    write(env.root() / "secret.txt", "outside");
    const ResourceBundle bundle(folder);

    EXPECT_EQ(bundle.url("developer-tools", "txt", "Packs"), folder / "Packs" / "developer-tools.txt");
    EXPECT_FALSE(bundle.url("medical", "txt", "Packs"));
    EXPECT_FALSE(bundle.url("developer-tools", "txt"));
    EXPECT_FALSE(bundle.url("Packs", "")) << "a folder is not a resource";
    for (const auto& [name, sub] : std::vector<std::pair<std::string, std::string>>{
             {"../secret", ""}, {"../../secret", "Packs"}, {"secret", ".."}, {"secret", "Packs/../.."},
             {"..", ""}, {"/etc/passwd", ""}, {"secret", "/"}, {std::string("secret\0x", 8), ""}})
        EXPECT_FALSE(bundle.url(name, "txt", sub)) << name << " in " << sub;
}

TEST(AppResources, TheTreeCarriesTheBundle) {
    const auto& bundle = AppResources::bundle();
    ASSERT_TRUE(bundle) << "the source tree's app/Resources is always a candidate";
    EXPECT_TRUE(fs::is_directory(bundle->folder()));
}

TEST(Support, HardwareModelIsTheFirstNonEmptyTextUpToItsNul) {
    test::TestEnvironment env;
    write(env.root() / "empty", "");
    write(env.root() / "blank", " \n");
    write(env.root() / "dmi", "ThinkPad X1 Carbon Gen 11\n");
    write(env.root() / "tree", std::string("Raspberry Pi 5 Model B\0junk", 27));

    EXPECT_EQ(Support::hardwareModel({env.root() / "missing", env.root() / "empty", env.root() / "blank",
                                      env.root() / "dmi"}),
              "ThinkPad X1 Carbon Gen 11");
    EXPECT_EQ(Support::hardwareModel({env.root() / "tree"}), "Raspberry Pi 5 Model B");
    EXPECT_FALSE(Support::hardwareModel({env.root() / "missing", env.root() / "empty"}));
}
