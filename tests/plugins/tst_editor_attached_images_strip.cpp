/*
 * Exercises a strip of image thumbnails by handing it a list of ids and a fake loader, then
 * watching what each thumbnail becomes. The loader counts its calls by id and picks its answer
 * from the id's prefix, so a test decides the outcome just by naming the image. Each setParams
 * call replaces the strip's inputs; the tests then poll until the asynchronous loads settle. The
 * later tests check that known ids are not fetched again and that a click opens the viewer in the
 * window around the strip.
 */
#include "core/app_strings.h"
#include "platform/async.h"
#include "plugins/markdown/editor_attached_images_strip.h"

#include <QApplication>
#include <QBuffer>
#include <QGraphicsView>
#include <QLabel>
#include <QTest>

using namespace kv;

namespace {

QByteArray pngBytes(QSize size = {80, 40}) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// A loader whose answers are scripted per id: bytes after `delayMs`, nothing, or a thrown error.
struct ScriptedLoader {
    // Raised as soon as a load begins, before any wait, so loads still in flight are counted too.
    QHash<QString, int> calls;
    int delayMs = 0;
    // The returned closure holds this, so the ScriptedLoader has to outlive the widgets that load
    // through it; the tests declare it before them for that reason.
    MarkdownAssetLoader loader() {
        return [this](QString id) -> QCoro::Task<std::optional<QByteArray>> {
            calls[id] += 1;
            // After the co_await only id is used. It is a by-value parameter kept in the coroutine
            // frame, so a resumed load no longer touches the closure or the struct.
            const int wait = delayMs;
            if (wait > 0) co_await delay(wait);
            if (id.startsWith("img_")) co_return pngBytes();
            if (id.startsWith("err_")) throw std::runtime_error("download failed");
            co_return std::nullopt;
        };
    }
};

} // namespace

class TestEditorAttachedImagesStrip : public QObject {
    Q_OBJECT
private slots:
    void labels_data() {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("label");
        QTest::newRow("one") << QStringList{"img_aaaaaa.png"} << false << "1 image";
        QTest::newRow("two") << QStringList{"img_aaaaaa.png", "img_bbbbbb.png"} << false << "2 images";
        QTest::newRow("two zh") << QStringList{"img_aaaaaa.png", "img_bbbbbb.png"} << true << "2 张图片";
    }
    void labels() {
        QFETCH(QStringList, ids);
        QFETCH(bool, zh);
        QFETCH(QString, label);
        ScriptedLoader s;
        EditorAttachedImagesStrip strip;
        strip.setParams(ids, false, zh, s.loader());
        QCOMPARE(strip.labelText(), label);
        QCOMPARE(strip.thumbs().size(), ids.size());
        QCOMPARE(strip.findChild<QLabel*>("editor_attached_images_label")->text(), label);
    }

    void thumbnailsFollowTheirLoads() {
        ScriptedLoader s;
        // The delay keeps the loads pending long enough for the loop below to see the loading
        // state.
        s.delayMs = 80;
        EditorAttachedImagesStrip strip;
        strip.resize(400, 60);
        strip.show();
        strip.setParams({"img_aaaaaa.png", "gone_bbbbbb.png", "err_cccccc.png"}, false, false, s.loader());
        const auto thumbs = strip.thumbs();
        for (EditorImageThumb* t : thumbs) {
            QCOMPARE(t->state(), EditorImageThumb::State::loading);
            QCOMPARE(t->size(), QSize(44, 44));
        }
        QTRY_COMPARE(thumbs[0]->state(), EditorImageThumb::State::picture);
        QTRY_COMPARE(thumbs[1]->state(), EditorImageThumb::State::failed);
        QTRY_COMPARE(thumbs[2]->state(), EditorImageThumb::State::failed);
        // The picture is cropped to cover the square: the red reaches every corner.
        const QImage shot = thumbs[0]->grab().toImage();
        // Covering 44×44 with the 80×40 picture scales it to 88×44 and cuts 22 from each side.
        // Fitting it inside would give 44×22, with 11 empty rows above and below, and these two
        // probes would not be red.
        QCOMPARE(QColor(shot.pixel(shot.width() / 2, 2)), QColor(Qt::red));
        QCOMPARE(QColor(shot.pixel(shot.width() / 2, shot.height() - 3)), QColor(Qt::red));
    }

    void sameIdsLoadOnce() {
        ScriptedLoader s;
        EditorAttachedImagesStrip strip;
        strip.setParams({"img_aaaaaa.png", "img_bbbbbb.png"}, false, false, s.loader());
        QTRY_COMPARE(strip.thumbs()[1]->state(), EditorImageThumb::State::picture);
        // Rebuilding with the same ids (a new loader too) loads nothing again.
        strip.setParams({"img_aaaaaa.png", "img_bbbbbb.png"}, true, true, s.loader());
        QCOMPARE(s.calls.value("img_aaaaaa.png"), 1);
        QCOMPARE(s.calls.value("img_bbbbbb.png"), 1);
        QCOMPARE(strip.thumbs()[0]->state(), EditorImageThumb::State::picture);
        // A changed id loads that one only.
        strip.setParams({"img_aaaaaa.png", "img_cccccc.png"}, true, true, s.loader());
        QCOMPARE(s.calls.value("img_aaaaaa.png"), 1);
        QCOMPARE(s.calls.value("img_cccccc.png"), 1);
        // The count belongs to the thumbnail at index 1, which is kept and given the new id:
        // img_bbbbbb.png was its first load, img_cccccc.png its second.
        QCOMPARE(strip.thumbs()[1]->loadCount(), 2);
    }

    void viewerOpensOnAThumbnailAndClosesOnTheBackdrop() {
        ScriptedLoader s;
        QWidget window;
        window.resize(800, 600);
        auto* strip = new EditorAttachedImagesStrip(&window);
        strip->setGeometry(0, 0, 400, 60);
        strip->setParams({"img_aaaaaa.png"}, false, true, s.loader());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        EditorImageThumb* thumb = strip->thumbs().first();
        QTRY_COMPARE(thumb->state(), EditorImageThumb::State::picture);
        QTest::mouseClick(thumb, Qt::LeftButton);
        MarkdownImageViewer* viewer = nullptr;
        // The viewer is searched from the window, and the assignment runs again on each try
        // because findChild gives null until the viewer exists.
        QTRY_VERIFY((viewer = window.findChild<MarkdownImageViewer*>()) && viewer->isVisible());
        QCOMPARE(viewer->findChild<QWidget*>("kalmo_markdown_image_viewer_close")->accessibleName(),
                 AppStrings::chinese().close());
        // Closing may delete the viewer or just hide it. The QPointer turns null on deletion, so
        // both outcomes can be checked without a dangling pointer.
        QPointer<MarkdownImageViewer> guard(viewer);
        QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(3, viewer->height() - 3));
        QTRY_VERIFY(!guard || !guard->isVisible());
    }
};

QTEST_MAIN(TestEditorAttachedImagesStrip)
#include "tst_editor_attached_images_strip.moc"
