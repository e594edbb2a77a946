/*
 * Checks that, after the engine's font setup has run, fontconfig serves the icon family from a
 * single TrueType file and leaves another family's files alone. Both data rows work on
 * fontconfig's process-wide current configuration, which the test reloads first so that one row's
 * changes don't reach the next. The result is then read in two ways, by listing a family's files
 * and by matching a request.
 */
#include "engine/font_setup.h"

#include <QFileInfo>
#include <QTest>
#include <fontconfig/fontconfig.h>

namespace {

/// The files fontconfig offers for `family`.
QStringList filesOf(const char* family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    QStringList files;
    for (int i = 0; set && i < set->nfont; ++i) {
        // The string belongs to the pattern inside the set, so it is copied into a QString before
        // the set is destroyed.
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
            files.append(QString::fromUtf8(reinterpret_cast<const char*>(file)));
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return files;
}

} // namespace

class TestFontSetup : public QObject {
    Q_OBJECT
private slots:
    void iconFontComesFromItsTrueTypeFileOnly_data() {
        QTest::addColumn<bool>("onItsThread");
        QTest::newRow("on its own thread, waited for") << true;
        QTest::newRow("at once") << false;
    }

    void iconFontComesFromItsTrueTypeFileOnly() {
        QFETCH(bool, onItsThread);
        const QString ttf =
            QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
        if (!QFileInfo::exists(ttf)) QSKIP("the icon font package is not installed");
        // Each row starts from the system's configuration as it stands.
        FcConfig* system = FcInitLoadConfigAndFonts();
        QVERIFY(system);
        QVERIFY(FcConfigSetCurrent(system));
        // The current configuration holds its own reference; this drops only the one from loading.
        FcConfigDestroy(system);
        // Taken before the setup changes the configuration, as the baseline for the later
        // comparison.
        const QStringList dejaVuBefore = filesOf("DejaVu Sans");

        if (onItsThread) {
            kv::startPreferringDesktopFontFiles();
            kv::finishFontSetup();
        } else {
            kv::preferDesktopFontFiles();
        }

        // The whole list is compared, so a second file offered for the family fails even when the
        // TrueType one is present.
        QCOMPARE(filesOf("Material Icons"), QStringList{ttf});
        // Every other family keeps its files.
        QCOMPARE(filesOf("DejaVu Sans"), dejaVuBefore);
        FcPattern* asked = FcNameParse(reinterpret_cast<const FcChar8*>("Material Icons"));
        // FcFontMatch expects a pattern that has been through both substitutions, configuration
        // rules first, then defaults.
        FcConfigSubstitute(nullptr, asked, FcMatchPattern);
        FcDefaultSubstitute(asked);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, asked, &result);
        // A match alone proves little, since fontconfig falls back to the nearest font; the file
        // compared below decides.
        QVERIFY(match);
        FcChar8* file = nullptr;
        QCOMPARE(FcPatternGetString(match, FC_FILE, 0, &file), FcResultMatch);
        QCOMPARE(QString::fromUtf8(reinterpret_cast<const char*>(file)), ttf);
        FcPatternDestroy(match);
        FcPatternDestroy(asked);
    }
};

QTEST_GUILESS_MAIN(TestFontSetup)
#include "tst_font_setup.moc"
