#pragma once

#include <vector>

class QImage;

namespace wendlow {

struct GlyphPoint {
    double x = 0, y = 0;  // y upwards from the image's bottom edge
};

// One filled shape of the glyph: a bar (rounded rectangle) or the bolt (a polygon).
struct GlyphShape {
    enum class Kind { bar, bolt };
    Kind kind = Kind::bar;
    double x = 0, y = 0, width = 0, height = 0;  // bar rectangle; for the bolt its box
    std::vector<GlyphPoint> polygon;             // bolt only
};

// The laid-out glyph: image size in points and its shapes, before drawing.
struct GlyphLayout {
    double width = 0, height = 0, alpha = 1;
    std::vector<GlyphShape> shapes;
};

// The brand mark: a row of bars with a lightning bolt in place of the middle bar.
struct BrandWave {
    BrandWave() = delete;
    static const std::vector<double>& heights();       // 0.27, 0.5, 0.74, 0.5, 0.27
    static const std::vector<double>& glyphHeights();  // 4.1, 7.6, 11.2, 12.9, 11.2, 7.6, 4.1

    // The silhouette stretched over `bars` bars.
    static std::vector<double> silhouette(int bars);
    static GlyphLayout glyphLayout(double height, double alpha, const std::vector<double>& heights);
    // The glyph drawn in black at `scale` pixels per point (a template image: the tray tints it).
    static QImage glyphImage(double height, double alpha, const std::vector<double>& heights, double scale = 2);
};

// The looks of the menu-bar glyph.
struct MenuBarIcon {
    MenuBarIcon() = delete;
    struct Look {
        std::vector<double> heights;
        double alpha = 1;
        bool operator==(const Look&) const = default;
        static const Look& listening();
        static const Look& paused();
        static const Look& resting();     // glyphHeights at alpha 1
        static const Look& processing();  // glyphHeights at alpha 0.42
    };
    static const std::vector<double>& listeningHeights();
    static const std::vector<double>& pausedHeights();
};

}  // namespace wendlow
