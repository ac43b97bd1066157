#include "app/UI/BrandWave.hpp"

#include <gtest/gtest.h>

#include <QImage>

using namespace wendlow;

TEST(BrandWave, Silhouette) {
    EXPECT_TRUE(BrandWave::silhouette(0).empty());
    EXPECT_EQ(BrandWave::silhouette(1), std::vector<double>{0.27});
    EXPECT_EQ(BrandWave::silhouette(2), (std::vector<double>{0.27, 0.27}));
    EXPECT_EQ(BrandWave::silhouette(5), BrandWave::heights());
    const auto s18 = BrandWave::silhouette(18);
    ASSERT_EQ(s18.size(), 18u);
    EXPECT_DOUBLE_EQ(s18.front(), 0.27);
    EXPECT_NEAR(s18.back(), 0.27, 1e-12);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(s18[i], s18[17 - i], 1e-12);
    EXPECT_NEAR(s18[8], 0.71, 0.01);
    EXPECT_NEAR(BrandWave::silhouette(7)[3], 0.74, 1e-12);
}

TEST(BrandWave, GlyphLayout) {
    const auto g = BrandWave::glyphLayout(18, 1, BrandWave::glyphHeights());
    EXPECT_EQ(g.width, 21);
    EXPECT_EQ(g.height, 18);
    ASSERT_EQ(g.shapes.size(), 7u);
    const std::vector<double> heights{4, 7.5, 11, 13, 11, 7.5, 4};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(g.shapes[i].height, heights[i]) << i;
    EXPECT_EQ(g.shapes[3].kind, GlyphShape::Kind::bolt);
    EXPECT_EQ(g.shapes[3].polygon.size(), 7u);
    EXPECT_DOUBLE_EQ(g.shapes[0].y, 7);  // round(18 - 4) / 2
    EXPECT_DOUBLE_EQ(g.shapes[4].x, 6 + 10);
    // Taller than the image: drawn at the image's height. Even count: bolt right of centre.
    EXPECT_DOUBLE_EQ(BrandWave::glyphLayout(10, 1, {30}).shapes[0].height, 10);
    EXPECT_EQ(BrandWave::glyphLayout(10, 1, {30}).width, 9);
    EXPECT_EQ(BrandWave::glyphLayout(18, 1, {4, 4, 4, 4}).shapes[2].kind, GlyphShape::Kind::bolt);
    // The listening look: the bolt 17 pt on the half-point grid.
    EXPECT_DOUBLE_EQ(BrandWave::glyphLayout(18, 1, MenuBarIcon::listeningHeights()).shapes[3].height, 17);
}

TEST(BrandWave, LooksAndImage) {
    EXPECT_NEAR(MenuBarIcon::listeningHeights()[3], 16.77, 1e-9);
    EXPECT_NEAR(MenuBarIcon::pausedHeights()[0], 2.255, 1e-9);
    EXPECT_EQ(MenuBarIcon::Look::paused().alpha, 0.55);
    EXPECT_NE(MenuBarIcon::Look::resting(), MenuBarIcon::Look::processing());
    const QImage img = BrandWave::glyphImage(18, 0.5, BrandWave::glyphHeights(), 2);
    EXPECT_EQ(img.width(), 42);
    EXPECT_EQ(img.height(), 36);
    // The centre of the bolt is drawn at half opacity; the corners stay empty.
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    int maxAlpha = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) maxAlpha = std::max(maxAlpha, qAlpha(img.pixel(x, y)));
    EXPECT_NEAR(maxAlpha, 128, 2);
}
