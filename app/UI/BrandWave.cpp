#include "app/UI/BrandWave.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace wendlow {

const std::vector<double>& BrandWave::heights() {
    static const std::vector<double> h{0.27, 0.5, 0.74, 0.5, 0.27};
    return h;
}

const std::vector<double>& BrandWave::glyphHeights() {
    static const std::vector<double> h{4.1, 7.6, 11.2, 12.9, 11.2, 7.6, 4.1};
    return h;
}

std::vector<double> BrandWave::silhouette(int n) {
    if (n <= 0) return {};
    if (n == 5) return heights();
    const auto& h = heights();
    std::vector<double> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double a = static_cast<double>(i) / std::max(n - 1, 1) * 4;
        const int k = static_cast<int>(std::floor(a));
        const double f = a - k;
        out[static_cast<std::size_t>(i)] = h[static_cast<std::size_t>(k)] * (1 - f) +
                                           h[static_cast<std::size_t>(std::min(k + 1, 4))] * f;
    }
    return out;
}

GlyphLayout BrandWave::glyphLayout(double H, double alpha, const std::vector<double>& h) {
    GlyphLayout layout;
    const std::size_t n = h.size();
    const double markWidth = n == 0 ? 0 : (static_cast<double>(n) - 1) * 2 + 9;
    layout.width = std::ceil(markWidth);
    layout.height = H;
    layout.alpha = alpha;
    double x = (layout.width - markWidth) / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const double l = std::min(std::round(2 * h[i]) / 2, H);
        const double y = std::round(H - l) / 2;
        GlyphShape s;
        if (i != n / 2) {
            s.kind = GlyphShape::Kind::bar;
            s.x = x;
            s.y = y;
            s.width = 1;
            s.height = l;
            x += 2;
        } else {
            s.kind = GlyphShape::Kind::bolt;
            s.x = x;
            s.y = y;
            s.width = 9;
            s.height = l;
            const GlyphPoint pts[] = {{2.7, l},         {8.46, l}, {5.67, 0.66 * l}, {9, 0.66 * l},
                                      {1.08, 0},        {3.465, 0.44 * l}, {0, 0.44 * l}};
            for (const auto& p : pts) s.polygon.push_back({x + p.x, y + p.y});
            x += 10;
        }
        layout.shapes.push_back(std::move(s));
    }
    return layout;
}

QImage BrandWave::glyphImage(double height, double alpha, const std::vector<double>& h, double scale) {
    const GlyphLayout layout = glyphLayout(height, alpha, h);
    QImage image(std::max(1, static_cast<int>(std::ceil(layout.width * scale))),
                 std::max(1, static_cast<int>(std::ceil(layout.height * scale))), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    // Draw the whole glyph opaque on a layer, then fade the layer as one.
    QImage layer = image;
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        auto flip = [&](double y) { return layout.height - y; };
        for (const auto& s : layout.shapes) {
            if (s.kind == GlyphShape::Kind::bar) {
                p.drawRoundedRect(QRectF(s.x, flip(s.y + s.height), s.width, s.height), 0.25, 0.25);
            } else {
                QPolygonF poly;
                for (const auto& pt : s.polygon) poly << QPointF(pt.x, flip(pt.y));
                p.drawPolygon(poly);
            }
        }
    }
    QPainter p(&image);
    p.setOpacity(alpha);
    p.drawImage(QPointF(0, 0), layer);
    return image;
}

const std::vector<double>& MenuBarIcon::listeningHeights() {
    static const std::vector<double> h = [] {
        std::vector<double> v;
        for (double g : BrandWave::glyphHeights()) v.push_back(std::min(g * 1.3, 17.5));
        return v;
    }();
    return h;
}

const std::vector<double>& MenuBarIcon::pausedHeights() {
    static const std::vector<double> h = [] {
        std::vector<double> v;
        for (double g : BrandWave::glyphHeights()) v.push_back(g * 0.55);
        return v;
    }();
    return h;
}

const MenuBarIcon::Look& MenuBarIcon::Look::listening() {
    static const Look l{listeningHeights(), 1};
    return l;
}
const MenuBarIcon::Look& MenuBarIcon::Look::paused() {
    static const Look l{pausedHeights(), 0.55};
    return l;
}
const MenuBarIcon::Look& MenuBarIcon::Look::resting() {
    static const Look l{BrandWave::glyphHeights(), 1};
    return l;
}
const MenuBarIcon::Look& MenuBarIcon::Look::processing() {
    static const Look l{BrandWave::glyphHeights(), 0.42};
    return l;
}

}  // namespace wendlow
