/*
 * Draws the home page's painters into off-screen images and checks them on two levels: the shapes
 * or gradient stops they compute, and the pixels they leave. The helpers render onto a transparent
 * image, so whatever has alpha afterwards came from the painter. The star and dot tests pair exact
 * geometry with a pixel check, while the gradient tests compare stops alone. No window is shown,
 * and no test depends on another.
 */
#include "plugins/markdown/home/markdown_home_painters.h"
#include "widgets/material_icon.h"

#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QTest>
#include <cmath>

using namespace kv;

namespace {

// Works for whatever type has a paint(QPainter&, QSizeF). The image is cleared first because a new
// QImage holds undefined pixels, and the painter is ended before the image is handed back, as it
// must not be active on it any longer.
template <typename Painter> QImage render(const Painter& painter, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.paint(p, QSizeF(size));
    p.end();
    return image;
}

// Counts pixels with some alpha, which is meaningful only for images that started out transparent,
// as those from render() do.
int paintedPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) ++n;
    return n;
}

// Takes the colour by value, so the caller's accent or page colour keeps its own alpha.
QColor alphaOf(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

// Positions may differ by rounding up to 1e-9, and colours are compared as 8-bit RGBA. The sizes
// are compared first, so the index stays in range for both lists.
bool sameStops(const QGradientStops& actual, const QGradientStops& expected) {
    if (actual.size() != expected.size()) return false;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        if (std::abs(actual[i].first - expected[i].first) > 1e-9) return false;
        if (actual[i].second.rgba() != expected[i].second.rgba()) return false;
    }
    return true;
}

} // namespace

class TestMarkdownHomePainters : public QObject {
    Q_OBJECT
private slots:
    void stardustIsTheSameSkyOnEveryPaint() {
        const StardustPainter painter(QColor(0xFF, 0x98, 0x00), true);
        const QImage first = render(painter, QSize(640, 300));
        const QImage second = render(painter, QSize(640, 300));
        QVERIFY(paintedPixels(first) > 0);
        QCOMPARE(first, second);
        // A fresh painter with the same inputs draws the same sky too.
        QCOMPARE(render(StardustPainter(QColor(0xFF, 0x98, 0x00), true), QSize(640, 300)), first);
    }

    void stardustScalesWithTheArea() {
        const StardustPainter painter(QColor(0x26, 0xA6, 0x9A), false);
        QList<StardustPainter::Shape> dustA, sparkA, dustB, sparkB;
        // One painter fills the lists for both areas, so entry i in each pair is the same star at
        // two sizes.
        painter.shapes(QSizeF(400, 200), &dustA, &sparkA);
        painter.shapes(QSizeF(1200, 300), &dustB, &sparkB);
        QCOMPARE(dustA.size(), StardustPainter::kDustCount);
        QCOMPARE(sparkA.size(), StardustPainter::kSparkleCount);
        QCOMPARE(dustB.size(), dustA.size());
        QCOMPARE(sparkB.size(), sparkA.size());
        for (qsizetype i = 0; i < dustA.size(); ++i) {
            // The areas differ by 1200 / 400 = 3 across and 300 / 200 = 1.5 down, so a star at
            // (100, 80) has to move to (300, 120). Size and alpha must not scale with the area.
            QVERIFY(qFuzzyCompare(dustB[i].centre.x(), dustA[i].centre.x() * 3));
            QVERIFY(qFuzzyCompare(dustB[i].centre.y(), dustA[i].centre.y() * 1.5));
            QCOMPARE(dustB[i].size, dustA[i].size);
            QCOMPARE(dustB[i].alpha, dustA[i].alpha);
            QVERIFY(dustA[i].centre.x() >= 0 && dustA[i].centre.x() < 400);
            QVERIFY(dustA[i].centre.y() >= 0 && dustA[i].centre.y() < 200);
            QVERIFY(dustA[i].size >= 0.6 && dustA[i].size < 1.9);
            QVERIFY(dustA[i].alpha >= 0.12 && dustA[i].alpha < 0.34);
        }
        for (qsizetype i = 0; i < sparkA.size(); ++i) {
            QVERIFY(qFuzzyCompare(sparkB[i].centre.x(), sparkA[i].centre.x() * 3));
            QVERIFY(qFuzzyCompare(sparkB[i].centre.y(), sparkA[i].centre.y() * 1.5));
            // Sparkles keep out of the lowest tenth: with a height of 200 their centres stay above
            // y = 180.
            QVERIFY(sparkA[i].centre.y() < 200 * 0.9);
            QVERIFY(sparkA[i].size >= 3.5 && sparkA[i].size < 8.0);
            QVERIFY(sparkA[i].alpha >= 0.3 && sparkA[i].alpha < 0.55);
        }
        // The images differ between the sizes: the pattern follows the area.
        QVERIFY(render(painter, QSize(400, 200)) != render(painter, QSize(400, 300)).copy(0, 0, 400, 200));
    }

    void stardustRepaintsOnlyForNewInputs() {
        const StardustPainter a(Qt::red, true);
        QVERIFY(!a.shouldRepaint(StardustPainter(Qt::red, true)));
        QVERIFY(a.shouldRepaint(StardustPainter(Qt::blue, true)));
        QVERIFY(a.shouldRepaint(StardustPainter(Qt::red, false)));
        QVERIFY(!DotMatrixPainter(Qt::black).shouldRepaint(DotMatrixPainter(Qt::black)));
        QVERIFY(DotMatrixPainter(Qt::black).shouldRepaint(DotMatrixPainter(Qt::white)));
    }

    void dotsNeedMoreThanNinePixels_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("drawn");
        // The first grid point lies 9 px in, so a side of exactly 9 px has no room for a dot,
        // however long the other side is.
        QTest::newRow("9x9") << QSize(9, 9) << false;
        QTest::newRow("9 wide") << QSize(9, 200) << false;
        QTest::newRow("9 high") << QSize(300, 9) << false;
        QTest::newRow("header") << QSize(300, 200) << true;
    }
    void dotsNeedMoreThanNinePixels() {
        QFETCH(QSize, size);
        QFETCH(bool, drawn);
        // The computed list and the rendered pixels must agree, so an empty list also means an
        // untouched image.
        QCOMPARE(!DotMatrixPainter::dots(QSizeF(size)).isEmpty(), drawn);
        QCOMPARE(paintedPixels(render(DotMatrixPainter(Qt::black), size)) > 0, drawn);
    }

    void dotsFadeFromTheCentre() {
        const QSizeF size(1280, 340);
        const QPointF centre(640, 170);
        // The distance from the centre to a corner, about 662 px, is the unit in which the fade is
        // measured.
        const double reach = std::hypot(640.0, 170.0);
        const auto dots = DotMatrixPainter::dots(size);
        QVERIFY(!dots.isEmpty());
        double nearest = 1e9;
        for (const auto& dot : dots) {
            // On the 18 px grid that starts 9 px in.
            QCOMPARE(std::fmod(dot.centre.x() - 9, 18.0), 0.0);
            QCOMPARE(std::fmod(dot.centre.y() - 9, 18.0), 0.0);
            const double d = std::hypot(dot.centre.x() - centre.x(), dot.centre.y() - centre.y());
            // Halfway out, d / reach = 0.5 gives (1 - 0.575) * 0.13, about 0.055. The factor
            // reaches zero near 0.87 of the reach, which is why no dot may lie beyond that.
            QVERIFY(qFuzzyCompare(dot.alpha, (1 - 1.15 * d / reach) * 0.13));
            QVERIFY(dot.alpha > 0.005 && dot.alpha <= 0.13);
            QVERIFY(d < 0.87 * reach);
            nearest = std::min(nearest, d);
        }
        // The grid point closest to the centre (640, 170) is (639, 171), since 9 + 35 * 18 = 639
        // and 9 + 9 * 18 = 171.
        QVERIFY(nearest < 18);
        // Every grid point inside 80 % of the reach is drawn.
        int inside = 0;
        // At 0.8 of the reach the alpha is still (1 - 0.92) * 0.13, about 0.0104. That is above
        // the 0.005 cut-off, so no point in this circle may be missing.
        for (double y = 9; y < 340; y += 18)
            for (double x = 9; x < 1280; x += 18)
                if (std::hypot(x - 640, y - 170) < 0.8 * reach) ++inside;
        int drawnInside = 0;
        for (const auto& dot : dots)
            if (std::hypot(dot.centre.x() - 640, dot.centre.y() - 170) < 0.8 * reach) ++drawnInside;
        QCOMPARE(drawnInside, inside);

        // The image: a dot near the centre is darker than one near the edge of the fade, and
        // nothing lies in the corners.
        const QImage image = render(DotMatrixPainter(Qt::black), size.toSize());
        // The sampled pixels are all grid points, for example 135 = 9 + 7 * 18, so an empty corner
        // means a dot left out and not a gap between dots.
        QVERIFY(qAlpha(image.pixel(639, 171)) > qAlpha(image.pixel(135, 171)));
        QVERIFY(qAlpha(image.pixel(135, 171)) > 0);
        QCOMPARE(qAlpha(image.pixel(9, 9)), 0);
        QCOMPARE(qAlpha(image.pixel(1269, 333)), 0);
    }

    void headerGlyphsAreInTheIconFont_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"palette", "restart_alt", "panorama"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void headerGlyphsAreInTheIconFont() {
        QFETCH(QString, name);
        const QString glyph = MaterialIcon::glyph(name);
        // Checked before the next line, which looks up a single UTF-16 unit and would see just
        // half of a surrogate pair.
        QCOMPARE(glyph.size(), 1);
        QVERIFY(QFontMetrics(MaterialIcon::font(24)).inFontUcs4(glyph.at(0).unicode()));
    }

    void backdropGradientStops() {
        const QColor accent = QColor::fromRgba(0xFFFF9800u);
        const QColor page = QColor::fromRgba(0xFF202124u);
        const QSizeF size(800, 300);
        for (bool dark : {true, false}) {
            const QRadialGradient aura = home_backdrop::aura(size, accent, dark, page);
            // The centre sits 15 % of the half height above the middle: 150 - 22.5 = 127.5.
            QCOMPARE(aura.center(), QPointF(400, 150 - 0.15 * 150));
            QCOMPARE(aura.radius(), 0.9 * 300);
            // Padding carries the last stop outwards, and that stop has zero alpha, so the glow
            // adds nothing beyond its radius.
            QCOMPARE(aura.spread(), QGradient::PadSpread);
            QVERIFY(sameStops(aura.stops(), {{0.0, alphaOf(accent, dark ? 0.20 : 0.16)},
                                             {0.45, alphaOf(accent, dark ? 0.06 : 0.05)},
                                             {1.0, alphaOf(page, 0)}}));

            const QLinearGradient fallback = home_backdrop::bannerFallback(size, accent, dark, page);
            QCOMPARE(fallback.start(), QPointF(0, 0));
            QCOMPARE(fallback.finalStop(), QPointF(0, 300));
            QVERIFY(sameStops(fallback.stops(),
                              {{0.0, alphaOf(accent, dark ? 0.25 : 0.18)}, {1.0, alphaOf(page, 0)}}));
        }
        const QLinearGradient shade = home_backdrop::bannerShade(size, page);
        QCOMPARE(shade.finalStop(), QPointF(0, 300));
        // Unlike the two gradients above, this one ends in the opaque page colour, so a picture
        // beneath it runs into the page at the lower edge.
        QVERIFY(sameStops(shade.stops(),
                          {{0.0, alphaOf(Qt::black, 0.18)}, {0.6, alphaOf(Qt::black, 0.12)}, {1.0, page}}));
    }
};

QTEST_MAIN(TestMarkdownHomePainters)
#include "tst_markdown_home_painters.moc"
