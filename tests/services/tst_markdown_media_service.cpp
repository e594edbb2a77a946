/*
 * Tests the life of note images and other assets: compressing, naming by content, storing under
 * .assets in the vault, caching in memory, and the links that point to them. Pictures are
 * generated and encoded in memory, sent through the service coroutines, then checked both in the
 * result and on disk. All tests share one temporary vault, so the asset folder is cleared and the
 * service replaced before each one. Replacing the service in the middle of a test empties its
 * cache, which forces the next answer to come from disk.
 */
#include "platform/async.h"
#include "services/markdown_media_service.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using M = MarkdownMediaService;

namespace {

/// A picture with detail everywhere, like a photo (flat colours would compress to nothing).
QImage photo(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        // Writing whole QRgb values is right only because Format_RGB32 uses 32 bits per pixel. The
        // masks keep each channel in 0 to 255: at x 10, y 20 the colour is 130, 200, 30.
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb((x * 7 + y * 3) & 0xff, (x * y) & 0xff, (x ^ y) & 0xff);
    }
    return img;
}

QByteArray encoded(const QImage& img, const char* format, int quality = -1) {
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format, quality);
    return out;
}

QImage decode(const QByteArray& bytes) {
    // Bytes that Qt cannot decode give a null image, whose size matches none of the sizes expected
    // here.
    return QImage::fromData(bytes);
}

QString idFor(const QByteArray& stored, const QString& ext) {
    // The id comes from the stored bytes, not the input, so a compressed picture is named after
    // its compressed form. Twelve hex digits are the first 48 bits of the hash; equal bytes with
    // an equal extension always share one id.
    return "img_" + QCryptographicHash::hash(stored, QCryptographicHash::Sha256).toHex().left(12) + "." + ext;
}

QStringList assets(const QString& vault) {
    // A folder that does not exist lists as empty, so tests can use this to show that nothing was
    // stored.
    return QDir(vault + "/.assets").entryList(QDir::Files);
}

} // namespace

class TestMarkdownMediaService : public QObject {
    Q_OBJECT

    QTemporaryDir vault;
    // Held by pointer so that a test can replace the service, or destroy it while a save is still
    // running.
    std::unique_ptr<M> m_media;
    M& media() { return *m_media; }
    /// A fresh service: an empty memory cache.
    void restart() { m_media = std::make_unique<M>(); }

private slots:
    // Runs before each test and each data row. Files placed beside .assets in the vault are not
    // removed here.
    void init() {
        restart();
        QDir(vault.path() + "/.assets").removeRecursively();
    }

    void aLargePhotoIsScaledToJpegAndStoredOnce() {
        const QByteArray input = encoded(photo(4000, 3000), "jpeg", 95);
        const auto saved =
            waitForTask(media().saveImageBytes(QString("a/n.md"), "IMG_1.JPG", input, vault.path()));
        const QImage out = decode(saved.bytes);
        // The longer side is brought down to 1600 and the other follows: 3000 * 1600 / 4000 =
        // 1200.
        QCOMPARE(out.size(), QSize(1600, 1200));
        QCOMPARE(saved.mimeType, QString("image/jpeg"));
        QCOMPARE(saved.assetId, idFor(saved.bytes, "jpg"));
        // The link is relative to the note: a/n.md lies one folder deep, hence one "../". Without
        // a note path, as in the second save, it starts at the vault root.
        QCOMPARE(saved.relativePath, "../.assets/" + saved.assetId);
        QCOMPARE(saved.sizeBytes, saved.bytes.size());
        const QString file = vault.path() + "/.assets/" + saved.assetId;
        const QDateTime written = QFileInfo(file).lastModified();

        // The pause makes a second write show up as a later modification time; without it both
        // writes could carry the same stamp. The restart then leaves only the file on disk to
        // reveal that the picture is already stored.
        QTest::qWait(20);
        restart();
        const auto again =
            waitForTask(media().saveImageBytes(std::nullopt, "IMG_1.JPG", input, vault.path()));
        QCOMPARE(again.assetId, saved.assetId);
        QCOMPARE(again.relativePath, ".assets/" + saved.assetId);
        QCOMPARE(assets(vault.path()), QStringList({saved.assetId}));
        QCOMPARE(QFileInfo(file).lastModified(), written);
    }

    // The task outlives the service it was started on. It must notice this after the compression
    // and end with an exception, before it writes a file.
    void aServiceClosedDuringCompressionStoresNothing() {
        auto saving = media().saveImageBytes(std::nullopt, "big.jpg", encoded(photo(4000, 3000), "jpeg", 95),
                                             vault.path());
        m_media.reset(); // the container goes while the worker compresses
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, waitForTask(std::move(saving)));
        QVERIFY(assets(vault.path()).isEmpty());
    }

    void aPortraitPhotoIsScaledByItsHeight() {
        // The height is the longer side here: 2000 becomes 1600 and the width 1000 * 1600 / 2000 =
        // 800. The picture has no transparency, so the PNG input comes out as JPEG.
        const QByteArray input = encoded(photo(1000, 2000), "png");
        const auto saved = waitForTask(media().saveImageBytes(std::nullopt, "p.png", input, vault.path()));
        QCOMPARE(decode(saved.bytes).size(), QSize(800, 1600));
        QCOMPARE(saved.mimeType, QString("image/jpeg"));
    }

    void storedUnchanged_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("mime");
        QImage alpha(300, 300, QImage::Format_ARGB32);
        alpha.fill(Qt::transparent);
        // The unnamed painter is destroyed at the end of this statement, so painting is finished
        // before the image is encoded.
        QPainter(&alpha).fillRect(50, 50, 100, 100, QColor(255, 0, 0, 128));
        const QByteArray png = encoded(alpha, "png");
        // Guards the row below: a PNG over this limit would no longer test the small-file case.
        QVERIFY(png.size() <= M::kSmallPngBytes);
        QTest::newRow("small png with alpha") << png << "a.png"
                                              << "png"
                                              << "image/png";
        // Bytes that cannot be decoded are kept as they are, and the name alone picks the type:
        // heic is filed as jpg, while webp keeps its own extension.
        QTest::newRow("no picture, heic") << QByteArray("not a picture at all") << "x.heic"
                                          << "jpg"
                                          << "image/jpeg";
        QTest::newRow("no picture, webp") << QByteArray("not a picture at all") << "x.webp"
                                          << "webp"
                                          << "image/webp";
        QTest::newRow("gif") << QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 19) << "anim.GIF"
                             << "gif"
                             << "image/gif";
        // A small, strongly compressed JPEG comes back byte for byte; only the extension changes,
        // from jpeg to jpg.
        const QByteArray smallJpeg = encoded(photo(64, 64), "jpeg", 30);
        QTest::newRow("small jpeg") << smallJpeg << "s.jpeg"
                                    << "jpg"
                                    << "image/jpeg";
    }
    void storedUnchanged() {
        QFETCH(QByteArray, input);
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QFETCH(QString, mime);
        const auto saved = waitForTask(media().saveImageBytes(QString("n.md"), name, input, vault.path()));
        QCOMPARE(saved.bytes, input);
        QCOMPARE(saved.mimeType, mime);
        // Hashing the input gives the right id only because these rows expect it to be stored
        // unchanged.
        QCOMPARE(saved.assetId, idFor(input, ext));
        QFile f(vault.path() + "/.assets/" + saved.assetId);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), input);
    }

    // Size and transparency are handled separately: the picture shrinks from 2000 x 1000 to 1600 x
    // 800 but keeps PNG, since JPEG has no alpha channel. No vault is given, so only the returned
    // bytes are checked.
    void anOversizedPngWithAlphaStaysPng() {
        QImage alpha(2000, 1000, QImage::Format_ARGB32);
        alpha.fill(QColor(0, 0, 255, 100));
        const auto saved =
            waitForTask(media().saveImageBytes(std::nullopt, "big.png", encoded(alpha, "png"), std::nullopt));
        QCOMPARE(saved.mimeType, QString("image/png"));
        const QImage out = decode(saved.bytes);
        QCOMPARE(out.size(), QSize(1600, 800));
        QVERIFY(out.hasAlphaChannel());
    }

    void transparencyBecomesWhiteInJpeg() {
        // A picture with transparency that is not a PNG file goes to JPEG, drawn on white.
        QImage img(400, 400, QImage::Format_ARGB32);
        // The fixed seed repeats the same noise on each run. Noise hardly compresses, so the
        // encoded picture stays large.
        QRandomGenerator rng(7);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x)
                img.setPixel(x, y, qRgba(rng.bounded(256), rng.bounded(256), rng.bounded(256), 255));
        QPainter p(&img);
        // With the default mode, painting a transparent colour changes nothing. Source mode
        // replaces the pixels, alpha included.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(0, 0, 40, 40, Qt::transparent);
        // The painter must let go of the image before it is encoded.
        p.end();
        // The bytes are PNG but the name says webp, and the name is what steers this case away
        // from the PNG route.
        const auto out = M::compressImage({encoded(img, "png"), "t.webp"});
        QCOMPARE(out.extension, QString("jpg"));
        const QImage back = decode(out.bytes);
        // The pixel lies well inside the cleared 40 x 40 corner, away from the noise. JPEG is
        // lossy, so near white is enough; without the white ground the corner would turn out dark.
        QVERIFY(qRed(back.pixel(10, 10)) > 240 && qGreen(back.pixel(10, 10)) > 240 &&
                qBlue(back.pixel(10, 10)) > 240);
    }

    void linkHelpers() {
        // Two folders, a and b, give two "../"; the leading KalmoNotes is not counted.
        QCOMPARE(M::computeRelativeAssetPath("img_0123456789ab.jpg", QString("KalmoNotes/a/b/n.md")),
                 QString("../../.assets/img_0123456789ab.jpg"));
        QCOMPARE(M::computeRelativeAssetPath("img_0123456789ab.jpg", QString("n.md")),
                 QString(".assets/img_0123456789ab.jpg"));
        QCOMPARE(M::rewriteRelativeAssetPathsForDepthChange(
                     "![a](../../.assets/img_abcdef.png) [b](./.assets/img_abcdef.png)", 0, 2),
                 QString("![a](.assets/img_abcdef.png) [b](.assets/img_abcdef.png)"));
        QCOMPARE(M::rewriteRelativeAssetPathsForDepthChange("![a](.assets/img_abcdef.png \"t\")", 1, 0),
                 QString("![a](.assets/img_abcdef.png \"t\")"));
        // Ids come back in order of first appearance and without repeats: the image is linked
        // twice, through different prefixes, but listed once. The name starting with dots and the
        // three-letter name are no valid ids and drop out.
        QCOMPARE(
            M::extractReferencedAssetIds("![a](.assets/img_abcdef.png) [x](../.assets/rec_123456.m4a) "
                                         "![b](./.assets/img_abcdef.png) (.assets/..secret) (.assets/abc)"),
            QStringList({"img_abcdef.png", "rec_123456.m4a"}));
        QCOMPARE(M::inferMimeType("x.opus"), QString("audio/webm"));
        QCOMPARE(M::inferMimeType("X.JPEG"), QString("image/jpeg"));
        // By name alone heic has no known picture type here, unlike in saving, where such a file
        // is stored as jpg.
        QCOMPARE(M::inferMimeType("x.heic"), QString("application/octet-stream"));
        QVERIFY(M::isAudioAsset("rec_123456.m4a"));
        QVERIFY(!M::isAudioAsset("img_abcdef.png"));
    }

    void folderDepth_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("depth");
        QTest::newRow("blank") << "  " << 0;
        QTest::newRow("root") << "n.md" << 0;
        QTest::newRow("two") << "a/b/n.md" << 2;
        QTest::newRow("kalmo prefix") << "KalmoNotes/a/n.md" << 1;
        // Backslashes count as separators and empty parts are dropped, leaving a, b and n.md: two
        // folders and the note.
        QTest::newRow("backslashes and slashes") << "/a\\b//n.md/" << 2;
    }
    void folderDepth() {
        QFETCH(QString, path);
        QFETCH(int, depth);
        QCOMPARE(M::folderDepthForNoteRelativePath(path), depth);
    }

    void assetIdFromUri_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("id"); // empty: none
        // The query and fragment are cut off and %2D is decoded to a hyphen before the id is
        // checked.
        QTest::newRow("escapes, query, fragment") << "./.assets/img_abc%2D12.png?x=1#f"
                                                  << "img_abc-12.png";
        QTest::newRow("parent prefix, backslash") << "..\\.assets\\img_abcdef.png"
                                                  << "img_abcdef.png";
        QTest::newRow("starts with dot") << ".assets/..abcdef"
                                         << "";
        QTest::newRow("web address") << "https://h/.assets/img_abcdef"
                                     << "";
        QTest::newRow("too short") << ".assets/abc"
                                   << "";
        // An escape that is not valid hex rejects the whole target; the raw text is not used as an
        // id.
        QTest::newRow("malformed escape") << ".assets/img_ab%zzcdef"
                                          << "";
        QTest::newRow("folder inside") << ".assets/a/img_abcdef"
                                       << "";
    }
    void assetIdFromUri() {
        QFETCH(QString, target);
        QFETCH(QString, id);
        const auto got = M::extractAssetIdFromUri(target);
        QCOMPARE(got.value_or(QString()), id);
    }

    void theCacheKeepsTheLast64Stored() {
        // Zero padding gives asset_000 to asset_063, which fills the cache exactly. With no root
        // given, the bytes live in memory only.
        for (int i = 0; i < 64; ++i)
            waitForTask(media().writeRawAssetBytes(QString("asset_%1").arg(i, 3, 10, QChar('0')),
                                                   QByteArray::number(i), std::nullopt));
        // This read must not renew the entry: asset_000 is still the one dropped by the next
        // store, so age is counted from storing, not from reading.
        QCOMPARE(waitForTask(media().readAssetBytes("asset_000", std::nullopt)),
                 std::optional<QByteArray>("0"));
        waitForTask(media().writeRawAssetBytes("asset_064", "64", std::nullopt));
        // Without a notes root only the cache answers: the oldest went, the other 64 stay.
        const auto cached = [&](int i) {
            return waitForTask(media().readAssetBytes(QString("asset_%1").arg(i, 3, 10, QChar('0')), std::nullopt));
        };
        QCOMPARE(cached(0), std::nullopt);
        for (int i = 1; i <= 64; ++i)
            QCOMPARE(cached(i), std::optional<QByteArray>(QByteArray::number(i)));
        // Storing an id again moves it to the end: the next store drops asset_002 instead.
        waitForTask(media().writeRawAssetBytes("asset_001", "1", std::nullopt));
        // After asset_001 was stored again the order runs from 002 to 064, then 001. One more
        // entry pushes out 002.
        waitForTask(media().writeRawAssetBytes("asset_065", "65", std::nullopt));
        QCOMPARE(cached(1), std::optional<QByteArray>("1"));
        QCOMPARE(cached(2), std::nullopt);
        QCOMPARE(cached(3), std::optional<QByteArray>("3"));
    }

    void readAndWriteOnDisk() {
        // A bare folder name instead of a full path as root yields no file path, and no exception
        // either.
        QCOMPARE(waitForTask(media().writeRawAssetBytes("rec_123456.m4a", "abc", QString("KalmoNotes"))),
                 std::nullopt);
        const auto path = waitForTask(media().writeRawAssetBytes("rec_123456.m4a", "abc", vault.path()));
        QCOMPARE(path, std::optional<QString>(vault.path() + "/.assets/rec_123456.m4a"));
        // Clears the cache, so the bytes read next can only come from the file.
        restart();
        QCOMPARE(waitForTask(media().readAssetBytes("rec_123456.m4a", vault.path())),
                 std::optional<QByteArray>("abc"));
        QCOMPARE(waitForTask(media().readAssetBytes("img_missing1", vault.path())), std::nullopt);
    }

    void idsThatLeaveTheAssetFolderAreRefused_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("parent") << "../../secret";
        QTest::newRow("dot dot") << "img..secret";
        QTest::newRow("hidden") << ".secret_file";
        QTest::newRow("slash") << "a/b_secret";
        QTest::newRow("short") << "ab";
    }
    // Reading and writing refuse a bad id in different ways: a read answers with nothing, as for a
    // missing asset, while a write throws. A caller that stores assets must therefore be ready for
    // the exception.
    void idsThatLeaveTheAssetFolderAreRefused() {
        QFETCH(QString, id);
        QFile secret(vault.path() + "/secret");
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("s");
        secret.close();
        QCOMPARE(waitForTask(media().readAssetBytes(id, vault.path() + "/.assets/x")), std::nullopt);
        bool threw = false;
        try {
            waitForTask(media().writeRawAssetBytes(id, "evil", vault.path()));
        } catch (const std::exception&) {
            threw = true;
        }
        QVERIFY(threw);
        // Hidden files are included so that a stray dot file in the vault root would show up too.
        // The file made above must be the only one there.
        QCOMPARE(QDir(vault.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"secret"}));
        QVERIFY(assets(vault.path()).isEmpty());
    }
};

QTEST_MAIN(TestMarkdownMediaService)
#include "tst_markdown_media_service.moc"
