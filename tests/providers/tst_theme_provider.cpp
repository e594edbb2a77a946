/*
 * Runs the theme and font notifiers on a container whose clock and preferences the test sets, then
 * checks the theme data built from a theme name and font settings. The order matters: the clock
 * and any stored preference are put in place before the notifier is first read, because its state
 * is compared straight after that read. Later steps reuse the same notifier, so its state carries
 * over from one check to the next. The tests of colours, families and sizes need no container,
 * since they call getThemeData with settings made on the spot.
 */
#include "core/theme_data.h"
#include "platform/clock.h"
#include "providers/font_settings_provider.h"
#include "providers/theme_provider.h"
#include "tests/support/test_env.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kv;

namespace {
// Stops the clock at a local time on one constant date. It stays there until the next call, so a
// test crosses an hour boundary by calling this again, and may also move it backwards.
void setLocalTime(ProviderContainer& c, int h, int m, int s = 0) {
    c.read(clockProvider).setFixed(QDateTime(QDate(2026, 3, 14), QTime(h, m, s)));
}
} // namespace

class TstThemeProvider : public QObject {
    Q_OBJECT
private slots:
    // The times sit on both sides of each switch: 05:59:59 is still dark and 06:00 light, 17:59:59
    // still light and 18:00 dark. Light therefore includes its first second and excludes 18:00
    // itself.
    void automaticThemeFollowsTheHour_data() {
        QTest::addColumn<QString>("stored"); // "-": absent
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("theme");
        // A missing key, an empty string and "auto" must all count as automatic, so the six times
        // run once for each of them.
        for (const QString& stored : {QStringLiteral("-"), QStringLiteral(""), QStringLiteral("auto")}) {
            const QByteArray p = stored == "-" ? "absent " : stored.isEmpty() ? "empty " : "auto ";
            QTest::newRow(p + "00:00") << stored << QTime(0, 0) << "dark";
            QTest::newRow(p + "05:59:59") << stored << QTime(5, 59, 59) << "dark";
            QTest::newRow(p + "06:00") << stored << QTime(6, 0) << "light";
            QTest::newRow(p + "17:59:59") << stored << QTime(17, 59, 59) << "light";
            QTest::newRow(p + "18:00") << stored << QTime(18, 0) << "dark";
            QTest::newRow(p + "23:59") << stored << QTime(23, 59) << "dark";
        }
    }
    void automaticThemeFollowsTheHour() {
        QFETCH(QString, stored);
        QFETCH(QTime, time);
        QFETCH(QString, theme);
        test::TestContainer c;
        setLocalTime(*c, time.hour(), time.minute(), time.second());
        // The "-" row writes nothing and leaves the key absent, whereas the empty row really
        // stores an empty string.
        if (stored != "-") c.prefs->setString("kalmo_vessa_theme", stored);
        auto& n = c->read(themeProvider);
        QCOMPARE(n.state(), theme);
        QVERIFY(n.isAuto());
        QCOMPARE(n.getTimeBasedTheme(), theme);
    }

    // Takes one notifier from automatic to a chosen theme and back, calling the check directly
    // instead of waiting for a timer.
    void periodicCheckSwitchesOnlyTheAutomaticTheme() {
        test::TestContainer c;
        setLocalTime(*c, 17, 59);
        auto& n = c->read(themeProvider);
        // Attached after the first read, so it counts only what the checks publish and not the
        // initial state.
        QSignalSpy spy(&n, &Listenable::changed);
        n.checkTimeBasedTheme();
        QCOMPARE(spy.count(), 0); // unchanged: nothing published
        // One minute later the boundary is crossed: light becomes dark, and exactly one change is
        // published.
        setLocalTime(*c, 18, 0);
        n.checkTimeBasedTheme();
        QCOMPARE(n.state(), QStringLiteral("dark"));
        QCOMPARE(spy.count(), 1);
        QVERIFY(!c.prefs->containsKey("kalmo_vessa_theme")); // the check never writes

        // An explicit choice is stored and ends automatic mode.
        n.setTheme("matrix");
        QCOMPARE(c.prefs->getString("kalmo_vessa_theme"), std::optional<QString>("matrix"));
        QVERIFY(!n.isAuto());
        // The automatic theme would be dark at 3 and 20 and light at 9 and 12, so a check that
        // overrode the choice would show here.
        for (int h : {3, 9, 12, 20}) {
            setLocalTime(*c, h, 0);
            n.checkTimeBasedTheme();
            QCOMPARE(n.state(), QStringLiteral("matrix"));
        }

        // At 9:00 the expected result is light, which differs from both "matrix" and the earlier
        // dark. The reset must therefore remove the key and work out the theme at once, without a
        // check in between.
        setLocalTime(*c, 9, 0);
        n.resetToAuto();
        QVERIFY(!c.prefs->containsKey("kalmo_vessa_theme"));
        QVERIFY(n.isAuto());
        QCOMPARE(n.state(), QStringLiteral("light"));
        // Shows that the periodic check takes effect again after the reset.
        setLocalTime(*c, 19, 0);
        n.checkTimeBasedTheme();
        QCOMPARE(n.state(), QStringLiteral("dark"));
    }

    // An unknown name counts as a choice: the notifier keeps it, and only getThemeData falls back.
    // At 22:00 the automatic theme would be dark, so a fallback to automatic could not pass for
    // the light rendering.
    void unknownStoredThemeIsKeptAndRendersLight() {
        test::TestContainer c;
        setLocalTime(*c, 22, 0);
        c.prefs->setString("kalmo_vessa_theme", "sepia");
        auto& n = c->read(themeProvider);
        QCOMPARE(n.state(), QStringLiteral("sepia"));
        n.checkTimeBasedTheme();
        QCOMPARE(n.state(), QStringLiteral("sepia"));
        const FontSettingsState fonts;
        const ThemeData sepia = getThemeData("sepia", fonts);
        const ThemeData light = getThemeData("light", fonts);
        QVERIFY(!sepia.isDark);
        QCOMPARE(sepia.palette(), light.palette());
    }

    // Unknown ids stay in the state as stored, while currentFont() and currentAccent() resolve
    // them to the defaults, "system" and "blue".
    void fontSettingsDefaultsAndUnknownIds() {
        test::TestContainer c;
        const FontSettingsState& s = c->read(fontSettingsProvider).state();
        QCOMPARE(s.textScale, 1.0);
        QCOMPARE(s.fontId, QStringLiteral("system"));
        QCOMPARE(s.accentColorId, QStringLiteral("blue"));
        QVERIFY(s.currentFont().family.isEmpty());
        QVERIFY(s.currentFont().fallbackFamilies.isEmpty());
        QCOMPARE(s.currentAccent().color, QColor("#007AFF"));

        test::TestContainer unknown;
        unknown.prefs->setString("kalmo_vessa_font_id", "comic");
        unknown.prefs->setString("kalmo_vessa_accent_color_id", "gold");
        const FontSettingsState& u = unknown->read(fontSettingsProvider).state();
        QCOMPARE(u.fontId, QStringLiteral("comic"));
        QCOMPARE(u.currentFont().id, QStringLiteral("system"));
        QCOMPARE(u.accentColorId, QStringLiteral("gold"));
        QCOMPARE(u.currentAccent().id, QStringLiteral("blue"));
    }

    void fontSettersPublishAndStore() {
        test::TestContainer c;
        auto& n = c->read(fontSettingsProvider);
        QSignalSpy spy(&n, &Listenable::changed);
        n.setTextScale(1.3);
        n.setFontId("jetbrains_mono");
        n.setAccentColorId("green");
        // Each setter publishes once. All three values differ from the defaults 1.0, "system" and
        // "blue", so this does not cover setting a value that is already in place.
        QCOMPARE(spy.count(), 3);
        QCOMPARE(n.state().textScale, 1.3);
        QCOMPARE(n.state().currentFont().family, QStringLiteral("JetBrains Mono"));
        QCOMPARE(n.state().currentFont().fallbackFamilies,
                 QStringList({"Menlo", "Courier New", "Consolas", "monospace"}));
        QCOMPARE(n.state().currentAccent().color, QColor("#34C759"));
        QCOMPARE(c.prefs->getDouble("kalmo_vessa_text_scale"), std::optional<double>(1.3));
        QCOMPARE(c.prefs->getString("kalmo_vessa_font_id"), std::optional<QString>("jetbrains_mono"));
        QCOMPARE(c.prefs->getString("kalmo_vessa_accent_color_id"), std::optional<QString>("green"));
    }

    void accentChangesLightAndDarkButNotMatrix_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("changes");
        QTest::newRow("light") << "light" << true;
        QTest::newRow("dark") << "dark" << true;
        QTest::newRow("matrix") << "matrix" << false;
    }
    void accentChangesLightAndDarkButNotMatrix() {
        QFETCH(QString, theme);
        QFETCH(bool, changes);
        const FontSettingsState blue;
        // Font and accent change together while the text scale is left out, so one flag per theme
        // covers both colours and families.
        const FontSettingsState green =
            blue.copyWith({}, QStringLiteral("lxgw_wenkai"), QStringLiteral("green"));
        const ThemeData a = getThemeData(theme, blue);
        const ThemeData b = getThemeData(theme, green);
        // The result of each comparison is matched with the flag, so the matrix row demands
        // equality: its colours and families ignore the settings.
        QCOMPARE(a.colors.primary != b.colors.primary, changes);
        QCOMPARE(a.palette() != b.palette(), changes);
        QCOMPARE(a.styleSheet(1.0) != b.styleSheet(1.0), changes);
        QCOMPARE(a.fontFamilies != b.fontFamilies, changes);
    }

    void themeLooks() {
        const FontSettingsState fonts;
        const ThemeData light = getThemeData("light", fonts);
        const ThemeData dark = getThemeData("dark", fonts);
        QVERIFY(!light.isDark);
        QVERIFY(dark.isDark);
        // Material tones: light surfaces are bright with dark text, dark ones the reverse.
        QVERIFY(light.palette().color(QPalette::Window).lightness() > 240);
        // Lightness runs from 0 to 255, so these bounds ask for nearly black or nearly white
        // without pinning exact tones.
        QVERIFY(light.palette().color(QPalette::WindowText).lightness() < 40);
        QVERIFY(dark.palette().color(QPalette::Window).lightness() < 40);
        QVERIFY(dark.palette().color(QPalette::WindowText).lightness() > 200);
        QCOMPARE(light.palette().color(QPalette::Highlight), light.colors.primary);
        QVERIFY(light.fontFamilies.isEmpty()); // "system": the toolkit's default family

        // A font and scale other than the defaults are passed on purpose: matrix must still show
        // its own families below.
        const ThemeData m = getThemeData("matrix", fonts.copyWith(2.0, QStringLiteral("noto_sans")));
        QVERIFY(m.isDark);
        QCOMPARE(m.colors.primary, QColor("#00FF41"));
        QCOMPARE(m.colors.onPrimary, QColor(Qt::black));
        QCOMPARE(m.colors.secondary, QColor("#008F11"));
        QCOMPARE(m.colors.error, QColor("#CF6679"));
        QCOMPARE(m.colors.surface, QColor("#0D0208"));
        QCOMPARE(m.scaffoldBackground, QColor(Qt::black));
        QCOMPARE(m.dialogBackground, QColor("#0D0208"));
        QCOMPARE(m.divider, QColor("#008F11"));
        QCOMPARE(m.fontFamilies, QStringList({"Courier", "Menlo", "Courier New", "monospace"}));
        QCOMPARE(m.titleLarge->weight, 700);
        QCOMPARE(m.titleSmall->color, QColor("#008F11"));
        QCOMPARE(m.palette().color(QPalette::Window), QColor(Qt::black));
        QCOMPARE(m.palette().color(QPalette::WindowText), QColor("#00FF41"));
    }

    // Every family list ends with the CJK family, once; the scale multiplies the base size.
    void fontFamiliesAndScale() {
        const FontSettingsState fonts = FontSettingsState{}.copyWith({}, QStringLiteral("noto_sans"));
        const ThemeData t = getThemeData("light", fonts);
        // The chosen font brings its own families, so the default passed in does not appear. The
        // emoji family follows the CJK one.
        QCOMPARE(t.resolvedFamilies("DejaVu Sans"),
                 QStringList({"Noto Sans SC", "PingFang SC", "Source Han Sans CN", "Microsoft YaHei",
                              "sans-serif", kCjkFallbackFamily, kEmojiFallbackFamily}));
        // With the "system" font the theme has no families of its own, and the default passed in
        // takes first place.
        QCOMPARE(getThemeData("light", FontSettingsState{}).resolvedFamilies("DejaVu Sans"),
                 QStringList({"DejaVu Sans", kCjkFallbackFamily, kEmojiFallbackFamily}));
        QCOMPARE(getThemeData("matrix", FontSettingsState{}).resolvedFamilies("DejaVu Sans").last(),
                 kEmojiFallbackFamily);
        QVERIFY(t.styleSheet(1.0).contains("*[kvTextStyle=\"titleLarge\"] { font-size: 22px;"));
        // The base size of 22 px times 1.5 gives 33 px.
        QVERIFY(t.styleSheet(1.5).contains("*[kvTextStyle=\"titleLarge\"] { font-size: 33px;"));
        // A nonsensical stored scale renders at 1.
        QVERIFY(t.styleSheet(0.0).contains("*[kvTextStyle=\"titleLarge\"] { font-size: 22px;"));
    }
};

// Starts only a QCoreApplication, so a test added here cannot create widgets.
QTEST_GUILESS_MAIN(TstThemeProvider)
#include "tst_theme_provider.moc"
