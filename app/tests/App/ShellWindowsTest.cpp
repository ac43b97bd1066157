#include "app/App/DesktopParts.hpp"
#include "app/UI/ShellWindows.hpp"
#include "app/tests/UI/QtFixture.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace wendlow;

namespace {

class ShellWindowsTest : public test::QtTest {};

TEST_F(ShellWindowsTest, ViewTreeIsDepthFirstWithTwoSpacesPerLevelAndSkipsOtherWindows) {
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* box = new QWidget(&root);
    layout->addWidget(box);
    auto* inner = new QVBoxLayout(box);
    inner->addWidget(new QLabel("a", box));
    inner->addWidget(new QPushButton("b", box));
    layout->addWidget(new QLabel("c", &root));
    auto* dialog = new QWidget(&root, Qt::Window);  // a window of its own is not part of the tree
    (void)dialog;
    EXPECT_EQ(DesktopParts::viewTree(root),
              (std::vector<std::string>{"QWidget", "  QWidget", "    QLabel", "    QPushButton", "  QLabel"}));
}

TEST_F(ShellWindowsTest, QtWindowReportsItsCloseTitleAndFrame) {
    auto* widget = new QWidget;
    widget->setGeometry(40, 50, 300, 200);
    QtWindow window(widget);
    int closes = 0;
    window.setOnWillClose([&] { ++closes; });
    window.setTitle("Summary");
    EXPECT_EQ(window.title(), "Summary");
    window.show();
    pump();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.frameText().starts_with("{{")) << window.frameText();
    EXPECT_TRUE(window.frameText().ends_with("}}")) << window.frameText();
    window.close();
    pump();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
