#include "app/UI/DictionaryView.hpp"

#include "FilePackCatalog.hpp"
#include "QtFixture.hpp"
#include "app/Store/DictionaryStore.hpp"
#include "app/UI/Placeholder.hpp"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include <fstream>

using namespace wendlow;
namespace fs = std::filesystem;

namespace {

class DictionaryViewTest : public test::QtTest {
protected:
    void SetUp() override {
        QtTest::SetUp();
        file = root() / "data" / "Wendlow" / "dictionary.json";
        fs::create_directories(file.parent_path());
        store = std::make_unique<DictionaryStore>(file);
        builtIn = root() / "resources" / "Packs";
        imports = root() / "data" / "Wendlow" / "Packs";
        fs::create_directories(builtIn);
        std::ofstream(builtIn / "developer-tools.txt") << "# tools\nKubernetes\nkubectl\n\nterraform\n";
        std::ofstream(builtIn / "internet-slang.txt") << "lol\nbrb\n";
        packs = std::make_unique<test::FilePackCatalog>(builtIn, imports);
    }
    void TearDown() override {
        view.reset();
        QtTest::TearDown();
    }
    DictionaryView& open() {
        view = std::make_unique<DictionaryView>(*store, packs.get(), [this] { return chosen; });
        view->resize(760, 720);
        view->show();
        pump();
        return *view;
    }
    void type(const QString& text) {
        view->field()->setText(text);
        key(view->field(), Qt::Key_Return);
        pump();
    }
    fs::path textFile(const std::string& name, const std::string& bytes) {
        const auto p = root() / "chosen" / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    fs::path file, builtIn, imports;
    std::unique_ptr<DictionaryStore> store;
    std::unique_ptr<test::FilePackCatalog> packs;
    std::unique_ptr<DictionaryView> view;
    std::optional<fs::path> chosen;
};

}  // namespace

TEST_F(DictionaryViewTest, AddAndRemovePersistAndAnotherCaseOfATermIsRefused) {
    auto& v = open();
    EXPECT_TRUE(v.showsEmptyState());
    EXPECT_EQ(v.emptyState()->title(), "Your words, your spelling");
    EXPECT_EQ(v.emptyState()->description(),
              "Product names, people, jargon. Wendlow fixes anything that sounds like them.");
    screenshot(v, "dictionary-empty");

    type("  Kubernetes  ");
    EXPECT_TRUE(v.field()->text().isEmpty());
    EXPECT_FALSE(v.showsEmptyState());
    type("Ada Lovelace");
    EXPECT_EQ(v.shownTerms(), (QStringList{"Ada Lovelace", "Kubernetes"}));
    EXPECT_EQ(DictionaryStore::loadTerms(file), (std::vector<std::string>{"Ada Lovelace", "Kubernetes"}));

    // Another letter case of a stored term: refused, the field stays filled, no message.
    type("kubernetes");
    EXPECT_EQ(v.field()->text(), "kubernetes");
    EXPECT_EQ(v.shownTerms().size(), 2);

    // Spaces only disable the button; a pasted line break leaves it enabled but adds nothing.
    v.field()->setText("   \t ");
    EXPECT_FALSE(v.addButton()->isEnabled());
    v.field()->setText("\n");
    EXPECT_TRUE(v.addButton()->isEnabled());
    v.addButton()->click();
    pump();
    EXPECT_EQ(v.shownTerms().size(), 2);
    screenshot(v, "dictionary");

    // The row's button removes its own term; the Delete command removes the selection.
    v.list()->item(1)->setSelected(true);  // Kubernetes
    v.removeTerm("Ada Lovelace");
    pump();
    EXPECT_EQ(v.shownTerms(), QStringList{"Kubernetes"});
    EXPECT_EQ(v.selection(), "Kubernetes");
    v.list()->setFocus();
    key(v.list(), Qt::Key_Delete);
    pump();
    EXPECT_TRUE(v.showsEmptyState());
    EXPECT_EQ(v.selection(), std::nullopt);
    EXPECT_TRUE(DictionaryStore::loadTerms(file).empty());
}

TEST_F(DictionaryViewTest, WordPacksListBuiltInsFirstAndSwitchesPersist) {
    fs::create_directories(imports);
    std::ofstream(imports / "Alpha.txt") << "one\ntwo\n";
    auto& v = open();
    PacksSection* s = v.packsSection();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->packs().size(), 3u);
    EXPECT_EQ(s->packs()[0].name, "Developer tools");
    EXPECT_EQ(s->packs()[1].name, "Internet slang");
    EXPECT_EQ(s->packs()[2].name, "Alpha");
    EXPECT_EQ(s->countTextFor("developer-tools"), "3 words");
    EXPECT_TRUE(s->switchFor("developer-tools")->isChecked());
    EXPECT_FALSE(s->switchFor("internet-slang")->isChecked());
    EXPECT_EQ(s->removeButtonFor("developer-tools"), nullptr);
    EXPECT_NE(s->removeButtonFor("import:Alpha"), nullptr);

    s->switchFor("internet-slang")->click();
    pump();
    s->switchFor("developer-tools")->click();
    pump();
    s->switchFor("developer-tools")->click();
    pump();
    EXPECT_EQ(packs->enabledIds(), (std::vector<std::string>{"internet-slang", "developer-tools"}));
    // A new page reads what was stored.
    view.reset();
    auto& again = open();
    EXPECT_TRUE(again.packsSection()->switchFor("internet-slang")->isChecked());
    EXPECT_TRUE(again.packsSection()->switchFor("developer-tools")->isChecked());
}

TEST_F(DictionaryViewTest, ImportAddsAPackAndABadFileShowsTheErrorLine) {
    auto& v = open();
    PacksSection* s = v.packsSection();
    s->showGuide();
    EXPECT_TRUE(s->guideShown());

    chosen = textFile("Team vocabulary.txt", "# Team vocabulary\nKubernetes\nFigma\nAda Lovelace\nCorvenith\n");
    s->importList();
    pump();
    EXPECT_FALSE(s->guideShown());
    EXPECT_EQ(s->importError(), std::nullopt);
    ASSERT_EQ(s->packs().size(), 3u);
    EXPECT_EQ(s->packs()[2].id, "import:Team vocabulary");
    EXPECT_EQ(s->countTextFor("import:Team vocabulary"), "4 words");
    EXPECT_TRUE(s->switchFor("import:Team vocabulary")->isChecked());
    EXPECT_TRUE(fs::exists(imports / "Team vocabulary.txt"));
    screenshot(v, "dictionary-packs");

    // Not UTF-8: the red line, no new row.
    chosen = textFile("latin1.txt", "caf\xe9\n");
    s->importList();
    pump();
    ASSERT_TRUE(s->importError().has_value());
    EXPECT_NE(s->importError()->indexOf("text encoding"), -1);
    EXPECT_EQ(s->packs().size(), 3u);
    screenshot(v, "dictionary-import-error");

    // Cancelling keeps the error; the next good import clears it.
    chosen.reset();
    s->importList();
    pump();
    EXPECT_TRUE(s->importError().has_value());
    chosen = textFile("notes.md", "Figma\n");
    s->importList();
    pump();
    EXPECT_EQ(s->importError(), std::nullopt);
    EXPECT_EQ(s->packs()[2].name, "Team vocabulary");
    EXPECT_EQ(s->packs()[3].name, "notes");

    // Removal: the row and its identifier go.
    s->removeButtonFor("import:Team vocabulary")->click();
    pump();
    EXPECT_EQ(s->packs().size(), 3u);
    EXPECT_FALSE(fs::exists(imports / "Team vocabulary.txt"));
    const auto ids = packs->enabledIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "import:Team vocabulary"), 0);
}
