// The Style page follows values stored elsewhere while it is open, and keeps a field that
// is being typed in.
#include "QtFixture.hpp"
#include "app/Support/Prefs.hpp"
#include "app/UI/StylePage.hpp"
#include "platform/Defaults.hpp"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

using namespace wendlow;

namespace {

class StylePageLiveTest : public test::QtTest {};

QPushButton* segment(StylePage& page, const char* group, const char* value) {
    QWidget* row = page.control(group);
    return row ? row->findChild<QPushButton*>(value) : nullptr;
}

}  // namespace

TEST_F(StylePageLiveTest, ValuesStoredElsewhereShowAtOnce) {
    StylePage page;
    page.show();
    pump();
    ASSERT_NE(segment(page, "Punctuation", "full"), nullptr);
    EXPECT_TRUE(segment(page, "Punctuation", "full")->isChecked());
    auto* fillers = qobject_cast<QCheckBox*>(page.control("Remove filler words"));
    ASSERT_NE(fillers, nullptr);
    EXPECT_TRUE(fillers->isChecked());

    platform::Defaults::standard().set(Prefs::Key::punctuation, std::string("none"));
    platform::Defaults::standard().set(Prefs::Key::removeFillers, false);
    pump();
    EXPECT_TRUE(segment(page, "Punctuation", "none")->isChecked());
    EXPECT_FALSE(segment(page, "Punctuation", "full")->isChecked());
    fillers = qobject_cast<QCheckBox*>(page.control("Remove filler words"));
    EXPECT_FALSE(fillers->isChecked());
    EXPECT_FALSE(page.previewText().endsWith("."));

    // The sign-off field appears when the switch is turned on elsewhere, and typing in it
    // keeps the same field (and its focus).
    platform::Defaults::standard().set(Prefs::Key::signOff, true);
    pump();
    auto* note = qobject_cast<QLineEdit*>(page.control("Note"));
    ASSERT_NE(note, nullptr);
    note->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(note, &press);
    pump();
    EXPECT_EQ(page.control("Note"), note);
    EXPECT_TRUE(note->text().endsWith("a"));
}
