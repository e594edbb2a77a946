// Icons kept from an earlier start: read back exactly as drawn, and used only while the program
// still draws them the same way.

#include "widgets/material_icon.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTest>

using namespace kv;

namespace {

QString storedIconsPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("icon_rasters.bin"));
}

QByteArray rawBits(const QImage& image) {
    const QImage premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return QByteArray(reinterpret_cast<const char*>(premultiplied.constBits()), qsizetype(premultiplied.sizeInBytes()));
}

/// Changes one byte in the middle of `part` where it stands in `bytes`.
bool alter(QByteArray& bytes, const QByteArray& part) {
    const qsizetype at = bytes.indexOf(part);
    if (at < 0) return false;
    bytes[at + part.size() / 2] = char(bytes[at + part.size() / 2] ^ 0x5a);
    return true;
}

/// The icons of one start: the kept ones are forgotten, the cache folder is read again.
void startAgain() {
    MaterialIcon::forgetDrawnIcons();
}

} // namespace

class TstMaterialIcon : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        if (QFont(QStringLiteral("Material Icons")).exactMatch() == false)
            QSKIP("the icon font is not installed");
    }

    void init() {
        QFile::remove(storedIconsPath());
        startAgain();
    }

    // Every icon the program names by a literal has a glyph in the icon font: a name missing from
    // the lookup draws nothing (a blank dot beside the model, a blank sign on a warning).
    void everyIconTheProgramNamesIsDrawn() {
        const QDir app(qEnvironmentVariable("KV_TEST_SOURCE_DIR") + QStringLiteral("/../app"));
        QVERIFY(app.exists());
        static const QRegularExpression named(
            QStringLiteral(R"re(MaterialIcon::\w+\(\s*(?:QStringLiteral\()?"([a-z0-9_]+)")re"));
        QStringList missing;
        int names = 0;
        QDirIterator files(app.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto it = named.globalMatch(text); it.hasNext();) {
                const QString name = it.next().captured(1);
                ++names;
                const QString glyph = MaterialIcon::glyph(name);
                const QFontMetrics metrics(MaterialIcon::font(24));
                if (glyph.isEmpty() || !metrics.inFont(glyph.at(0)))
                    missing << name + QStringLiteral(" (") + QFileInfo(file.fileName()).fileName() + u')';
            }
        }
        QVERIFY(names > 50); // the pattern still finds the program's icons
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }

    void iconsOfAnEarlierStartAreTheIconsAsDrawn() {
        struct Asked {
            const char* name;
            QColor color;
            int size;
            qreal dpr;
        };
        const Asked asked[] = {{"add", QColor(0x00, 0x2e, 0x69), 20, 2.0},
                               {"tune", QColor(0xe3, 0xe2, 0xe6, 0x80), 15, 2.0},
                               {"person", Qt::white, 19, 1.0},
                               {"archive", QColor(0xff, 0xca, 0x28), 18, 1.5}};
        QList<QImage> drawn;
        for (const Asked& a : asked) drawn << MaterialIcon::pixmap(a.name, a.color, a.size, a.dpr).toImage();
        MaterialIcon::saveDrawnIcons();
        QVERIFY(QFile::exists(storedIconsPath()));

        startAgain();
        for (int i = 0; i < int(std::size(asked)); ++i) {
            const QPixmap again = MaterialIcon::pixmap(asked[i].name, asked[i].color, asked[i].size, asked[i].dpr);
            QCOMPARE(again.devicePixelRatio(), asked[i].dpr);
            QCOMPARE(again.size(), drawn[i].size());
            QCOMPARE(rawBits(again.toImage()), rawBits(drawn[i]));
        }
    }

    void aStartKeepsOnlyTheIconsItUsed() {
        const QColor light(0xe3, 0xe2, 0xe6);
        const QImage kept = MaterialIcon::pixmap("menu", light, 19, 2.0).toImage();
        const QImage dropped = MaterialIcon::pixmap("menu_open", light, 19, 2.0).toImage();
        MaterialIcon::saveDrawnIcons();

        // The next start uses one of the two and a new one (another look, another colour).
        startAgain();
        MaterialIcon::pixmap("menu", light, 19, 2.0);
        const QImage added = MaterialIcon::pixmap("menu", QColor(0x1b, 0x1b, 0x1f), 19, 2.0).toImage();
        MaterialIcon::saveDrawnIcons();

        QFile file(storedIconsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.contains(rawBits(kept)));
        QVERIFY(bytes.contains(rawBits(added)));
        QVERIFY(!bytes.contains(rawBits(dropped)));
    }

    void storedIconsAreUsedOnlyWhileTheyAreDrawnTheSameWay_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("storedIconUsed");
        // The control row: the file is read, an altered icon in it comes back altered.
        QTest::newRow("probe as drawn now") << "icon" << true;
        QTest::newRow("probe drawn otherwise (another font or rendering)") << "probe" << false;
        QTest::newRow("file cut short") << "cut" << false;
        QTest::newRow("not an icon file") << "garbage" << false;
    }

    void storedIconsAreUsedOnlyWhileTheyAreDrawnTheSameWay() {
        QFETCH(QString, change);
        QFETCH(bool, storedIconUsed);
        const QColor red(0xe5, 0x39, 0x35);
        const QImage fresh = MaterialIcon::pixmap("delete_forever", red, 20, 2.0).toImage();
        const QImage probe = MaterialIcon::pixmap("search", Qt::black, 18, 2.0).toImage();
        MaterialIcon::saveDrawnIcons();

        QFile file(storedIconsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        // The icon itself is altered in every row, so that using it shows.
        QVERIFY(alter(bytes, rawBits(fresh)));
        if (change == "probe") {
            QVERIFY(alter(bytes, rawBits(probe)));
        } else if (change == "cut") {
            bytes.truncate(bytes.size() - 100);
        } else if (change == "garbage") {
            bytes = QByteArray(4096, 'x');
        }
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();

        startAgain();
        const QImage again = MaterialIcon::pixmap("delete_forever", red, 20, 2.0).toImage();
        QCOMPARE(again.size(), fresh.size());
        QCOMPARE(rawBits(again) != rawBits(fresh), storedIconUsed);
    }
};

QTEST_MAIN(TstMaterialIcon)
#include "tst_material_icon.moc"
