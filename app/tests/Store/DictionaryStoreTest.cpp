#include "app/Store/DictionaryStore.hpp"

#include "Store/TempDir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

using namespace wendlow;

namespace {
nlohmann::json readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return nlohmann::json::parse(s.str(), nullptr, false);
}
}  // namespace

TEST(DictionaryStore, AddTrimsRefusesDuplicatesAndSorts) {
    TempDir dir;
    DictionaryStore store(dir.path / "dictionary.json");
    EXPECT_TRUE(store.add("  Kubernetes\n"));
    EXPECT_TRUE(store.add("apple"));
    EXPECT_TRUE(store.add("Zed"));
    EXPECT_TRUE(store.add("banana"));
    EXPECT_FALSE(store.add("KUBERNETES"));
    EXPECT_FALSE(store.add("   "));
    EXPECT_EQ(store.terms(), (std::vector<std::string>{"apple", "banana", "Kubernetes", "Zed"}));
    EXPECT_EQ(readFile(store.file()), nlohmann::json(store.terms()));
}

TEST(DictionaryStore, RemoveIsExactButAlwaysSaves) {
    TempDir dir;
    DictionaryStore store(dir.path / "dictionary.json");
    store.add("Wendlow");
    std::filesystem::remove(store.file());
    store.remove("wendlow");
    EXPECT_EQ(store.terms().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(store.file()));
    store.remove("Wendlow");
    EXPECT_TRUE(store.terms().empty());
    store.add("x");
    store.clear();
    EXPECT_EQ(readFile(store.file()), nlohmann::json::array());
}

TEST(DictionaryStore, LoadKeepsStoredOrderAndSetsUnreadableFilesAside) {
    TempDir dir;
    const auto file = dir.path / "dictionary.json";
    { std::ofstream(file) << R"(["b", "a", "b"])"; }
    EXPECT_EQ(DictionaryStore::loadTerms(file), (std::vector<std::string>{"b", "a", "b"}));
    EXPECT_TRUE(DictionaryStore::loadTerms(dir.path / "missing.json").empty());

    for (const char* bad : {R"({"a": 1})", "[1, 2]", "not json"}) {
        { std::ofstream(file) << bad; }
        DictionaryStore store(file);
        store.setTerms(DictionaryStore::loadTerms(file));
        EXPECT_TRUE(store.terms().empty()) << bad;
        store.add("new");
        std::ifstream aside(file.string() + ".unreadable");
        std::stringstream s;
        s << aside.rdbuf();
        EXPECT_EQ(s.str(), bad) << "the unreadable file is kept";
    }
}

// Removing compares canonical forms: a term typed with a combining accent removes the stored
// precomposed one, and the other way round.
TEST(DictionaryStore, RemoveMatchesCanonicallyEquivalentForms) {
    TempDir dir;
    DictionaryStore store(dir.path / "dictionary.json");
    store.add("Caf\u00E9");
    store.add("Re\u0301sume\u0301");
    store.add("Zurich");
    store.remove("Cafe\u0301");
    store.remove("R\u00E9sum\u00E9");
    EXPECT_EQ(store.terms(), (std::vector<std::string>{"Zurich"}));
    EXPECT_EQ(readFile(store.file()), nlohmann::json(store.terms()));
}

// The file is human-readable: one term a line, indented as a pretty-printed JSON array.
TEST(DictionaryStore, TheFileHoldsOneTermALine) {
    TempDir dir;
    DictionaryStore store(dir.path / "dictionary.json");
    store.add("Zed");
    store.add("apple");
    std::ifstream in(store.file());
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "[\n  \"apple\",\n  \"Zed\"\n]");
}
