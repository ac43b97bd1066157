// Every symbol the pages show is drawn in the sidebar's style: one ink colour on transparent,
// whatever icons the desktop's theme or the widget style would offer instead.

#include "QtFixture.hpp"
#include "app/UI/Symbols.hpp"

#include <QImage>
#include <QPalette>

namespace wendlow {
namespace {

class SymbolStyle : public test::QtTest {};

TEST_F(SymbolStyle, PageSymbolsAreOneInkOnTransparent) {
    const QColor ink = qApp->palette().color(QPalette::WindowText);
    for (const char* name : {"app", "square.and.arrow.up", "network", "internaldrive", "magnifyingglass", "calendar",
                             "trash", "play.fill", "stop.fill", "arrow.down.circle", "minus.circle", "sparkles",
                             "text.book.closed", "chevron.left.forwardslash.chevron.right", "chart.bar.xaxis",
                             "doc.on.doc", "checkmark", "waveform", "mic", "cpu"}) {
        SCOPED_TRACE(name);
        const QImage image = Symbols::icon(name).pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        int covered = 0, transparent = 0, offInk = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() == 0) {
                    ++transparent;
                    continue;
                }
                ++covered;
                if (c.alpha() > 128 && (std::abs(c.red() - ink.red()) > 24 || std::abs(c.green() - ink.green()) > 24 ||
                                        std::abs(c.blue() - ink.blue()) > 24))
                    ++offInk;
            }
        const int all = image.width() * image.height();
        EXPECT_GT(covered, all / 25) << "the symbol draws something";
        EXPECT_GT(transparent, all / 3) << "a line drawing, not a filled tile";
        EXPECT_EQ(offInk, 0) << "one ink colour";
    }
}

}  // namespace
}  // namespace wendlow
