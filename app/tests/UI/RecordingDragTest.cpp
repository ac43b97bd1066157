#include "app/Store/RecordingStore.hpp"
#include "app/UI/RecordingDrag.hpp"

#include "QtFixture.hpp"

#include <QMouseEvent>
#include <QPushButton>

#include <fstream>

using namespace wendlow;

namespace {

class RecordingDragTest : public test::QtTest {
protected:
    std::filesystem::path recording() {
        const auto folder = root() / "Recordings";
        std::filesystem::create_directories(folder);
        const auto file = folder / "0A1B.m4a";
        std::ofstream(file) << "audio";
        return file;
    }
    static void mouse(QWidget* w, QEvent::Type type, QPointF at) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
};

}  // namespace

TEST(RecordingDragThreshold, StrictlyMoreThanFourPoints) {
    struct Case {
        QPointF to;
        bool drags;
    };
    for (const auto& c : std::vector<Case>{{{4, 0}, false},
                                           {{4.01, 0}, true},
                                           {{0, -4}, false},
                                           {{2.8, 2.8}, false},  // 3.96 points
                                           {{3, 3}, true},       // 4.24 points
                                           {{0, 0}, false}})
        EXPECT_EQ(DragSourceView::passesThreshold(QPointF(10, 10), QPointF(10, 10) + c.to), c.drags)
            << c.to.x() << "," << c.to.y();
}

TEST_F(RecordingDragTest, WriterLinksUnderTheReadableNameOrFails) {
    const RecordingStore store(root() / "Recordings", root() / "Drag");
    EXPECT_FALSE(RecordingWriter::make(root() / "Recordings" / "gone.m4a", "Hello.m4a", store))
        << "no writer for a missing recording";

    const auto file = recording();
    const auto writer = RecordingWriter::make(file, "Hello there.m4a", store);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->linkURL().filename(), "Hello there.m4a");
    EXPECT_EQ(writer->linkURL().parent_path(), root() / "Drag");
    EXPECT_TRUE(std::filesystem::equivalent(writer->linkURL(), file)) << "a hard link, not a copy";
    const auto again = RecordingWriter::make(file, "Hello there.m4a", store);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->linkURL(), writer->linkURL()) << "the same recording under the same name: the same link";
}

TEST_F(RecordingDragTest, DefaultsAndClicksNeverReachTheContent) {
    int clicks = 0;
    auto* button = new QPushButton("Drag audio");
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    DragSourceView view(button);
    EXPECT_EQ(view.url, std::filesystem::path("/"));
    EXPECT_EQ(view.fileName, "Voice note");
    EXPECT_EQ(view.sizeHint(), button->sizeHint()) << "exactly as large as its content";
    view.resize(view.sizeHint());
    view.show();
    pump();

    std::vector<bool> hovers;
    view.onHover = [&](bool on) { hovers.push_back(on); };
    const QPointF mid = QRectF(view.rect()).center();
    EXPECT_TRUE(button->testAttribute(Qt::WA_TransparentForMouseEvents));
    mouse(&view, QEvent::MouseButtonPress, mid);
    mouse(&view, QEvent::MouseButtonRelease, mid);
    pump();
    EXPECT_EQ(clicks, 0) << "a press and release does nothing";
    EXPECT_FALSE(DragSourceView::isDragging);

    // A drag whose recording has gone starts nothing, silently, and leaves no link.
    const RecordingStore store(root() / "Recordings", root() / "Drag");
    view.store = &store;
    view.url = root() / "Recordings" / "gone.m4a";
    view.fileName = "Gone.m4a";
    mouse(&view, QEvent::MouseButtonPress, mid);
    mouse(&view, QEvent::MouseMove, mid + QPointF(10, 0));
    EXPECT_FALSE(DragSourceView::isDragging);
    EXPECT_FALSE(std::filesystem::exists(root() / "Drag" / "Gone.m4a"));
    mouse(&view, QEvent::MouseButtonRelease, mid + QPointF(10, 0));
    EXPECT_TRUE(hovers.empty()) << "a failed drag changes nothing";
}
