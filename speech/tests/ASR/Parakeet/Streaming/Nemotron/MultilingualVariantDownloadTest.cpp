#include <gtest/gtest.h>

#include "ASR/Parakeet/Streaming/support/ScriptedMultilingualModels.hpp"
#include "platform/Environment.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronMultilingualAsrManager.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"
#include "support/HubFixture.hpp"

#include <functional>

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using Manager = StreamingNemotronMultilingualAsrManager;
const std::string kRepo = "Brenvale/Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML";
const std::string kCategory = "NemotronMultilingualStreaming";

class MultilingualVariantDownload : public HubFixture {
protected:
    // A scripted variant published under `subfolder`, plus a package the download must skip.
    void publish(const std::string& subfolder) {
        MultilingualModelSetOptions o;
        o.script = {{0, {4}}};
        writeMultilingualModelSet(source.path(), o);
        for (const auto& rel : filesBelow(source.path())) hub.addFile(kRepo, subfolder + "/" + rel, readFile(source / rel));
        hub.addFile(kRepo, subfolder + "/encoder.mlpackage/model.onnx", "package bytes");
    }
    fs::path root() const { return home.path() / "models"; }
    fs::path variant(const std::string& subfolder) const { return root() / "nemotron-multilingual" / subfolder; }
    static std::string blankTokenizer(bool duplicate) {
        return duplicate ? R"({"4": "\u2581hallo", "16": "<blank>", "3": "<blank>"})" : R"({"4": "\u2581hallo", "16": "<blank>"})";
    }
    platform::ml::testing::TempFolder source;
};

TEST_F(MultilingualVariantDownload, LanguageCodesChooseTheScriptGroup) {
    for (const std::string code : {"EN", "en-US", "pt_BR", "deu", "english", "fr", "es", "it"})
        EXPECT_EQ(Manager::languageDirectory(code), "latin") << code;
    for (const std::string code : {"ja", "zh", "ru", "ger", "", "hi"}) EXPECT_EQ(Manager::languageDirectory(code), "multilingual") << code;
}

TEST_F(MultilingualVariantDownload, AFreshDownloadFetchesTheCompiledVariantAndPreloadsIt) {
    publish("latin/1120ms");
    std::atomic<int> progress{0};
    const auto set = Manager::downloadAndPreloadShared("fr", 1120, root(), std::nullopt,
                                                       [&](const DownloadProgress&) { ++progress; });
    EXPECT_TRUE(set.encoder && set.decoder && set.joint);
    EXPECT_TRUE(fs::exists(variant("latin/1120ms") / "encoder.mlmodelc" / "model.onnx"));
    EXPECT_FALSE(fs::exists(variant("latin/1120ms") / "encoder.mlpackage")) << "packages are never fetched";
    EXPECT_EQ(hub.countRequests("encoder.mlpackage"), 0);
    EXPECT_GT(progress.load(), 0);
    EXPECT_TRUE(loggedContains(kCategory, "Downloading multilingual variant latin/1120ms (.mlmodelc only)..."));
    EXPECT_FALSE(fs::exists(home.path() / "data" / "Ostrel")) << "nothing under Application Support";

    HFClient::setOfflineMode(true);
    hub.clearRequests();
    platform::SystemLog::shared().clear();
    progress = 0;
    const auto folder = Manager::downloadVariant("fr-CA", 1120, root(), [&](const DownloadProgress&) { ++progress; });
    EXPECT_EQ(folder, variant("latin/1120ms"));
    EXPECT_EQ(progress.load(), 0);
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_EQ(logged(kCategory), (std::vector<std::string>{"Using cached multilingual variant at " + folder.string()}));

    EXPECT_THROW(Manager::downloadVariant("hi", 560, root()), DownloadError) << "offline, a missing variant fails";
}

TEST_F(MultilingualVariantDownload, ADuplicateBlankFetchesOnlyTheTokenizerAgain) {
    publish("multilingual/560ms");
    Manager::downloadVariant("ja", 560, root());
    const fs::path folder = variant("multilingual/560ms");
    writeFile(folder / "tokenizer.json", blankTokenizer(true));
    writeFile(folder / "tokenizer.json.corrupt", "stale backup of an earlier run");
    ASSERT_TRUE(Manager::tokenizerHasCorruptBlankEntry(folder / "tokenizer.json", folder / "metadata.json"));
    hub.clearRequests();
    EXPECT_EQ(Manager::downloadVariant("ja", 560, root()), folder);
    EXPECT_FALSE(Manager::tokenizerHasCorruptBlankEntry(folder / "tokenizer.json", folder / "metadata.json"));
    EXPECT_EQ(readFile(folder / "tokenizer.json"), readFile(source / "tokenizer.json"));
    EXPECT_FALSE(fs::exists(folder / "tokenizer.json.corrupt"));
    int transfers = 0;
    for (const auto& r : hub.requests())
        if (r.path.find("/resolve/main/") != std::string::npos) {
            ++transfers;
            EXPECT_NE(r.path.find("tokenizer.json"), std::string::npos) << r.path;
        }
    EXPECT_EQ(transfers, 1);
    EXPECT_TRUE(loggedContains(kCategory, "has a corrupt duplicate '<blank>' entry"));
    EXPECT_TRUE(loggedContains(kCategory, "Repaired tokenizer.json for multilingual/560ms"));
}

// Without the hub the repair cannot fetch the fixed file: the cached tokenizer goes back in
// place, one warning says so, and the variant loads and decodes as before.
TEST_F(MultilingualVariantDownload, ARepairWithoutTheHubKeepsTheCachedCopyAndTheVariantStillDecodes) {
    publish("latin/560ms");
    Manager::downloadVariant("de", 560, root());
    const fs::path folder = variant("latin/560ms");
    const std::vector<std::pair<std::string, std::function<void()>>> withoutHub{
        {"offline", [] { HFClient::setOfflineMode(true); }},
        {"hub failing", [this] {
             hub.setScript([](const FakeHub::Request&, FakeHub::Reply& reply) {
                 reply.status = 404;
                 reply.body = "gone";
             });
         }},
    };
    for (const auto& [name, cutOff] : withoutHub) {
        SCOPED_TRACE(name);
        HFClient::setOfflineMode(false);
        hub.setScript(nullptr);
        writeFile(folder / "tokenizer.json", blankTokenizer(true));
        platform::SystemLog::shared().clear();
        cutOff();

        const auto set = Manager::downloadAndPreloadShared("de", 560, root());
        EXPECT_EQ(readFile(folder / "tokenizer.json"), blankTokenizer(true)) << "nothing is lost";
        EXPECT_FALSE(fs::exists(folder / "tokenizer.json.corrupt"));
        int warnings = 0;
        for (const auto& e : platform::SystemLog::shared().entries()) {
            if (e.category != kCategory || e.message.rfind("Could not re-download tokenizer.json (", 0) != 0) continue;
            ++warnings;
            EXPECT_EQ(e.level, platform::SystemLog::Level::error) << "warnings are written with the error type";
            const std::string tail = "); keeping the cached copy";
            ASSERT_GE(e.message.size(), tail.size());
            EXPECT_EQ(e.message.substr(e.message.size() - tail.size()), tail) << e.message;
        }
        EXPECT_EQ(warnings, 1);
        EXPECT_FALSE(loggedContains(kCategory, "Repaired tokenizer.json"));

        const platform::MapEnvironment env;
        NemotronMultilingualSettings settings;
        settings.blankRescueEnabled = false;
        Manager asr;
        asr.setEnvironment(env);
        asr.setPipelineSettings(settings);
        asr.loadFromShared(set);
        MultilingualModelSetOptions o;
        o.script = {{0, {4}}};
        const auto chunk = multilingualChunk(o);
        asr.process(chunk);
        asr.process(chunk);
        EXPECT_EQ(asr.finish(), "hallo");
    }
}

TEST_F(MultilingualVariantDownload, ACorruptTokenizerThatCannotBeMovedAsideFailsBeforeAnyDownload) {
    publish("latin/1120ms");
    Manager::downloadVariant("it", 1120, root());
    const fs::path folder = variant("latin/1120ms");
    writeFile(folder / "tokenizer.json", blankTokenizer(true));
    writeFile(folder / "tokenizer.json.corrupt" / "kept", "a folder where the backup would go");
    hub.clearRequests();
    EXPECT_THROW(Manager::downloadVariant("it", 1120, root()), fs::filesystem_error);
    EXPECT_EQ(readFile(folder / "tokenizer.json"), blankTokenizer(true));
    EXPECT_EQ(readFile(folder / "tokenizer.json.corrupt" / "kept"), "a folder where the backup would go");
    EXPECT_TRUE(hub.requests().empty()) << "nothing is downloaded";
}

TEST_F(MultilingualVariantDownload, ACachedFolderIsJudgedByItsMetadataAlone) {
    const fs::path folder = variant("latin/1120ms");
    fs::create_directories(folder);
    writeFile(folder / "metadata.json", R"({"blank_idx": 16})");
    HFClient::setOfflineMode(true);
    EXPECT_EQ(Manager::downloadVariant("en", 1120, root()), folder);
    EXPECT_ANY_THROW(Manager::downloadAndPreloadShared("en", 1120, root())) << "the missing models fail the preload";
}

TEST_F(MultilingualVariantDownload, TheCorruptBlankCheck) {
    const fs::path dir = home.path() / "check";
    fs::create_directories(dir);
    writeFile(dir / "metadata.json", R"({"blank_idx": 16})");
    const std::vector<std::pair<std::string, bool>> table{
        {R"({"16": "<blank>", "4": "a"})", false},
        {R"({"16": "<blank>", "3": "<blank>"})", true},
        {R"({"16": "<blank>", "-3": "<blank>"})", true},
        {R"({"16": "<blank>", "+16": "<blank>"})", false},
        {R"({"16": "<blank>", "x3": "<blank>"})", false},
        {R"({"16": "<blank>", "99999999999999999999": "<blank>"})", false},  // no 64-bit integer
        {R"({"16": "<blank>", "-99999999999999999999": "<blank>"})", false},
        {R"(["<blank>", "<blank>"])", false},
        {R"({"16": "<blank>", "3": "<blank>", "5": 7})", false},
        {"not json", false},
    };
    for (const auto& [text, corrupt] : table) {
        writeFile(dir / "tokenizer.json", text);
        EXPECT_EQ(Manager::tokenizerHasCorruptBlankEntry(dir / "tokenizer.json", dir / "metadata.json"), corrupt) << text;
    }
    EXPECT_FALSE(Manager::tokenizerHasCorruptBlankEntry(dir / "tokenizer.json", dir / "missing.json"));
}

}  // namespace
}  // namespace ostrel::testing
