// Seed → scheme colours checked against published reference values of the Material 3 colour
// system, plus the CAM16 measurement of a few colours.
#include "core/color/cam16.h"
#include "core/color/hct_solver.h"
#include "core/color/material_scheme.h"

#include <QtTest>

using namespace kv;

// Checks the colour code at three levels: whole schemes made from a seed, the CAM16 measurement
// alone, and the solver that turns hue, chroma and tone back into a colour. When a scheme row
// fails, the other two help to show which level is at fault.
class TstMaterialScheme : public QObject {
    Q_OBJECT
private slots:
    void schemeRoles_data() {
        QTest::addColumn<QString>("seed");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("tolerance"); // per 8-bit channel
        // Light scheme of the baseline purple.
        QTest::newRow("purple light primary") << "#6750A4" << false << "primary"
                                              << "#6750a4" << 0;
        QTest::newRow("purple light onPrimary") << "#6750A4" << false << "onPrimary"
                                                << "#ffffff" << 0;
        // The baseline's hand-published container tone; the solver lands one step away in red.
        QTest::newRow("purple light primaryContainer") << "#6750A4" << false << "primaryContainer"
                                                       << "#eaddff" << 1;
        QTest::newRow("purple light secondary") << "#6750A4" << false << "secondary"
                                                << "#625b71" << 0;
        QTest::newRow("purple light tertiary") << "#6750A4" << false << "tertiary"
                                               << "#7e5260" << 0;
        QTest::newRow("purple light surface") << "#6750A4" << false << "surface"
                                              << "#fffbff" << 0;
        // The same dark neutral returns below as the dark scheme's surface, so the two schemes
        // swap text and background here.
        QTest::newRow("purple light onSurface") << "#6750A4" << false << "onSurface"
                                                << "#1c1b1e" << 0;
        // Dark scheme of the same seed.
        QTest::newRow("purple dark primary") << "#6750A4" << true << "primary"
                                             << "#cfbcff" << 0;
        QTest::newRow("purple dark secondary") << "#6750A4" << true << "secondary"
                                               << "#cbc2db" << 0;
        QTest::newRow("purple dark tertiary") << "#6750A4" << true << "tertiary"
                                              << "#efb8c8" << 0;
        QTest::newRow("purple dark surface") << "#6750A4" << true << "surface"
                                             << "#1c1b1e" << 0;
        QTest::newRow("purple dark onSurface") << "#6750A4" << true << "onSurface"
                                               << "#e6e1e6" << 0;
        // Pure blue: its chroma is out of gamut at tone 40/80, so the solver must clip to the
        // gamut boundary at the exact hue.
        QTest::newRow("blue light primary") << "#0000FF" << false << "primary"
                                            << "#343dff" << 0;
        // The same seed gives a pale blue here, because the dark scheme takes its primary from a
        // much lighter tone.
        QTest::newRow("blue dark primary") << "#0000FF" << true << "primary"
                                           << "#bec2ff" << 0;
    }
    void schemeRoles() {
        QFETCH(QString, seed);
        QFETCH(bool, dark);
        QFETCH(QString, role);
        QFETCH(QString, expected);
        QFETCH(int, tolerance);
        const MaterialScheme s = MaterialScheme::fromSeed(QColor(seed), dark);
        // Maps the role names used in the rows to the scheme's fields. A new role in the table
        // above also needs an entry here.
        const QHash<QString, QColor> roles = {
            {"primary", s.primary},     {"onPrimary", s.onPrimary}, {"primaryContainer", s.primaryContainer},
            {"secondary", s.secondary}, {"tertiary", s.tertiary},   {"surface", s.surface},
            {"onSurface", s.onSurface}};
        // Without this check a misspelt role would give an invalid QColor, whose name() is
        // "#000000", and the failure would look like a wrong colour.
        QVERIFY(roles.contains(role));
        const QColor got = roles.value(role), want(expected);
        // Exact rows compare the text, so a failure prints both colours. name() returns lower-case
        // "#rrggbb", so the expected values must be written in lower case too.
        if (tolerance == 0) {
            QCOMPARE(got.name(), expected);
        } else {
            // Each channel may differ by the tolerance on its own. Against "#eaddff" with a
            // tolerance of 1, a red of e9 or eb passes and e8 does not.
            QVERIFY2(qAbs(got.red() - want.red()) <= tolerance &&
                         qAbs(got.green() - want.green()) <= tolerance &&
                         qAbs(got.blue() - want.blue()) <= tolerance,
                     qPrintable(got.name()));
        }
    }

    void cam16OfKnownColours_data() {
        QTest::addColumn<QString>("color");
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("chroma");
        QTest::addColumn<double>("j");
        QTest::newRow("red") << "#ff0000" << 27.408 << 113.357 << 46.445;
        QTest::newRow("green") << "#00ff00" << 142.139 << 108.410 << 79.332;
        QTest::newRow("blue") << "#0000ff" << 282.788 << 87.230 << 25.466;
        // White does not measure as perfectly neutral in this model. It keeps a small chroma of
        // about 2.9 and so has a definite hue that can be compared.
        QTest::newRow("white") << "#ffffff" << 209.492 << 2.869 << 100.0;
    }
    void cam16OfKnownColours() {
        QFETCH(QString, color);
        QFETCH(double, hue);
        QFETCH(double, chroma);
        QFETCH(double, j);
        const Cam16 cam = Cam16::fromArgb(QColor(color).rgb());
        // A plain difference is enough for the hue, because none of the reference hues lies near
        // the point where 360 wraps to 0.
        QVERIFY2(qAbs(cam.hue - hue) < 0.01, qPrintable(QString::number(cam.hue)));
        QVERIFY2(qAbs(cam.chroma - chroma) < 0.01, qPrintable(QString::number(cam.chroma)));
        QVERIFY2(qAbs(cam.j - j) < 0.01, qPrintable(QString::number(cam.j)));
    }

    // Every solved colour has the requested tone and, when in gamut, the requested hue.
    void solverKeepsToneAndHue() {
        // Covers 24 hues at 9 tones each, 216 colours in all. The chroma stays at a modest 16,
        // since strong colours do not exist at every tone.
        for (double hue = 0; hue < 360; hue += 15) {
            for (double tone = 10; tone <= 90; tone += 10) {
                const QRgb argb = HctSolver::solveToArgb(hue, 16.0, tone);
                // The solver returns 8-bit channels, so the tone can only come close to the one
                // requested. The tolerance leaves room for that rounding.
                QVERIFY2(qAbs(color_math::lstarFromArgb(argb) - tone) < 0.6,
                         qPrintable(QString("hue %1 tone %2").arg(hue).arg(tone)));
                const Cam16 cam = Cam16::fromArgb(argb);
                // Measures the shorter way round the circle. A requested hue of 0 that comes back
                // as 359 gives a remainder of -1 and so a difference of 1, not 359.
                const double dh = qAbs(std::remainder(cam.hue - hue, 360.0));
                // The limit is wide because at low chroma one step in a single channel already
                // turns the hue noticeably.
                QVERIFY2(dh < 4.0,
                         qPrintable(QString("hue %1 tone %2 got %3").arg(hue).arg(tone).arg(cam.hue)));
            }
        }
    }
};

// QColor works without a QGuiApplication, so this test needs no display.
QTEST_GUILESS_MAIN(TstMaterialScheme)
#include "tst_material_scheme.moc"
